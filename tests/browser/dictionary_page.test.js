// The dictionary page in Chromium against the real program: the item list,
// overrides that move items in the next report and upload, reset and its
// undo, a new item with a zone typed in, a typed zone that resembles one in
// use, export, re-import (markup-like names stay text), a refused import,
// changes that could not be saved, an ended session and sign-out.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const H = require('./support/harness');

const MARKUP_ITEM = '<img src=x onerror=alert(1)>';
const MARKUP_ZONE = '<b>PANTRY</b>';

function readRows(page) {
  return page.$$eval('#dictionary-table tbody tr', (rows) => rows.map((row) => {
    const cells = Array.from(row.cells).map((cell) => cell.textContent.trim());
    return { item: cells[0], printed: cells[1], override: cells[2], seen: cells[3], effective: cells[4] };
  }));
}

async function row(page, item) {
  const rows = await readRows(page);
  return rows.find((candidate) => candidate.item === item);
}

// Runs an action that ends in a notice (the list is reloaded just before
// it shows), then waits for that notice, so the rows read afterwards are fresh.
async function withNotice(page, action, pattern) {
  await page.evaluate(() => document.getElementById('notice').replaceChildren());
  await action();
  await page.locator('#notice', { hasText: pattern }).waitFor();
}

// The item of the table row that holds the keyboard focus, and the focused
// control's text.
function focusedIn(page) {
  return page.evaluate(() => {
    const focused = document.activeElement;
    const row = focused.closest('tr');
    return { item: row ? row.dataset.item : null, text: focused.textContent };
  });
}

// Opens the zone dialog of a listed item by keyboard and saves the zone; the
// focus comes back to the item's row.
async function setZone(page, item, zone) {
  await page.focus(`tr[data-item="${item}"] button:first-child`);
  await page.keyboard.press('Enter');
  await page.locator('#zone-dialog[open]').waitFor();
  assert.equal(await page.inputValue('#zone-item'), item);
  const known = ['HOT LINE', 'COLD LINE', 'BAKERY/DESSERT', 'BEVERAGES'].includes(zone);
  await page.selectOption('#zone-select', known ? zone : '');
  if (!known) await page.fill('#zone-other', zone);
  await page.focus('#zone-save');
  await withNotice(page, () => page.keyboard.press('Enter'), `now goes to ${zone}`);
  await page.locator('#zone-dialog').waitFor({ state: 'hidden' });
  assert.deepEqual(await focusedIn(page), { item, text: 'Change' });
}

// The names of the items a report prints under one zone heading.
function itemsInReportZone(text, zone, allZones) {
  const start = text.indexOf(zone);
  if (start < 0) return '';
  const ends = allZones.map((other) => text.indexOf(other, start + zone.length)).filter((index) => index > 0);
  return text.slice(start, ends.length ? Math.min(...ends) : undefined);
}

