// The sign-in page and the orders page in Chromium against the real program:
// sign-in, upload by file chooser, by drop anywhere on the page and by folder,
// the review tables, the report download, markup-like file names, reload, a
// day of 31 orders, drops while busy, an ended session and sign-out.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const H = require('./support/harness');
const { writeDay } = require('./support/order_pdf');

const MARKUP_NAME = '<img src=x onerror=alert(1)>.txt';
const REPORT_NAME = 'Prep_Tuesday_03-03-2026.pdf';

// What the page shows of an upload answer, read back from the DOM.
function readPage(page) {
  return page.evaluate(() => {
    const text = (node) => node.textContent.trim();
    return {
      glance: ['order-date', 'order-count', 'total-guests'].map((id) => text(document.getElementById(id))),
      orders: Array.from(document.querySelectorAll('#orders-table tbody tr'))
        .map((row) => Array.from(row.cells).map(text)),
      warnings: Array.from(document.querySelectorAll('#warning-list li')).map(text),
      zoneChoices: Array.from(document.querySelectorAll('#zone-choices input')).map((box) => box.value),
      prep: Array.from(document.querySelectorAll('#prep-list .zone')).map((zone) => ({
        zone: text(zone.querySelector('h3')),
        // A zone left out of the report keeps its colour as the head's band.
        colour: getComputedStyle(zone.querySelector('.zone-head'))[
          zone.classList.contains('excluded') ? 'borderLeftColor' : 'backgroundColor'],
        categories: Array.from(zone.querySelectorAll('.category')).map((category) => ({
          name: text(category.querySelector('h4')),
          items: Array.from(category.querySelectorAll('tbody tr')).map((row) => ({
            name: text(row.cells[0]),
            quantities: Array.from(row.cells[1].querySelectorAll('.qty'))
              .map((chip) => [text(chip.querySelector('b')), text(chip.querySelector('span'))]),
            total: text(row.cells[2]),
          })),
        })),
      })),
    };
  });
}

const ZONE_RGB = {
  'HOT LINE': 'rgb(220, 53, 69)',
  'COLD LINE': 'rgb(46, 134, 171)',
  'BAKERY/DESSERT': 'rgb(212, 168, 67)',
  'BEVERAGES': 'rgb(124, 58, 237)',
};

// The same view built from the answer: what the page must show for it.
function expectedView(answer) {
  const dash = (value) => (value === '' ? '\u2014' : String(value));
  return {
    glance: [answer.order_date, String(answer.order_count), String(answer.total_guests)],
    orders: answer.orders.map((order) => [
      order.order_no, order.contact, order.location, order.event_time, order.category,
      order.guests, order.item_count].map(dash)),
    warnings: answer.warnings || [],
    zoneChoices: Object.keys(answer.prep_data),
    prep: Object.entries(answer.prep_data).map(([zone, categories]) => ({
      zone,
      colour: ZONE_RGB[zone] || 'rgb(15, 38, 64)',
      categories: Object.entries(categories).map(([name, data]) => ({
        name,
        items: data.items.map((item) => ({
          name: item.name,
          quantities: item.quantities.map((quantity) => [String(quantity.qty), `#${quantity.order_no}`]),
          total: String(item.total),
        })),
      })),
    })),
  };
}

// Drops files on the drop area the way a file manager does: a DataTransfer
// carrying File objects, delivered with dragenter, dragover and drop.
async function dropFiles(page, files) {
  const payload = files.map((file) => ({
    name: file.name,
    type: file.name.endsWith('.pdf') ? 'application/pdf' : 'text/plain',
    base64: file.bytes.toString('base64'),
  }));
  const transfer = await page.evaluateHandle((entries) => {
    const data = new DataTransfer();
    for (const entry of entries) {
      const bytes = Uint8Array.from(atob(entry.base64), (char) => char.charCodeAt(0));
      data.items.add(new File([bytes], entry.name, { type: entry.type }));
    }
    return data;
  }, payload);
  const [response] = await Promise.all([
    page.waitForResponse((candidate) => candidate.url().endsWith('/upload')),
    H.replacingDay(page, async () => {
      for (const type of ['dragenter', 'dragover', 'drop']) {
        await page.dispatchEvent('#dropzone', type, { dataTransfer: transfer });
      }
    }),
  ]);
  await page.locator('#dropzone[aria-busy="false"]').waitFor();
  return response;
}

