// The orders page after dictionary changes, in Chromium against the real
// program: every item on the page is where the PDF prints it, a zone new to
// the day is offered (and chosen when the item's zone was), a change undone
// is no change, and a change made on another device is seen when the page
// regains focus.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const H = require('./support/harness');

const TABLET = { viewport: { width: 820, height: 1180 }, hasTouch: true, isMobile: true };

// Zone, category and item names of the zones chosen for the report, in the
// order the page lists them.
function listedOnPage(page) {
  return page.$$eval('#prep-list .zone:not(.excluded)', (zones) => zones.flatMap((zone) => [
    zone.dataset.zone,
    ...Array.from(zone.querySelectorAll('.category')).flatMap((category) => [
      category.querySelector('h4').textContent.toUpperCase(),
      ...Array.from(category.querySelectorAll('.item-name > span:first-child')).map((name) => name.textContent),
    ]),
  ]));
}

// Asserts that the PDF's text holds `sequence` in this order, and nothing of
// the zones left out.
function assertPrintedInOrder(text, sequence, leftOut = []) {
  let at = 0;
  for (const part of sequence) {
    const found = text.indexOf(part, at);
    assert.ok(found >= 0, `"${part}" is not printed after position ${at}:\n${text}`);
    at = found + part.length;
  }
  for (const zone of leftOut) assert.doesNotMatch(text, new RegExp(zone), `${zone} is printed`);
}

async function setZone(page, item, zone) {
  const answer = await page.request.post('/dictionary/update', { data: { item, zone, action: 'override' } });
  assert.equal(answer.status(), 200);
}

async function resetZone(page, item) {
  const answer = await page.request.post('/dictionary/update', { data: { item, action: 'reset' } });
  assert.equal(answer.status(), 200);
}

function zoneChoices(page) {
  return page.$$eval('#zone-choices input', (boxes) => boxes.map((box) => [box.value, box.checked]));
}

describe('the orders page after dictionary changes', () => {
  let server;
  let browser;
  const day = H.fixtureSet('01-plain-day');
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvane-dictionary-changes-test-'));

  H.useServerAndBrowser(scratch, async (started, launched) => {
    server = started;
    browser = launched;
  });

  async function pageWithDay(contextOptions) {
    const page = await H.newPage(browser, { contextOptions: Object.assign({ baseURL: server.base }, contextOptions) });
    await H.signIn(page, server.base);
    await H.uploadFiles(page, day.files);
    return page;
  }

  test('an item moved to a zone new to the day is listed and printed there, or named as not printed', async () => {
    const cases = [
      { leftOut: [], eggsChosen: true },
      { leftOut: ['HOT LINE'], eggsChosen: false },
    ];
    for (const { leftOut, eggsChosen } of cases) {
      const page = await pageWithDay();
      try {
        for (const zone of leftOut) await page.uncheck(`#zone-choices input[value="${zone}"]`);
        await setZone(page, 'Scrambled Eggs', 'EGG STATION');
        await H.openPage(page, '/dictionary');
        await H.openPage(page, '/app');

        const eggs = page.locator('.zone[data-zone="EGG STATION"] tr[data-item="scrambled eggs"]');
        await eggs.waitFor();
        assert.match(await eggs.textContent(), /zone changed/);
        assert.equal(await page.locator('.zone[data-zone="HOT LINE"] tr[data-item="scrambled eggs"]').count(), 0);
        assert.deepEqual(await zoneChoices(page), [
          ['HOT LINE', !leftOut.includes('HOT LINE')], ['COLD LINE', true], ['BAKERY/DESSERT', true],
          ['BEVERAGES', true], ['EGG STATION', eggsChosen]]);
        const moved = await page.locator('#outdated').textContent();
        assert.match(moved, /“Scrambled Eggs” now goes to EGG STATION \(was HOT LINE\)/);
        assert.equal(/not printed: EGG STATION is not chosen/.test(moved), !eggsChosen);

        const listed = await listedOnPage(page);
        assert.equal(listed.includes('Scrambled Eggs'), eggsChosen);
        const report = await H.downloadReport(page);
        assertPrintedInOrder(H.pdfText(report.file), listed, eggsChosen ? leftOut : [...leftOut, 'EGG STATION']);
      } finally {
        await resetZone(page, 'Scrambled Eggs');
        await page.context().close();
      }
    }
  });

  test('a reset undone is no change: the page stays as the upload showed it', async () => {
    const page = await H.newPage(browser, { contextOptions: { baseURL: server.base } });
    try {
      await H.signIn(page, server.base);
      await setZone(page, 'Grilled Salmon', 'COLD LINE');
      await H.uploadFiles(page, day.files);
      const uploaded = await listedOnPage(page);

      await H.openPage(page, '/dictionary');
      await page.getByRole('button', { name: 'Reset override of grilled salmon' }).click();
      const undo = page.getByRole('button', { name: 'Undo' });
      await undo.click();
      await page.getByRole('status').filter({ hasText: 'put back' }).waitFor();
      // The revision moved twice; the page fetches the list and finds it unchanged.
      const revision = (await page.request.get('/api/status')).headers()['x-dictionary-revision'];
      await H.openPage(page, '/app');
      await page.waitForFunction((expected) =>
        JSON.parse(localStorage.getItem('zelvane.day')).view.revision === expected, revision);
      assert.equal(await page.locator('#outdated').isHidden(), true);
      assert.equal(await page.locator('.changed-tag').count(), 0);
      assert.deepEqual(await listedOnPage(page), uploaded);
    } finally {
      await resetZone(page, 'Grilled Salmon');
      await page.context().close();
    }
  });

  test('a change made on another device is seen when the page regains focus, and prints so', async () => {
    const pc = await pageWithDay();
    const tablet = await H.newPage(browser, { contextOptions: TABLET });
    try {
      await H.signIn(tablet, server.base);
      await H.openPage(tablet, '/dictionary');
      await H.switchAwayAndBack(pc, async () => {
        await tablet.getByRole('button', { name: 'Set zone for scrambled eggs' }).click();
        await tablet.getByLabel('Zone', { exact: true }).selectOption('COLD LINE');
        await tablet.getByRole('button', { name: 'Save override' }).click();
        await tablet.getByRole('status').filter({ hasText: 'now goes to COLD LINE' }).waitFor();
      });
      const eggs = pc.locator('.zone[data-zone="COLD LINE"] tr[data-item="scrambled eggs"]');
      await eggs.waitFor();
      assert.match(await pc.locator('#outdated').textContent(),
        /“Scrambled Eggs” now goes to COLD LINE \(was HOT LINE\)/);
      // The category the eggs bring keeps its place by time, as printed.
      const listed = await listedOnPage(pc);
      assertPrintedInOrder(H.pdfText((await H.downloadReport(pc)).file), listed);
    } finally {
      await resetZone(pc, 'Scrambled Eggs');
      await pc.context().close();
      await tablet.context().close();
    }
  });
});
