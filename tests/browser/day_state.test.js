// Whether the orders page shows the day Zelvane holds, in Chromium against
// the real program: uploads in another tab or on another device (the same
// date included), a restart since the upload, noticed when the page is
// opened or regains focus, and dictionary changes made after it.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const H = require('./support/harness');
const { writeDay } = require('./support/order_pdf');

const DOWNLOAD = { name: 'Download prep list (PDF)' };
const TABLET = { viewport: { width: 768, height: 1024 }, hasTouch: true, isMobile: true };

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

  H.useServerAndBrowser(scratch, async (started, launched) => {
    server = started;
    browser = launched;
    tab = await H.newPage(browser);
    await H.signIn(tab, server.base);
    await H.uploadFiles(tab, day.files);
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

  test('two devices upload two days of one date: the first one\'s Download saves no file and says why',
    async () => {
      const pcDay = writeDay(path.join(scratch, 'pc'), { count: 3, date: 'Tue 03/17/2026', firstOrderNo: 58360 });
      const tabletDay = writeDay(path.join(scratch, 'tablet'),
        { count: 3, date: 'Tue 03/17/2026', firstOrderNo: 58701 });
      const pc = await H.newPage(browser);
      const tablet = await H.newPage(browser, { contextOptions: TABLET });
      try {
        await H.signIn(pc, server.base);
        await H.uploadFiles(pc, pcDay);
        await H.signIn(tablet, server.base);
        await H.uploadFiles(tablet, tabletDay);

        const downloads = [];
        pc.on('download', (download) => downloads.push(download.suggestedFilename()));
        await pc.getByRole('button', DOWNLOAD).focus();
        const [answer] = await Promise.all([
          pc.waitForResponse((candidate) => candidate.url().endsWith('/generate')),
          pc.keyboard.press('Enter'),
        ]);
        assert.equal(answer.status(), 412);
        const alert = staleAlert(pc, 'This is no longer the day Zelvane holds.');
        await alert.waitFor();
        assert.match(await alert.textContent(),
          /Another upload replaced this day, from another browser or after a restart\. Its prep list was not saved\./);
        assert.ok(await H.inView(alert));
        assert.deepEqual(downloads, []);
        assert.equal(await pc.getByRole('button', DOWNLOAD).isDisabled(), true);
        assert.equal(await pc.textContent('#orders-table tbody tr:first-child .order-no'), '58360');
        assert.doesNotMatch(await pc.textContent('#report-message'), /saved as/);
        // The keyboard focus moved from the disabled button to the way out.
        assert.equal(await pc.evaluate(() => document.activeElement.textContent), 'Upload the day again');

        // The day uploaded again replaces the tablet's only once the chef
        // agrees, and then prints, with its own orders.
        const [chooser] = await Promise.all([pc.waitForEvent('filechooser'), pc.keyboard.press('Enter')]);
        await chooser.setFiles(pcDay);
        const dialog = pc.getByRole('dialog', { name: 'Replace the loaded day?' });
        await dialog.waitFor();
        assert.equal(await pc.textContent('#replace-question'), 'Zelvane holds a day uploaded from another ' +
          'browser or before a restart: replace it with the 3 files you chose?');
        await Promise.all([
          pc.waitForResponse((candidate) => candidate.url().endsWith('/upload')),
          dialog.getByRole('button', { name: 'Replace', exact: true }).click(),
        ]);
        await alert.waitFor({ state: 'hidden' });
        // The button that started the upload is gone: the focus is on the upload area.
        assert.equal(await pc.evaluate(() => document.activeElement.id), 'dropzone');
        const report = await H.downloadReport(pc);
        assert.equal(report.name, 'Prep_Tuesday_03-17-2026.pdf');
        const printed = H.pdfText(report.file);
        assert.match(printed, /58360/);
        assert.doesNotMatch(printed, /58701/);
        assert.deepEqual(downloads, ['Prep_Tuesday_03-17-2026.pdf']);
      } finally {
        await pc.context().close();
        await tablet.context().close();
      }
    });

  test('a day that Zelvane stopped keeping is noticed when the page regains focus, before Download', async () => {
    const own = await H.startServer();
    const page = await H.newPage(browser);
    const generated = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/generate')) generated.push(request.url());
    });
    try {
      await H.signIn(page, own.base);
      const elsewhere = await H.newPage(browser);
      await H.signIn(elsewhere, own.base);
      const cases = [
        { away: () => own.restart(),
          title: 'Zelvane no longer holds this day.',
          text: 'Zelvane was restarted since this upload and holds no day now.' },
        { away: () => H.uploadFiles(elsewhere, otherDay),
          title: 'This is no longer the day Zelvane holds.',
          text: 'Another upload replaced this day, from another browser or after a restart.' },
      ];
      for (const { away, title, text } of cases) {
        await H.uploadFiles(page, day.files);
        assert.equal(await page.getByRole('button', DOWNLOAD).isEnabled(), true);
        await H.switchAwayAndBack(page, away);
        const alert = staleAlert(page, title);
        await alert.waitFor();
        assert.equal(await alert.locator('#stale-text').textContent(), text);
        assert.equal(await page.getByRole('button', DOWNLOAD).isDisabled(), true);
      }
      await elsewhere.context().close();
      assert.deepEqual(generated, []);
    } finally {
      await page.context().close();
      await own.stop();
    }
  });

  test('a day kept in the browser from before a restart is marked as gone as soon as the page shows it', async () => {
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

      const alert = staleAlert(page, 'Zelvane no longer holds this day.');
      await alert.waitFor();
      assert.match(await alert.textContent(), /restarted since this upload/);
      assert.ok(await H.inView(alert));
      assert.equal(await page.getByRole('button', DOWNLOAD).isDisabled(), true);
      const beside = page.locator('#report-message');
      assert.match(await beside.textContent(), /no longer loaded in Zelvane: upload it again/);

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

  test('after a dictionary change to one of the day\'s items, the page lists it where it prints now', async () => {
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
      const revision = (await tab.request.get(`${server.base}/api/status`)).headers()['x-dictionary-revision'];
      await H.openPage(tab, '/app');
      // The page has fetched the list as the dictionary now places it.
      await tab.waitForFunction((expected) =>
        JSON.parse(localStorage.getItem('zelvane.day')).view.revision === expected, revision);
      assert.equal(await outdated.isVisible(), marks, item);
    }
    assert.match(await tab.locator('#outdated').textContent(), /“Grilled Salmon” now goes to COLD LINE \(was HOT LINE\)/);
    const salmon = tab.locator('.zone[data-zone="COLD LINE"] tr[data-item="grilled salmon"]');
    assert.match(await salmon.textContent(), /zone changed/);
    assert.equal(await tab.locator('.zone[data-zone="HOT LINE"] tr[data-item="grilled salmon"]').count(), 0);

    // Uploading the day again: the same grouping, nothing marked as moved.
    await H.uploadFiles(tab, day.files);
    assert.equal(await outdated.isVisible(), false);
    assert.equal(await tab.locator('.zone[data-zone="COLD LINE"] tr[data-item="grilled salmon"]').count(), 1);
    assert.equal(await tab.locator('.changed-tag').count(), 0);
  });
});