describe('orders page', () => {
  let server;
  let browser;
  let page;
  const day = H.fixtureSet('01-plain-day');
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvane-orders-test-'));
  const notPdf = path.join(scratch, 'menu notes.txt');
  fs.writeFileSync(notPdf, 'not a pdf\n');

  H.useServerAndBrowser(scratch, async (started, launched) => {
    server = started;
    browser = launched;
    page = await H.newPage(browser);
  });

  test('sign-in refuses a wrong PIN, then accepts the right one', async () => {
    await page.goto(`${server.base}/app`);
    assert.equal(new URL(page.url()).pathname, '/login');
    const field = await page.evaluate(() => {
      const input = document.activeElement;
      return { id: input.id, type: input.type, inputMode: input.inputMode, label: input.labels[0].textContent };
    });
    assert.deepEqual(field, { id: 'pin', type: 'password', inputMode: 'numeric', label: 'PIN' });

    await page.keyboard.type('0000');
    await Promise.all([page.waitForEvent('load'), page.keyboard.press('Enter')]);
    assert.equal(new URL(page.url()).pathname, '/login');
    assert.equal((await page.textContent('[role="alert"]')).trim(), 'Invalid PIN. Please try again.');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pin');

    await page.keyboard.type(H.PIN);
    await Promise.all([page.waitForURL(`${server.base}/app`), page.keyboard.press('Enter')]);
    assert.equal(await page.isVisible('#results'), false);
  });

  test('files chosen by keyboard through the file chooser show the day as the server read it', async () => {
    // The listener must be in place before the key press opens the chooser.
    const chooserOpened = page.waitForEvent('filechooser');
    await page.focus('#dropzone');
    await page.keyboard.press('Enter');
    const chooser = await chooserOpened;
    assert.equal(chooser.isMultiple(), true);
    const [response] = await Promise.all([
      page.waitForResponse((candidate) => candidate.url().endsWith('/upload')),
      chooser.setFiles(day.files),
    ]);
    const answer = await response.json();
    assert.deepEqual(answer, day.answer);
    await page.locator('#results').waitFor();

    assert.deepEqual(await readPage(page), expectedView(answer));
    assert.equal(await page.isVisible('#warnings'), false);
    assert.equal(await page.textContent('#orders-guests-total'), String(answer.total_guests));
  });

  test('the report downloads as a PDF under the server\'s name, with the chosen zones only', async () => {
    const all = await H.downloadReport(page);
    assert.equal(all.name, REPORT_NAME);
    assert.equal(all.bytes.subarray(0, 5).toString('latin1'), '%PDF-');
    const allText = H.pdfText(all.file);
    for (const zone of Object.keys(day.answer.prep_data)) assert.match(allText, new RegExp(zone));

    await page.uncheck('#zone-choices input[value="BEVERAGES"]');
    await page.uncheck('#zone-choices input[value="BAKERY/DESSERT"]');
    assert.equal(await page.getAttribute('.zone[data-zone="BEVERAGES"]', 'class'), 'zone excluded');
    const some = await H.downloadReport(page);
    const someText = H.pdfText(some.file);
    assert.match(someText, /HOT LINE/);
    assert.match(someText, /COLD LINE/);
    assert.doesNotMatch(someText, /BEVERAGES|BAKERY/);
    assert.doesNotMatch(someText, /Orange Juice/);

    // The choice of zones survives a reload, like the answer itself.
    await page.reload();
    assert.deepEqual(
      await page.$$eval('#zone-choices input', (boxes) => boxes.filter((box) => box.checked).map((box) => box.value)),
      ['HOT LINE', 'COLD LINE']);
    assert.deepEqual(await readPage(page), expectedView(day.answer));
    await page.check('#zone-choices input[value="BEVERAGES"]');
    await page.check('#zone-choices input[value="BAKERY/DESSERT"]');
  });

  test('a drop uploads too; a file named like markup shows its warning as plain text', async () => {
    const files = [
      { name: path.basename(day.files[0]), bytes: fs.readFileSync(day.files[0]) },
      { name: MARKUP_NAME, bytes: Buffer.from('not a pdf\n') },
    ];
    const response = await dropFiles(page, files);
    const answer = await response.json();
    assert.equal(answer.order_count, 1);
    assert.deepEqual(answer.warnings, [`${MARKUP_NAME}: Only PDF files are supported.`]);

    assert.deepEqual(await readPage(page), expectedView(answer));
    assert.match(await page.textContent('#warnings-title'), /^1 warning from the day's upload at /);
    assert.equal(await page.locator('#warning-list img').count(), 0);
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    assert.deepEqual(page.dialogsSeen, []);
    assert.deepEqual(page.pageErrors, []);
  });

  test('a refused upload shows the server\'s message and reasons and keeps the last day on screen', async () => {
    const response = await dropFiles(page, [{ name: MARKUP_NAME, bytes: Buffer.from('still not a pdf\n') }]);
    assert.equal(response.status(), 400);
    const error = page.locator('#error');
    assert.equal((await error.locator('p').first().textContent()), 'No valid orders found in uploaded files.');
    assert.deepEqual(await error.locator('li').allTextContents(), [`${MARKUP_NAME}: Only PDF files are supported.`]);
    assert.equal(await error.locator('img').count(), 0);
    assert.equal(await page.textContent('#order-count'), '1');
    assert.deepEqual(page.dialogsSeen, []);

    await error.locator('button.dismiss').click();
    assert.equal(await error.textContent(), '');
  });

  test('the last answer is shown again after a reload of the tab', async () => {
    await page.reload();
    await page.locator('#results').waitFor();
    assert.equal(await page.textContent('#order-count'), '1');
    assert.deepEqual(await page.locator('#warning-list li').allTextContents(),
      [`${MARKUP_NAME}: Only PDF files are supported.`]);
  });

  test('a dropped folder uploads the PDFs at its top level and says what it left out', async () => {
    const folder = path.join(scratch, 'Tuesday');
    fs.mkdirSync(path.join(folder, 'archive'), { recursive: true });
    for (const file of day.files) fs.copyFileSync(file, path.join(folder, path.basename(file)));
    fs.copyFileSync(day.files[0], path.join(folder, 'archive', 'old.pdf'));
    fs.writeFileSync(path.join(folder, 'notes.txt'), 'not an order\n');

    const response = await H.dropAndUpload(page, [folder], { x: 683, y: 300 });
    assert.equal(response.status(), 200);
    assert.deepEqual(await response.json(), day.answer);
    assert.deepEqual(await readPage(page), expectedView(day.answer));
    assert.equal(await page.textContent('#uploaded-note').then((text) => text.replace(/ at [^,]+,/, ',')),
      '5 files uploaded, all read as orders. 1 file in “Tuesday” that is not PDF was left out. ' +
      'Folders inside “Tuesday” are not read: “archive”.');
    assert.equal(await page.getByRole('alert').filter({ hasText: /not answering/ }).count(), 0);
  });

  test('files dropped below the upload strip upload; a drop while busy and leaving mid-upload are not silent',
    async () => {
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      await page.route('**/upload', async (route) => {
        await held;
        await route.continue();
      });
      try {
        await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
        await H.replacingDay(page, () => H.dropPaths(page, [day.files[0]], { x: 683, y: 700 }));
        await page.locator('#dropzone[aria-busy="true"]').waitFor();

        await H.dropPaths(page, [day.files[1]], { x: 683, y: 700 });
        const busy = page.getByRole('alert').filter({ hasText: 'An upload is already running' });
        await busy.waitFor();
        assert.ok(await H.inView(busy));

        page.dialogsSeen.length = 0;
        const asked = page.waitForEvent('dialog');
        await page.getByRole('link', { name: 'Dictionary' }).click();
        assert.equal((await asked).type(), 'beforeunload');
        assert.equal(new URL(page.url()).pathname, '/app');

        // The held request is answered only once released, so waiting for
        // its answer starts here, not before the steps above.
        const answered = page.waitForResponse((candidate) => candidate.url().endsWith('/upload'));
        release();
        assert.equal((await answered).status(), 200);
        await page.locator('#dropzone[aria-busy="false"]').waitFor();
        assert.equal(await page.textContent('#order-count'), '1');
        assert.deepEqual(page.dialogsSeen, ['beforeunload: ']);
        page.dialogsSeen.length = 0;
      } finally {
        release();
        await page.unroute('**/upload');
      }
    });

  test('with a day of 31 orders the zone choice and Download are on the first screen, and answers stay in view',
    async () => {
      const files = writeDay(path.join(scratch, 'day of 31'),
        { count: 31, date: 'Wed 03/04/2026', firstOrderNo: 61001 });
      const answer = await H.uploadFiles(page, files);
      assert.equal(answer.order_count, 31);
      assert.equal(await page.locator('#orders-table tbody tr').count(), 31);
      for (const control of [
        page.getByRole('button', { name: 'Download prep list (PDF)' }),
        page.getByRole('checkbox', { name: 'BEVERAGES' }),
      ]) {
        assert.ok(await H.inView(control));
      }

      // Read down to the end of the prep list, then drop a file that is refused.
      await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      const refused = await H.dropAndUpload(page, [notPdf], { x: 683, y: 600 });
      assert.equal(refused.status(), 400);
      const message = page.getByRole('alert').filter({ hasText: 'No valid orders found in uploaded files.' });
      await message.waitFor();
      assert.ok(await H.inView(message));
      assert.equal(await page.textContent('#order-count'), '31');
      await message.getByRole('button', { name: 'Dismiss message' }).click();
    });

  test('an ended session leads to the sign-in page, which says why', async () => {
    const cases = [
      { action: () => page.getByRole('button', { name: 'Download prep list (PDF)' }).click(),
        reason: 'Your session has ended. Sign in again' },
      { action: () => H.replacingDay(page, () => page.setInputFiles('#file-input', day.files)),
        reason: 'Your session ended before the files were read, so nothing was uploaded.' },
    ];
    for (const { action, reason } of cases) {
      await page.context().clearCookies();
      await Promise.all([page.waitForURL((url) => url.pathname === '/login'), action()]);
      await page.getByRole('status').filter({ hasText: reason }).waitFor();
      await H.signIn(page, server.base);
      await page.locator('#results').waitFor();
    }
  });

  test('sign-out ends the session', async () => {
    await Promise.all([page.waitForURL(`${server.base}/login`), page.click('a.signout')]);
    await page.goto(`${server.base}/app`);
    assert.equal(new URL(page.url()).pathname, '/login');
    assert.deepEqual(page.pageErrors, []);
  });
});
