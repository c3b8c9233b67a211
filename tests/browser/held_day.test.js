// What the orders page does rests on the day Zelvane holds, not on what the
// page remembers, in Chromium against the real program: the question before
// a day is replaced (a page showing no day, a window that never lost focus, a
// stale page, an upload overtaken by another), a report answered after
// another day came on screen, refused and lost uploads, and the sticky
// messages on a PC and a phone.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const H = require('./support/harness');
const { writeDay } = require('./support/order_pdf');

const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };
const TABLET = { viewport: { width: 820, height: 1180 }, hasTouch: true, isMobile: true };
const NOTHING_CHANGED = 'Nothing was changed: the day below is still loaded.';
const HELD_ELSEWHERE = 'Zelvane holds a day uploaded from another browser or before a restart: ' +
  'replace it with the 1 file you';

function heldTag(page) {
  return page.request.get('/api/status').then((answer) => answer.headers().etag || null);
}

function isUpload(request) {
  return request.url().endsWith('/upload');
}

describe('the orders page rests on the day Zelvane holds', () => {
  let server;
  let browser;
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvane-held-day-test-'));
  const tuesday = writeDay(path.join(scratch, 'tuesday'), { count: 2, date: 'Tue 03/03/2026', firstOrderNo: 58301 });
  const wednesday = writeDay(path.join(scratch, 'wednesday'), { count: 3, date: 'Wed 03/04/2026', firstOrderNo: 61001 });
  const late = writeDay(path.join(scratch, 'late'), { count: 1, date: 'Thu 03/05/2026', firstOrderNo: 62001 });
  const notPdf = path.join(scratch, 'notes.txt');
  fs.writeFileSync(notPdf, 'not a pdf\n');
  const tooLarge = path.join(scratch, 'scan.pdf');
  fs.writeFileSync(tooLarge, '');
  fs.truncateSync(tooLarge, 51 * 1048576);

  H.useServerAndBrowser(scratch, async (started, launched) => {
    server = started;
    browser = launched;
  });

  async function device(contextOptions, base = server.base) {
    const page = await H.newPage(browser, { contextOptions: Object.assign({ baseURL: base }, contextOptions) });
    await H.signIn(page, base);
    return page;
  }

  test('a page showing no day, a window that never lost focus and a stale page each ask before replacing ' +
    'another device\'s day, and never name a day that is not held', async () => {
    const pc = await device();
    const tablet = await device(TABLET);
    const phone = await device(PHONE);
    const uploads = [];
    for (const page of [pc, phone]) page.on('request', (request) => isUpload(request) && uploads.push(request));
    try {
      await H.uploadFiles(pc, tuesday);
      await H.uploadFiles(tablet, wednesday);
      const tablets = await heldTag(pc);
      uploads.length = 0;

      const cases = [
        { page: phone, how: 'chose', give: () => phone.setInputFiles('#file-input', late) },
        { page: pc, how: 'dropped', give: () => H.dropPaths(pc, late, { x: 683, y: 400 }) },
      ];
      for (const { page, how, give } of cases) {
        await give();
        const dialog = page.getByRole('dialog', { name: 'Replace the loaded day?' });
        await dialog.waitFor();
        assert.equal(await page.textContent('#replace-question'), `${HELD_ELSEWHERE} ${how}?`);
        await dialog.getByRole('button', { name: 'Cancel' }).click();
        await dialog.waitFor({ state: 'hidden' });
      }
      // The PC learnt on the way that its day is gone.
      await pc.getByRole('alert').filter({ hasText: 'This is no longer the day Zelvane holds.' }).waitFor();
      assert.deepEqual(uploads, []);
      assert.equal(await heldTag(pc), tablets);

      // The stale page asks too, and replaces the day once the chef agrees.
      await pc.setInputFiles('#file-input', late);
      await pc.getByRole('dialog', { name: 'Replace the loaded day?' }).waitFor();
      assert.equal(await pc.textContent('#replace-question'), `${HELD_ELSEWHERE} chose?`);
      const [answer] = await Promise.all([
        pc.waitForResponse((response) => isUpload(response.request())),
        pc.getByRole('button', { name: 'Replace', exact: true }).click(),
      ]);
      assert.equal(answer.status(), 200);
      assert.equal(answer.request().headers()['if-match'], tablets);
      await pc.locator('#stale').waitFor({ state: 'hidden' });
      assert.equal(await pc.textContent('#order-date'), 'Thu 03/05/2026');
    } finally {
      for (const page of [pc, tablet, phone]) await page.context().close();
    }
  });

  test('an upload overtaken by another device\'s is refused by Zelvane and asked again', async () => {
    const pc = await device();
    const tablet = await device(TABLET);
    try {
      await H.uploadFiles(pc, tuesday);
      const statuses = [];
      pc.on('response', (response) => isUpload(response.request()) && statuses.push(response.status()));
      // The tablet's upload lands while the PC's is on its way.
      await pc.route('**/upload', async (route) => {
        await H.uploadFiles(tablet, wednesday);
        await route.continue();
      }, { times: 1 });
      await H.replacingDay(pc, () => pc.setInputFiles('#file-input', late));
      const dialog = pc.getByRole('dialog', { name: 'Replace the loaded day?' });
      await dialog.waitFor();
      assert.deepEqual(statuses, [412]);
      assert.equal(await pc.textContent('#replace-question'), `${HELD_ELSEWHERE} chose?`);
      assert.equal(await pc.textContent('#order-date'), 'Tue 03/03/2026');
      assert.equal(await tablet.textContent('#order-date'), 'Wed 03/04/2026');
      await Promise.all([
        pc.waitForResponse((response) => isUpload(response.request())),
        dialog.getByRole('button', { name: 'Replace', exact: true }).click(),
      ]);
      assert.deepEqual(statuses, [412, 200]);
      await pc.locator('#dropzone[aria-busy="false"]').waitFor();
      assert.equal(await pc.textContent('#order-date'), 'Thu 03/05/2026');
    } finally {
      await pc.context().close();
      await tablet.context().close();
    }
  });

  test('a report answered after another day came on screen saves nothing and leaves that day alone', async () => {
    const cases = [
      { what: 'refused', answer: async (route) => { await route.continue(); } },
      { what: 'a PDF of the earlier day',
        early: (route) => route.fetch(),
        answer: async (route, fetched) => { await route.fulfill({ response: fetched }); } },
    ];
    for (const { what, early, answer } of cases) {
      const page = await device();
      try {
        const downloads = [];
        page.on('download', (download) => downloads.push(download.suggestedFilename()));
        await H.uploadFiles(page, tuesday);
        const routed = new Promise((resolve) => {
          page.route('**/generate', (route) => resolve(route), { times: 1 });
        });
        await page.click('#generate');
        const route = await routed;
        const fetched = early ? await early(route) : null;

        await H.uploadFiles(page, wednesday);
        assert.equal(await page.textContent('#order-date'), 'Wed 03/04/2026', what);
        await Promise.all([
          page.waitForResponse((response) => response.url().endsWith('/generate')),
          answer(route, fetched),
        ]);
        await page.locator('#generate:not([aria-busy])').waitFor();

        assert.deepEqual(downloads, [], what);
        assert.equal(await page.locator('#stale').isHidden(), true, what);
        assert.equal(await page.getByRole('button', { name: 'Download prep list (PDF)' }).isEnabled(), true);
        assert.doesNotMatch(await page.textContent('#report-message'), /saved as|not saved/);
        const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('zelvane.day')));
        assert.equal(stored.gone, null, what);
        assert.equal(stored.answer.order_date, 'Wed 03/04/2026');
      } finally {
        await page.context().close();
      }
    }
  });

  test('a refused upload says that the day below is still loaded only while Zelvane holds it', async () => {
    const own = await H.startServer();
    const page = await device({}, own.base);
    try {
      await H.uploadFiles(page, tuesday);
      const cases = [
        { restart: false, files: [notPdf], message: 'No valid orders found in uploaded files.', loaded: true },
        { restart: false, files: [tooLarge], message: 'These files are too large to upload together', loaded: true },
        { restart: true, files: [notPdf], message: 'No valid orders found in uploaded files.', loaded: false },
        { restart: false, files: [tooLarge], message: 'These files are too large to upload together', loaded: false },
      ];
      for (const { restart, files, message, loaded } of cases) {
        if (restart) await own.restart();
        await page.setInputFiles('#file-input', files);
        const dialog = page.getByRole('dialog', { name: 'Replace the loaded day?' });
        if (loaded && files[0] !== tooLarge) {
          await dialog.waitFor();
          await dialog.getByRole('button', { name: 'Replace', exact: true }).click();
        }
        const error = page.locator('#error');
        await error.getByText(message).waitFor();
        assert.equal(await error.getByText(NOTHING_CHANGED).count(), loaded ? 1 : 0, message);
        assert.equal(await page.locator('#stale').isVisible(), !loaded);
        await error.getByRole('button', { name: 'Dismiss message' }).click();
      }
      assert.match(await page.textContent('#stale'), /Zelvane no longer holds this day/);
    } finally {
      await page.context().close();
      await own.stop();
    }
  });

  test('after an upload whose answer did not arrive, the page says what Zelvane holds', async () => {
    const page = await device();
    try {
      await H.uploadFiles(page, tuesday);
      // Zelvane takes the upload (sent here as the page sent it: the browser
      // does not hand an intercepted request's files on); its answer is lost
      // on the way back.
      await page.route('**/upload', async (route) => {
        const taken = await page.request.post('/upload', {
          headers: { 'If-Match': route.request().headers()['if-match'] },
          multipart: { files: { name: '61001.pdf', mimeType: 'application/pdf', buffer: fs.readFileSync(wednesday[0]) } },
        });
        assert.equal(taken.status(), 200);
        await route.abort('connectionreset');
      }, { times: 1 });
      await H.replacingDay(page, () => page.setInputFiles('#file-input', wednesday));
      const error = page.locator('#error');
      await error.getByText('The answer to this upload did not arrive.').waitFor();
      assert.match(await error.textContent(), /Zelvane now holds another day, most likely this upload/);
      assert.equal(await error.getByText(NOTHING_CHANGED).count(), 0);
      assert.match(await page.textContent('#stale'), /This is no longer the day Zelvane holds/);
      assert.equal(await page.getByRole('button', { name: 'Download prep list (PDF)' }).isDisabled(), true);
    } finally {
      await page.context().close();
    }
  });

  test('a failure on the PC is said plainly, and a JSON error as Zelvane wrote it', async () => {
    const page = await device();
    try {
      await H.uploadFiles(page, tuesday);
      const cases = [
        { status: 500, contentType: 'text/html', body: '<html><body><h1>500 Internal Server Error</h1></body></html>',
          message: 'Zelvane could not take this upload because of a problem on the PC. Nothing was changed.' },
        { status: 503, contentType: 'application/json',
          body: JSON.stringify({ error: 'The PDF reader could not be started. Nothing was changed.' }),
          message: 'The PDF reader could not be started. Nothing was changed.' },
      ];
      for (const { status, contentType, body, message } of cases) {
        await page.route('**/upload', (route) => route.fulfill({ status, contentType, body }), { times: 1 });
        await H.replacingDay(page, () => page.setInputFiles('#file-input', wednesday));
        const error = page.locator('#error');
        await error.getByText(message, { exact: true }).waitFor();
        assert.equal(await error.locator('.message-note').textContent(), 'The day below is still loaded.');
        assert.equal(await page.textContent('#order-date'), 'Tue 03/03/2026');
        await error.getByRole('button', { name: 'Dismiss message' }).click();
      }
    } finally {
      await page.context().close();
    }
  });

  for (const [size, viewport] of [['PC', { width: 1366, height: 768 }], ['phone', PHONE.viewport]]) {
    test(`on a ${size} the sticky messages stay a strip, hide no focused control, and the stale one can be dismissed`,
      async () => {
        const page = await device(size === 'phone' ? PHONE : { viewport });
        const other = await device();
        try {
          await H.uploadFiles(page, wednesday);
          await H.uploadFiles(other, tuesday);
          // A refused upload on the page that learns its day is gone: two messages.
          await H.replacingDay(page, () => page.setInputFiles('#file-input', [notPdf]));
          await page.locator('#error').getByText('No valid orders found').waitFor();
          await page.locator('#stale').waitFor();
          const flash = page.locator('.flash');
          assert.ok((await flash.boundingBox()).height <= 0.3 * viewport.height + 1);

          await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
          await page.locator('#orders-wrap').focus();
          for (let step = 0; step < 8; step += 1) {
            await page.keyboard.press('Shift+Tab');
            const hidden = await page.evaluate(() => {
              const focused = document.activeElement;
              const area = document.querySelector('.flash');
              if (!focused || focused === document.body || area.contains(focused) ||
                  document.querySelector('.topbar').contains(focused)) return null;
              const box = focused.getBoundingClientRect();
              const covered = area.getBoundingClientRect().bottom;
              return box.top < covered - 1 || box.bottom > window.innerHeight + 1
                ? `${focused.outerHTML.slice(0, 80)} at ${box.top}-${box.bottom}, messages end at ${covered}`
                : null;
            });
            assert.equal(hidden, null, `step ${step + 1}`);
          }

          await page.locator('#stale').getByRole('button', { name: 'Dismiss message' }).click();
          await page.locator('#stale').waitFor({ state: 'hidden' });
          assert.equal(await page.getByRole('button', { name: 'Download prep list (PDF)' }).isDisabled(), true);
          assert.match(await page.textContent('#report-message'), /no longer loaded in Zelvane/);
        } finally {
          await page.context().close();
          await other.context().close();
        }
      });
  }
});
