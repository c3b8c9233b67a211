// The sign-in page and the orders page in Chromium against the real program:
// sign-in, upload by file chooser and by drop, the review tables, the report
// download, markup-like file names, reload, an ended session and sign-out.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const H = require('./support/harness');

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
        colour: getComputedStyle(zone.querySelector('.zone-head')).backgroundColor,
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
    (async () => {
      for (const type of ['dragenter', 'dragover', 'drop']) {
        await page.dispatchEvent('#dropzone', type, { dataTransfer: transfer });
      }
    })(),
  ]);
  await page.locator('#dropzone[aria-busy="false"]').waitFor();
  return response;
}

describe('orders page', () => {
  let server;
  let browser;
  let page;
  const day = H.fixtureSet('01-plain-day');

  before(async () => {
    server = await H.startServer();
    browser = await H.launchBrowser();
    page = await H.newPage(browser);
  });

  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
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
    await page.keyboard.press('Enter');
    await page.waitForLoadState();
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
    assert.equal(await page.textContent('#warnings-title'), '1 warning');
    assert.equal(await page.locator('#warning-list img').count(), 0);
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    assert.deepEqual(page.dialogsSeen, []);
    assert.deepEqual(page.pageErrors, []);
  });

  test('a refused upload shows the server\'s message and reasons and keeps the last day on screen', async () => {
    const response = await dropFiles(page, [{ name: MARKUP_NAME, bytes: Buffer.from('still not a pdf\n') }]);
    assert.equal(response.status(), 400);
    const error = page.locator('#error');
    assert.equal((await error.locator('p').textContent()), 'No valid orders found in uploaded files.');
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

  test('an ended session leads back to the sign-in page', async () => {
    await page.context().clearCookies();
    await Promise.all([page.waitForURL(`${server.base}/login`), page.click('#generate')]);
    await H.signIn(page, server.base);
  });

  test('sign-out ends the session', async () => {
    await Promise.all([page.waitForURL(`${server.base}/login`), page.click('a.signout')]);
    await page.goto(`${server.base}/app`);
    assert.equal(new URL(page.url()).pathname, '/login');
    assert.deepEqual(page.pageErrors, []);
  });
});