describe('dictionary page', () => {
  let server;
  let browser;
  let page;
  const day = H.fixtureSet('01-plain-day');
  const zonesOfItems = H.itemZones(day.answer.prep_data);
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvane-dictionary-test-'));

  H.useServerAndBrowser(scratch, async (started, launched) => {
    server = started;
    browser = launched;
    page = await H.newPage(browser);
    await H.signIn(page, server.base);
    await H.uploadFiles(page, day.files);
  });

  test('lists every item the upload recorded with its printed zone, and searches them', async () => {
    await H.openPage(page, '/dictionary');
    await page.locator('#dictionary-table tbody tr').first().waitFor();
    const rows = await readRows(page);
    assert.equal(rows.length, zonesOfItems.size);
    for (const entry of rows) {
      assert.equal(entry.printed, zonesOfItems.get(entry.item), entry.item);
      assert.equal(entry.effective, entry.printed, entry.item);
      assert.equal(entry.override, '\u2014', entry.item);
      assert.match(entry.seen, /^\d{4}-\d{2}-\d{2}$/);
    }
    assert.deepEqual(rows.map((entry) => entry.item), [...rows.map((entry) => entry.item)].sort());
    assert.equal(await page.textContent('#count'), `${zonesOfItems.size} items · 0 overrides`);

    await page.fill('#search', 'SALMON');
    assert.deepEqual((await readRows(page)).map((entry) => entry.item), ['grilled salmon']);
    await page.fill('#search', 'no such thing');
    assert.equal((await readRows(page)).length, 0);
    assert.equal(await page.isVisible('#empty'), true);
    await page.fill('#search', '');
  });

  test('an override moves the item in the next report and upload; a reset moves it back', async () => {
    await setZone(page, 'scrambled eggs', 'COLD LINE');
    const overridden = await row(page, 'scrambled eggs');
    assert.deepEqual([overridden.printed, overridden.override, overridden.effective],
      ['HOT LINE', 'COLD LINE', 'COLD LINE']);
    assert.equal(await page.textContent('#count'), `${zonesOfItems.size} items · 1 override`);

    // The report made now lists the item under its new zone, from the kept orders.
    await H.openPage(page, '/app');
    await page.locator('#results').waitFor();
    const known = Object.keys(day.answer.prep_data);
    const moved = H.pdfText((await H.downloadReport(page)).file);
    assert.match(itemsInReportZone(moved, 'COLD LINE', known), /Scrambled Eggs/);
    assert.doesNotMatch(itemsInReportZone(moved, 'HOT LINE', known), /Scrambled Eggs/);

    // So does the next upload's prep list on the page.
    const answer = await H.uploadFiles(page, day.files);
    const coldItems = Object.values(answer.prep_data['COLD LINE']).flatMap((category) => category.items);
    assert.ok(coldItems.some((item) => item.name === 'Scrambled Eggs'));
    assert.match(await page.textContent('.zone[data-zone="COLD LINE"]'), /Scrambled Eggs/);
    assert.doesNotMatch(await page.textContent('.zone[data-zone="HOT LINE"]'), /Scrambled Eggs/);

    await H.openPage(page, '/dictionary');
    await page.locator('tr[data-item="scrambled eggs"]').waitFor();
    await withNotice(page, () => page.click('button[aria-label="Reset override of scrambled eggs"]'),
      'Override of “scrambled eggs” removed');
    const reset = await row(page, 'scrambled eggs');
    assert.equal(reset.override, '\u2014');
    assert.equal(reset.effective, 'HOT LINE');
    assert.match(await page.textContent('#notice'), /goes to HOT LINE again/);

    // A reset can be undone from the keyboard, where the focus went, and done again.
    assert.deepEqual(await focusedIn(page), { item: null, text: 'Undo' });
    await page.keyboard.press('Enter');
    await page.locator('#notice', { hasText: 'put back: it goes to COLD LINE' }).waitFor();
    assert.equal((await row(page, 'scrambled eggs')).override, 'COLD LINE');
    assert.deepEqual(await focusedIn(page), { item: 'scrambled eggs', text: 'Change' });
    await withNotice(page, () => page.click('button[aria-label="Reset override of scrambled eggs"]'),
      'Override of “scrambled eggs” removed');
    assert.equal((await row(page, 'scrambled eggs')).override, '\u2014');

    await H.openPage(page, '/app');
    await page.locator('#results').waitFor();
    const back = H.pdfText((await H.downloadReport(page)).file);
    assert.match(itemsInReportZone(back, 'HOT LINE', known), /Scrambled Eggs/);
    assert.doesNotMatch(itemsInReportZone(back, 'COLD LINE', known), /Scrambled Eggs/);
  });

  test('a zone typed in places the item in a zone of its own; a new item can get an override', async () => {
    await H.openPage(page, '/dictionary');
    await page.locator('tr[data-item="lemonade"]').waitFor();
    await setZone(page, 'lemonade', 'Patio Bar');
    assert.equal((await row(page, 'lemonade')).effective, 'Patio Bar');

    await page.click('#add');
    await page.locator('#zone-dialog[open]').waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'zone-item');
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('#zone-dialog-error'), 'Enter the item name.');
    await page.keyboard.type('  Sparkling Cider  ');
    await page.selectOption('#zone-select', 'BEVERAGES');
    await withNotice(page, () => page.click('#zone-save'), 'now goes to BEVERAGES');
    const added = await row(page, 'sparkling cider');
    assert.equal(added.override, 'BEVERAGES');
    assert.equal(added.effective, 'BEVERAGES');

    await page.check('#overrides-only');
    assert.deepEqual((await readRows(page)).map((entry) => entry.item), ['lemonade', 'sparkling cider']);
    await page.uncheck('#overrides-only');

    await H.openPage(page, '/app');
    await H.uploadFiles(page, day.files);
    const zones = await page.$$eval('#prep-list .zone h3', (headings) => headings.map((heading) => heading.textContent));
    assert.deepEqual(zones, ['HOT LINE', 'COLD LINE', 'BAKERY/DESSERT', 'BEVERAGES', 'Patio Bar']);
    assert.match(await page.textContent('.zone[data-zone="Patio Bar"]'), /Lemonade/);
  });

  test('export downloads dictionary.json and its edited copy imports after confirmation', async () => {
    await H.openPage(page, '/dictionary');
    await page.locator('tr[data-item="lemonade"]').waitFor();
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export')]);
    assert.equal(download.suggestedFilename(), 'dictionary.json');
    const exported = JSON.parse(fs.readFileSync(await download.path(), 'utf8'));
    assert.equal(Object.keys(exported.items).length, zonesOfItems.size + 1);
    assert.equal(exported.items.lemonade.chef_override, 'Patio Bar');

    exported.items['caesar salad'].chef_override = 'BEVERAGES';
    delete exported.items['sparkling cider'];
    exported.items[MARKUP_ITEM] = { default_zone: MARKUP_ZONE, chef_override: null, last_seen: '2026-03-03' };
    const edited = path.join(scratch, 'edited dictionary.json');
    fs.writeFileSync(edited, JSON.stringify(exported));

    // Cancelling the confirmation leaves the dictionary as it was.
    let [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#import')]);
    await chooser.setFiles(edited);
    await page.locator('#import-dialog[open]').waitFor();
    assert.match(await page.textContent('#import-dialog-text'), /replaces the whole dictionary/);
    await page.click('#import-cancel');
    assert.ok(await row(page, 'sparkling cider'));

    [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#import')]);
    await chooser.setFiles(edited);
    await page.locator('#import-dialog[open]').waitFor();
    await withNotice(page, () => page.click('#import-confirm'), 'imported from');
    assert.equal(await row(page, 'sparkling cider'), undefined);
    assert.equal((await row(page, 'caesar salad')).effective, 'BEVERAGES');
    assert.equal((await readRows(page)).length, zonesOfItems.size + 1);

    // Names from the file are shown as text, never run as markup.
    const markup = await row(page, MARKUP_ITEM);
    assert.deepEqual([markup.printed, markup.effective], [MARKUP_ZONE, MARKUP_ZONE]);
    assert.equal(await page.locator('#dictionary-table img, #dictionary-table b').count(), 0);
    assert.deepEqual(page.dialogsSeen, []);
  });

  test('an import that is not a dictionary is refused with the server\'s message', async () => {
    const broken = path.join(scratch, 'broken.json');
    fs.writeFileSync(broken, '{"no items": true}');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#import')]);
    await chooser.setFiles(broken);
    await page.locator('#import-dialog[open]').waitFor();
    const [response] = await Promise.all([
      page.waitForResponse((candidate) => candidate.url().endsWith('/dictionary/import')),
      page.click('#import-confirm'),
    ]);
    assert.equal(response.status(), 400);
    const { error } = await response.json();
    assert.equal(await page.textContent('#error p'), error);
    assert.equal(await page.textContent('#error .message-more'), 'The dictionary was not changed.');
    assert.equal((await readRows(page)).length, zonesOfItems.size + 1);
  });

  test('a typed zone that differs from a zone in use only in its letters is offered as that zone', async () => {
    const cases = [
      { item: 'iced tea', typed: 'Cold line', choice: 'Use COLD LINE', saved: 'COLD LINE' },
      { item: 'salsa', typed: 'patio-bar', choice: 'Use Patio Bar', saved: 'Patio Bar' },
      { item: 'guacamole', typed: 'hot  LINE', choice: 'Keep “hot  LINE”', saved: 'hot  LINE' },
    ];
    for (const { item, typed, choice, saved } of cases) {
      await page.locator(`tr[data-item="${item}"] button`).first().click();
      await page.getByLabel('Zone', { exact: true }).selectOption('Another zone…');
      await page.getByLabel('Zone name').fill(typed);
      await page.getByRole('button', { name: 'Save override' }).click();
      const offer = page.getByRole('alert').filter({ hasText: `“${typed}” is written differently from the zone` });
      await offer.waitFor();
      const before = await (await page.request.get(`${server.base}/dictionary/items`)).json();
      assert.equal(before.items[item].chef_override, null, `${item} saved before the chef chose`);

      await withNotice(page, () => offer.getByRole('button', { name: choice }).click(), `now goes to ${saved}`);
      const after = await (await page.request.get(`${server.base}/dictionary/items`)).json();
      assert.equal(after.items[item].chef_override, saved, item);
    }
  });

  test('changes that could not be saved to disk are said plainly until a later save writes them', async () => {
    const file = path.join(server.dir, 'dictionary.json');
    fs.rmSync(file, { force: true });
    fs.mkdirSync(file); // every save fails while a folder stands in the file's place
    try {
      await H.openPage(page, '/app');
      const uploaded = await H.uploadFiles(page, day.files);
      assert.equal(uploaded.warnings.filter((warning) => warning.startsWith('Not saved to disk: ')).length, 1);
      await page.locator('#warning-list li', { hasText: 'Not saved to disk: ' }).waitFor();
      await H.openPage(page, '/dictionary');
      await page.locator('tr[data-item="lemonade"]').waitFor();

      const [answer] = await Promise.all([
        page.waitForResponse((candidate) => candidate.url().endsWith('/dictionary/update')),
        setZone(page, 'lemonade', 'BEVERAGES'),
      ]);
      const { warning } = await answer.json();
      assert.match(warning, /^Not saved to disk: /);
      const alert = page.getByRole('alert').filter({ hasText: 'not saved to disk' });
      assert.deepEqual(await alert.locator('li').allTextContents(), ['“lemonade” now goes to BEVERAGES.', warning]);
      assert.ok(await H.inView(alert));

      // It stays through further work, and gathers what else was not saved.
      await page.fill('#search', 'salmon');
      await page.fill('#search', '');
      const [resetAnswer] = await Promise.all([
        page.waitForResponse((candidate) => candidate.url().endsWith('/dictionary/update')),
        withNotice(page, () => page.click('button[aria-label="Reset override of caesar salad"]'), 'removed'),
      ]);
      const resetWarning = (await resetAnswer.json()).warning;
      assert.match(resetWarning, /^Not saved to disk: /);
      // The server's latest word on the failure stands under the changes.
      assert.deepEqual(await alert.locator('li').allTextContents(),
        ['“lemonade” now goes to BEVERAGES.', 'Override of “caesar salad” removed.', resetWarning]);

      fs.rmdirSync(file);
      await setZone(page, 'salsa', 'COLD LINE');
      assert.match(await page.textContent('#notice'), /saved to disk again/);
      await alert.waitFor({ state: 'hidden' });
      const onDisk = JSON.parse(fs.readFileSync(file, 'utf8')).items;
      assert.deepEqual([onDisk.lemonade.chef_override, onDisk['caesar salad'].chef_override, onDisk.salsa.chef_override],
        ['BEVERAGES', null, 'COLD LINE']);
    } finally {
      if (fs.existsSync(file) && fs.statSync(file).isDirectory()) fs.rmdirSync(file);
    }
  });

  test('an ended session leads back to sign-in; sign-out ends the session', async () => {
    await page.context().clearCookies();
    await Promise.all([page.waitForURL((url) => url.pathname === '/login'), page.click('#export')]);
    await page.getByRole('status').filter({ hasText: 'Your session has ended. Sign in again' }).waitFor();
    await H.signIn(page, server.base);
    await page.goto(`${server.base}/dictionary`);

    await Promise.all([page.waitForURL(`${server.base}/login`), page.click('a.signout')]);
    await page.goto(`${server.base}/dictionary`);
    assert.equal(new URL(page.url()).pathname, '/login');
    assert.deepEqual(page.dialogsSeen, []);
    assert.deepEqual(page.pageErrors, []);
  });
});
