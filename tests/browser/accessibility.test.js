// axe-core on the three pages in Chromium against the real program, in each
// page's main states (empty, a day loaded, warnings and messages shown,
// dialogs open), on a desktop window and on a phone: no moderate, serious or critical
// finding may remain.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const H = require('./support/harness');
const { writeDay } = require('./support/order_pdf');

const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };

// Reaches each state in turn and gathers axe's serious findings by state.
async function findingsOf(page, states) {
  const found = {};
  for (const [name, reach] of states) {
    await reach();
    const violations = await H.seriousViolations(page);
    if (violations.length > 0) found[name] = violations;
  }
  return found;
}

describe('accessibility', () => {
  let server;
  let browser;
  const day = H.fixtureSet('01-plain-day');
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvane-axe-test-'));
  const otherDay = writeDay(path.join(scratch, 'thursday'), { count: 3, date: 'Thu 03/05/2026', firstOrderNo: 62001 });
  const notPdf = path.join(scratch, 'notes.txt');
  fs.writeFileSync(notPdf, 'not a pdf\n');

  H.useServerAndBrowser(scratch, async (started, launched) => {
    server = started;
    browser = launched;
  });

  test('the sign-in page', async () => {
    const page = await H.newPage(browser);
    const found = await findingsOf(page, [
      ['empty', () => page.goto(`${server.base}/login`)],
      ['a wrong PIN', async () => {
        await page.fill('#pin', '0000');
        await Promise.all([page.waitForEvent('load'), page.press('#pin', 'Enter')]);
        await page.getByRole('alert').waitFor();
      }],
      ['after an ended session', async () => {
        await page.goto(`${server.base}/login?reason=ended-upload`);
        await page.getByRole('status').waitFor();
      }],
    ]);
    assert.deepEqual(found, {});
    await page.context().close();
  });

  // Each run moves the salmon to a zone of its own: the same zone again
  // would move nothing.
  for (const [size, contextOptions, salmonZone] of [['desktop', {}, 'COLD LINE'], ['phone', PHONE, 'BAKERY/DESSERT']]) {
    test(`the orders page on a ${size}`, async () => {
      const page = await H.newPage(browser, { contextOptions });
      await H.signIn(page, server.base);
      const found = await findingsOf(page, [
        ['empty', () => page.locator('#dropzone').waitFor()],
        ['a day with warnings and a zone left out', async () => {
          await H.uploadFiles(page, [...day.files, notPdf]);
          await page.locator('#warnings').waitFor();
          await page.uncheck('#zone-choices input[value="BEVERAGES"]');
        }],
        ['the question before the loaded day is replaced', async () => {
          await page.setInputFiles('#file-input', day.files);
          await page.locator('#replace-dialog[open]').waitFor();
        }],
        ['a refused upload', async () => {
          await page.getByRole('button', { name: 'Cancel' }).click();
          await H.uploadFiles(page, [notPdf]);
          await page.getByRole('alert').filter({ hasText: 'No valid orders' }).waitFor();
        }],
        ['a prep list outdated by a dictionary change', async () => {
          await H.openPage(page, '/dictionary');
          await page.locator('tr[data-item="grilled salmon"] button').first().click();
          await page.getByLabel('Zone', { exact: true }).selectOption(salmonZone);
          await page.getByRole('button', { name: 'Save override' }).click();
          await page.getByRole('status').filter({ hasText: 'now goes to' }).waitFor();
          await H.openPage(page, '/app');
          await page.locator('#outdated').waitFor();
        }],
        ['a day replaced in another tab', async () => {
          const other = await H.newPage(browser, { context: page.context() });
          await other.goto(`${server.base}/app`);
          await H.uploadFiles(other, otherDay);
          await other.close();
          await page.getByRole('alert').filter({ hasText: 'no longer the day' }).waitFor();
        }],
      ]);
      assert.deepEqual(found, {});
      await page.context().close();
    });

    test(`the dictionary page on a ${size}`, async () => {
      const page = await H.newPage(browser, { contextOptions });
      await H.signIn(page, server.base);
      await H.uploadFiles(page, day.files);
      const found = await findingsOf(page, [
        ['the item list', async () => {
          await H.openPage(page, '/dictionary');
          await page.locator('tr[data-item="lemonade"]').waitFor();
        }],
        ['the zone dialog offering a known zone', async () => {
          await page.locator('tr[data-item="lemonade"] button').first().click();
          await page.getByLabel('Zone', { exact: true }).selectOption('Another zone…');
          await page.getByLabel('Zone name').fill('beverages');
          await page.getByRole('button', { name: 'Save override' }).click();
          await page.getByRole('button', { name: 'Use BEVERAGES' }).waitFor();
        }],
        ['a change not saved to disk, and a reset that can be undone', async () => {
          // A folder in the dictionary file's place makes every save fail, so
          // that the warning shows.
          const file = path.join(server.dir, 'dictionary.json');
          fs.rmSync(file, { force: true });
          fs.mkdirSync(file);
          try {
            await page.getByRole('button', { name: 'Use BEVERAGES' }).click();
            await page.getByRole('status').filter({ hasText: 'now goes to BEVERAGES' }).waitFor();
            await page.getByRole('alert').filter({ hasText: 'not saved to disk' }).waitFor();
            await page.click('button[aria-label="Reset override of lemonade"]');
            await page.getByRole('button', { name: 'Undo' }).waitFor();
          } finally {
            fs.rmdirSync(file);
          }
        }],
        ['the import confirmation', async () => {
          const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#import')]);
          await chooser.setFiles(notPdf);
          await page.locator('#import-dialog[open]').waitFor();
        }],
      ]);
      assert.deepEqual(found, {});
      await page.context().close();
    });
  }
});
