// What the orders page says and keeps around an upload, in Chromium against
// the real program: the question before a loaded day is replaced, a refused
// upload, the counts of files read and warned about, messages of several
// lines, the zones chosen for the report, the keyboard focus, and the upload
// box, messages and orders table on a phone.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const H = require('./support/harness');
const { writeDay } = require('./support/order_pdf');

const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };
const REPLACE_ADVICE = 'Each upload replaces the whole day: to add a late order, drop it together with the ' +
  'day\'s other PDFs.';
const NOTHING_CHANGED = 'Nothing was changed: the day below is still loaded.';

describe('what the orders page says around an upload', () => {
  let server;
  let browser;
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvane-answers-test-'));
  const wednesday = writeDay(path.join(scratch, 'wednesday'), { count: 31, date: 'Wed 03/04/2026', firstOrderNo: 61001 });
  const late = writeDay(path.join(scratch, 'late'), { count: 1, date: 'Wed 03/04/2026', firstOrderNo: 61900 });
  const thursday = writeDay(path.join(scratch, 'thursday'), { count: 1, date: 'Thu 03/05/2026', firstOrderNo: 62001 });
  const notPdf = path.join(scratch, 'notes.txt');
  fs.writeFileSync(notPdf, 'not a pdf\n');
  const menu = path.join(scratch, 'menu.txt');
  fs.writeFileSync(menu, 'not a pdf either\n');
  const broken = path.join(scratch, 'broken.pdf');
  fs.writeFileSync(broken, 'not a pdf inside\n');

  H.useServerAndBrowser(scratch, async (started, launched) => {
    server = started;
    browser = launched;
  });

  async function signedInPage(contextOptions) {
    const page = await H.newPage(browser, { contextOptions });
    await H.signIn(page, server.base);
    return page;
  }

  test('a new upload over a loaded day asks first, naming both; Cancel and Escape keep the day', async () => {
    const page = await signedInPage();
    const uploads = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/upload')) uploads.push(request.url());
    });
    await H.uploadFiles(page, wednesday);
    assert.equal(uploads.length, 1);
    const dialog = page.getByRole('dialog', { name: 'Replace the loaded day?' });

    const cases = [
      { give: () => H.dropPaths(page, late, { x: 683, y: 400 }),
        question: 'Replace the 31 orders of Wed 03/04/2026 with the 1 file you dropped?',
        cancel: () => page.keyboard.press('Escape') },
      { give: () => page.setInputFiles('#file-input', [late[0], notPdf]),
        question: 'Replace the 31 orders of Wed 03/04/2026 with the 2 files you chose?',
        cancel: () => dialog.getByRole('button', { name: 'Cancel' }).click() },
    ];
    for (const { give, question, cancel } of cases) {
      await give();
      await dialog.waitFor();
      assert.equal(await page.textContent('#replace-question'), question);
      assert.equal(await page.textContent('#replace-advice'), REPLACE_ADVICE);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel');
      await cancel();
      await dialog.waitFor({ state: 'hidden' });
      assert.equal(uploads.length, 1, question);
      assert.equal(await page.textContent('#order-count'), '31');
    }

    // Replace, by keyboard: the late order alone becomes the day.
    await H.dropPaths(page, late, { x: 683, y: 400 });
    await dialog.waitFor();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Replace');
    const [answer] = await Promise.all([
      page.waitForResponse((candidate) => candidate.url().endsWith('/upload')),
      page.keyboard.press('Enter'),
    ]);
    assert.equal(answer.status(), 200);
    await page.locator('#dropzone[aria-busy="false"]').waitFor();
    assert.equal(await page.textContent('#order-count'), '1');
    await page.context().close();
  });

  test('a refused upload says the day below is still loaded, apart from that day\'s own warnings', async () => {
    const page = await signedInPage();
    await H.uploadFiles(page, [...wednesday.slice(0, 3), notPdf]);
    const dayWarnings = page.locator('#warnings');
    assert.match(await dayWarnings.getByRole('heading').textContent(), /^1 warning from the day's upload at /);

    const cases = [
      { files: [wednesday[0], thursday[0]],
        message: 'All orders must be from the same date.\nFound dates: Thu 03/05/2026, Wed 03/04/2026\n' +
          'Please upload orders for one day at a time.',
        warnings: [] },
      { files: [menu], message: 'No valid orders found in uploaded files.',
        warnings: ['menu.txt: Only PDF files are supported.'] },
    ];
    for (const { files, message, warnings } of cases) {
      const answer = await H.uploadFiles(page, files);
      assert.deepEqual(answer, { error: message, warnings });
      const error = page.locator('#error');
      // Each line of the message stands on its own.
      assert.equal(await error.locator('p').first().innerText(), message);
      assert.equal(await error.locator('.message-note').textContent(), NOTHING_CHANGED);
      assert.deepEqual(await error.locator('li').allTextContents(), warnings);
      assert.equal(await error.getByText('This upload\'s warnings:').count(), warnings.length > 0 ? 1 : 0);
      assert.ok(await H.inView(error));

      assert.equal(await page.textContent('#order-count'), '3');
      assert.deepEqual(await dayWarnings.locator('li').allTextContents(), ['notes.txt: Only PDF files are supported.']);
    }
    await page.context().close();
  });

  test('the zones left out of the report stay out through later uploads; Download keeps the focus', async () => {
    const page = await signedInPage();
    await H.uploadFiles(page, wednesday.slice(0, 4));
    await page.uncheck('#zone-choices input[value="BEVERAGES"]');
    await H.uploadFiles(page, wednesday.slice(4, 8));
    const checked = () => page.$$eval('#zone-choices input',
      (boxes) => boxes.map((box) => [box.value, box.checked]));
    assert.deepEqual(await checked(),
      [['HOT LINE', true], ['COLD LINE', true], ['BAKERY/DESSERT', true], ['BEVERAGES', false]]);

    await page.getByRole('button', { name: 'Download prep list (PDF)' }).focus();
    const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
    assert.equal(download.suggestedFilename(), 'Prep_Wednesday_03-04-2026.pdf');
    await page.getByRole('status').filter({ hasText: 'Prep list saved as' }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'generate');

    await page.check('#zone-choices input[value="BEVERAGES"]');
    await H.uploadFiles(page, wednesday.slice(0, 2));
    assert.ok((await checked()).every(([, on]) => on));
    await page.context().close();
  });

  test('on a phone: a tap to choose, the counts with the warnings in view, a compact message, a table that says it scrolls',
    async () => {
      const page = await signedInPage(PHONE);
      const dropzone = page.locator('#dropzone');
      assert.equal(await page.textContent('#dropzone-title'), 'Tap to choose the day\'s order PDFs');
      assert.doesNotMatch(await dropzone.textContent(), /drop|click|Enter|Space/i);

      await H.uploadFiles(page, [...wednesday.slice(0, 4), notPdf, menu, broken]);
      assert.match(await page.textContent('#uploaded-note'),
        /^7 files uploaded at .+: 4 read as orders, 3 with warnings\.$/);
      assert.equal(await page.locator('#warning-list li').count(), 3);
      assert.ok(await H.inView(page.locator('#warnings-title')));
      assert.doesNotMatch(await dropzone.textContent(), /drop|click|Enter|Space/i);
      assert.match(await dropzone.textContent(), /Tap to choose the day's order PDFs\./);

      const hint = page.locator('#orders-scroll-hint');
      await hint.scrollIntoViewIfNeeded();
      assert.equal(await hint.textContent(), 'Swipe the table sideways to see all 7 columns.');
      assert.ok(await hint.isVisible());

      // A refused upload of many files: its message stays a strip of the screen.
      const many = Array.from({ length: 12 }, (unused, index) => {
        const file = path.join(scratch, `leftover note ${index + 1}.txt`);
        fs.writeFileSync(file, 'not an order\n');
        return file;
      });
      await H.uploadFiles(page, many);
      const error = page.locator('#error');
      await error.getByText(NOTHING_CHANGED).waitFor();
      await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      // What sticks to the top is the messages' area: a strip, scrolling inside.
      const box = await page.locator('.flash').boundingBox();
      assert.ok(box.height <= 0.3 * 844 + 1, `the messages take ${box.height} px`);
      assert.ok(await H.inView(error.locator('p').first()));
      await page.context().close();
    });
  test('on a phone: files merged into orders of the same number are counted so; a new day\'s table starts ' +
    'at its first column, and the hint points where more of it is', async () => {
    const page = await signedInPage(PHONE);
    const copies = wednesday.slice(0, 3).map((file, index) => {
      const copy = path.join(scratch, `copy ${index + 1} of ${path.basename(file)}`);
      fs.copyFileSync(file, copy);
      return copy;
    });
    await H.uploadFiles(page, [...wednesday.slice(0, 4), ...copies]);
    assert.match(await page.textContent('#uploaded-note'), new RegExp('^7 files uploaded at .+, all read as orders; ' +
      'files with the same order number were merged into one order, 4 orders in all\\.$'));

    const table = page.locator('#orders-wrap');
    const arrow = () => page.$eval('#orders-scroll-hint', (hint) => getComputedStyle(hint, '::after').content);
    await table.scrollIntoViewIfNeeded();
    assert.match(await arrow(), /\u2192/);
    await table.evaluate((wrap) => { wrap.scrollLeft = wrap.scrollWidth; });
    await page.waitForFunction(() => document.getElementById('orders-wrap').classList.contains('more-left'));
    assert.match(await arrow(), /\u2190/);

    await H.uploadFiles(page, late);
    assert.equal(await page.textContent('#order-count'), '1');
    assert.equal(await table.evaluate((wrap) => wrap.scrollLeft), 0);
    assert.match(await arrow(), /\u2192/);
    await page.context().close();
  });
});
