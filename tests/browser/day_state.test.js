// Whether the orders page shows the day Zelvane holds, in Chromium against
// the real program: uploads in another tab or another browser, a restart
// since the upload, and dictionary changes made after it.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const H = require('./support/harness');
const { writeDay } = require('./support/order_pdf');

const DOWNLOAD = { name: 'Download prep list (PDF)' };

function staleAlert(page, text) {
  return page.getByRole('alert').filter({ hasText: text });
}

describe('the day on the orders page', () => {
  let server;
  let browser;
  let tab;
  const day = H.fixtureSet('01-plain-day');
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvane-day-test-'));
  const otherDay = writeDay(path.join(scratch, 'thursday'), { count: 3, date: 'Thu 03/05/2026', firstOrderNo: 62001 });

  before(async () => {
    server = await H.startServer();
    browser = await H.launchBrowser();
    tab = await H.newPage(browser);
    await H.signIn(tab, server.base);
    await H.uploadFiles(tab, day.files);
  });

  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
    fs.rmSync(scratch, { recursive: true, force: true });
  });

  test('a tab learns of another tab\'s upload and offers the day now loaded', async () => {
    const second = await H.newPage(browser, { context: tab.context() });
    await second.goto(`${server.base}/app`);
    assert.equal(await second.textContent('#order-date'), 'Tue 03/03/2026');
    assert.equal(await staleAlert(second, 'no longer').count(), 0);

    await H.uploadFiles(second, otherDay);
    const alert = staleAlert(tab, 'This is no longer the day Zelvane holds.');
    await alert.waitFor();
    assert.match(await alert.textContent(), /Thu 03\/05\/2026 \(3 orders\) were uploaded in another tab/);
    assert.ok(await H.inView(alert));
    assert.equal(await tab.getByRole('button', DOWNLOAD).isDisabled(), true);
    assert.equal(await tab.textContent('#order-date'), 'Tue 03/03/2026');

    await alert.getByRole('button', { name: 'Show the day now loaded' }).click();
    await alert.waitFor({ state: 'hidden' });
    assert.equal(await tab.textContent('#order-date'), 'Thu 03/05/2026');
    assert.equal(await tab.getByRole('button', DOWNLOAD).isEnabled(), true);
    await second.close();
  });

  test('a day that another browser replaced is not downloaded as if it were the one on screen', async () => {
    const elsewhere = await H.newPage(browser);
    await H.signIn(elsewhere, server.base);
    await H.uploadFiles(elsewhere, day.files);
    await elsewhere.context().close();

    const downloads = [];
    tab.on('download', (download) => downloads.push(download.suggestedFilename()));
    await tab.getByRole('button', DOWNLOAD).click();
    const alert = staleAlert(tab, 'This is no longer the day Zelvane holds.');
    await alert.waitFor();
    assert.match(await alert.textContent(), /another day \(Tuesday 03\/03\/2026\).*was not saved/);
    assert.deepEqual(downloads, []);
    assert.equal(await tab.getByRole('button', DOWNLOAD).isDisabled(), true);

    // Uploading the day again makes it current and printable.
    await H.uploadFiles(tab, otherDay);
    assert.equal(await staleAlert(tab, 'no longer').count(), 0);
    const report = await H.downloadReport(tab);
    assert.equal(report.name, 'Prep_Thursday_03-05-2026.pdf');
    assert.match(await tab.getByRole('status').filter({ hasText: 'Prep list saved' }).textContent(),
      /Prep list saved as Prep_Thursday_03-05-2026\.pdf/);
  });

  test('a day kept in the browser from before a restart is marked as gone at the first download', async () => {
    // A fresh server holds no day; the browser still keeps the one uploaded before.
    const stored = await tab.evaluate(() => localStorage.getItem('zelvane.day'));
    const restarted = await H.startServer();
    const context = await browser.newContext({
      acceptDownloads: true,
      viewport: { width: 1366, height: 768 },
      storageState: {
        cookies: [],
        origins: [{ origin: restarted.base, localStorage: [{ name: 'zelvane.day', value: stored }] }],
      },
    });
    try {
      const page = await H.newPage(browser, { context });
      await H.signIn(page, restarted.base);
      await page.locator('#results').waitFor();
      assert.equal(await page.textContent('#order-date'), 'Thu 03/05/2026');

      const [answer] = await Promise.all([
        page.waitForResponse((candidate) => candidate.url().endsWith('/generate')),
        page.getByRole('button', DOWNLOAD).click(),
      ]);
      assert.equal(answer.status(), 400);
      const alert = staleAlert(page, 'Zelvane no longer holds this day.');
      await alert.waitFor();
      assert.match(await alert.textContent(), /No orders loaded\. Upload PDFs first\./);
      assert.ok(await H.inView(alert));
      const beside = page.locator('#report-message');
      assert.match(await beside.textContent(), /no longer loaded in Zelvane: upload it again/);
      assert.ok(await H.inView(beside));

      // The mark survives a reload, and uploading the day again clears it.
      await page.reload();
      await alert.waitFor();
      const [chooser] = await Promise.all([
        page.waitForEvent('filechooser'),
        alert.getByRole('button', { name: 'Upload the day again' }).click(),
      ]);
      await Promise.all([
        page.waitForResponse((candidate) => candidate.url().endsWith('/upload')),
        chooser.setFiles(otherDay),
      ]);
      await alert.waitFor({ state: 'hidden' });
      assert.equal(await page.getByRole('button', DOWNLOAD).isEnabled(), true);
    } finally {
      await context.close();
      await restarted.stop();
    }
  });

  test('after a dictionary change to one of the day\'s items, the prep list is marked outdated', async () => {
    await H.uploadFiles(tab, day.files);
    const outdated = tab.getByText('The dictionary was changed after this upload.');

    const cases = [
      { item: 'sparkling cider', zone: 'BEVERAGES', marks: false }, // not among the day's items
      { item: 'grilled salmon', zone: 'COLD LINE', marks: true },
    ];
    for (const { item, zone, marks } of cases) {
      await H.openPage(tab, '/dictionary');
      await tab.getByRole('button', { name: 'Add override' }).click();
      await tab.getByLabel('Item', { exact: true }).fill(item);
      await tab.getByLabel('Zone', { exact: true }).selectOption(zone);
      await tab.getByRole('button', { name: 'Save override' }).click();
      await tab.getByRole('status').filter({ hasText: `now goes to ${zone}` }).waitFor();
      await H.openPage(tab, '/app');
      await tab.locator('#results').waitFor();
      assert.equal(await outdated.isVisible(), marks, item);
    }
    assert.match(await tab.locator('#outdated').textContent(), /“grilled salmon” now goes to COLD LINE/);
    const salmon = tab.locator('.zone[data-zone="HOT LINE"] tr[data-item="grilled salmon"]');
    assert.match(await salmon.textContent(), /zone changed/);
    assert.match(await tab.textContent('#prep-hint'), /^Outdated/);

    // Uploading the day again shows the grouping the report prints.
    await H.uploadFiles(tab, day.files);
    assert.equal(await outdated.isVisible(), false);
    assert.equal(await tab.locator('.zone[data-zone="COLD LINE"] tr[data-item="grilled salmon"]').count(), 1);
    assert.equal(await tab.locator('.changed-tag').count(), 0);
  });
});
