// Starts the built Zelvane from a copy in a temporary folder, launches Debian's
// Chromium through playwright-core, and offers the steps the page tests share:
// sign-in, uploads, drops of real files and folders, accessibility checks.
'use strict';

const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { before, after } = require('node:test');
const { chromium } = require('playwright-core');

const PIN = '4826';
const SOURCE_DIR = path.resolve(__dirname, '..', '..', '..');
const BUILD_DIR = path.resolve(process.env.ZELVANE_BUILD_DIR || path.join(SOURCE_DIR, 'build'));
const FIXTURES_DIR = path.join(SOURCE_DIR, 'tests', 'fixtures', 'orders');
const AXE_SCRIPT = require.resolve('axe-core/axe.min.js');
const SERIOUS = new Set(['moderate', 'serious', 'critical']);
const START_TIMEOUT_MS = 20000;
// Generous: on a busy two-core machine a page load can take several seconds.
const ACTION_TIMEOUT_MS = 30000;
const BANNER_PATTERN = /^ {2}Server: http:\/\/127\.0\.0\.1:(\d+)\s*$/m;
const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function answersStatus(base) {
  try {
    const response = await fetch(`${base}/api/status`);
    return response.ok;
  } catch (ignored) {
    return false;
  }
}

// Starts the zelvane copied into `dir` and resolves, once the server
// answers, with its address, the process and a promise of its end.
async function launch(dir, configuredPort) {
  const child = spawn(path.join(dir, 'zelvane'), [], {
    cwd: dir,
    env: Object.assign({}, process.env, { BROWSER: '/bin/true' }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => { stdout += chunk; });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.once('exit', resolve));

  const deadline = Date.now() + START_TIMEOUT_MS;
  let base = null;
  while (base === null) {
    if (child.exitCode !== null) {
      throw new Error(`zelvane exited with ${child.exitCode}\n${stdout}\n${stderr}`);
    }
    if (Date.now() > deadline) {
      child.kill('SIGKILL');
      throw new Error(`zelvane did not start within ${START_TIMEOUT_MS} ms\n${stdout}\n${stderr}`);
    }
    const banner = BANNER_PATTERN.exec(stdout);
    const candidate = `http://127.0.0.1:${banner ? banner[1] : configuredPort}`;
    if (await answersStatus(candidate)) base = candidate;
    else await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return { child, base, exited };
}

async function end(running) {
  if (running.child.exitCode === null) {
    running.child.kill('SIGTERM');
    const timer = setTimeout(() => running.child.kill('SIGKILL'), 3000);
    await running.exited;
    clearTimeout(timer);
  }
}

// Copies zelvane, templates/ and static/ beside a fresh config.json and
// starts it; resolves once the server answers. BROWSER=/bin/true keeps it
// from opening a real browser window. restart() ends the program and starts
// it again at the same address, with the same signing key.
async function startServer() {
  const executable = path.join(BUILD_DIR, 'zelvane');
  assert.ok(fs.existsSync(executable), `no built executable at ${executable}; build the project first`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvane-browser-'));
  fs.copyFileSync(executable, path.join(dir, 'zelvane'));
  fs.chmodSync(path.join(dir, 'zelvane'), 0o755);
  for (const folder of ['templates', 'static']) {
    fs.cpSync(path.join(BUILD_DIR, folder), path.join(dir, folder), { recursive: true });
  }
  const configuredPort = await freePort();
  fs.writeFileSync(path.join(dir, 'config.json'), JSON.stringify({
    pin: PIN,
    secret_key: crypto.randomBytes(32).toString('hex'),
    port: configuredPort,
  }));

  let running = await launch(dir, configuredPort);
  return {
    base: running.base,
    dir,
    async restart() {
      await end(running);
      running = await launch(dir, configuredPort);
      assert.equal(running.base, this.base, 'the restarted program serves at another address');
    },
    async stop() {
      await end(running);
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
}

// The suite's server and browser: started before its first test and handed
// to `started` (which keeps them and may prepare more), ended after its last
// test, when the suite's `scratch` folder is removed too.
function useServerAndBrowser(scratch, started) {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    await started(server, browser);
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
    fs.rmSync(scratch, { recursive: true, force: true });
  });
}

// A page in a fresh context (or a further tab of `options.context`); every
// dialog is dismissed and recorded, so a test can check that none (an alert
// from markup) or only the expected one (leaving mid-upload) appeared.
async function newPage(browser, options = {}) {
  const context = options.context || await browser.newContext(Object.assign(
    { acceptDownloads: true, viewport: { width: 1366, height: 768 } }, options.contextOptions));
  const page = await context.newPage();
  page.setDefaultTimeout(ACTION_TIMEOUT_MS);
  page.dialogsSeen = [];
  page.on('dialog', async (dialog) => {
    page.dialogsSeen.push(`${dialog.type()}: ${dialog.message()}`);
    await dialog.dismiss();
  });
  page.pageErrors = [];
  page.on('pageerror', (error) => page.pageErrors.push(error.message));
  // Playwright intercepts file choosers only from its first 'filechooser'
  // listener on, and turns that on without waiting: a key press sent right
  // after waitForEvent('filechooser') could open the chooser before it.
  // Intercepted from the start, every later waitForEvent sees its chooser.
  page.on('filechooser', () => {});
  return page;
}

async function signIn(page, base) {
  await page.goto(`${base}/login`);
  await page.fill('#pin', PIN);
  await Promise.all([page.waitForURL(`${base}/app`), page.press('#pin', 'Enter')]);
}

// Follows a link of the page's navigation and waits until the new document
// has loaded, so its scripts (deferred, run before the load event) are in
// place before the test acts on it.
async function openPage(page, pathname) {
  await Promise.all([page.waitForEvent('load'), page.click(`nav a[href="${pathname}"]`)]);
  assert.equal(new URL(page.url()).pathname, pathname);
}

function fixtureSet(name) {
  const dir = path.join(FIXTURES_DIR, name);
  const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'manifest.json'), 'utf8'));
  const expected = JSON.parse(fs.readFileSync(path.join(dir, 'expected.json'), 'utf8'));
  return {
    files: manifest.files.map((entry) => path.join(dir, entry.file)),
    answer: expected.body,
  };
}

// Runs `action`, which hands the page files to upload, and agrees to replace
// the day Zelvane holds when the page asks (it does whenever Zelvane holds a
// day); resolves once the upload is sent.
async function replacingDay(page, action) {
  const dialog = page.locator('#replace-dialog');
  const sent = page.waitForRequest((request) => request.url().endsWith('/upload'));
  const asked = dialog.waitFor({ state: 'visible' }).then(() => true);
  sent.catch(() => {});
  asked.catch(() => {});
  await action();
  const askedFirst = await Promise.race([sent.then(() => false), asked]);
  if (askedFirst) {
    await Promise.all([sent, dialog.getByRole('button', { name: 'Replace', exact: true }).click()]);
  }
}

// The chef switches to another tab and back, as a real focus change: the
// page is blurred, then focused again (the browser's own events; Playwright's
// focus emulation, which keeps every page focused, is turned off for it).
async function switchAwayAndBack(page, whileAway) {
  const other = await page.context().newPage();
  const sessions = [];
  try {
    for (const tab of [page, other]) {
      const session = await page.context().newCDPSession(tab);
      sessions.push(session);
      await session.send('Emulation.setFocusEmulationEnabled', { enabled: false });
    }
    await other.bringToFront();
    await page.waitForFunction(() => !document.hasFocus());
    await whileAway();
    await page.bringToFront();
    await page.waitForFunction(() => document.hasFocus());
  } finally {
    for (const session of sessions) await session.detach().catch(() => {});
    await other.close();
  }
}

// Uploads through the hidden file input and returns the server's JSON answer.
async function uploadFiles(page, files) {
  const [response] = await Promise.all([
    page.waitForResponse((candidate) => candidate.url().endsWith('/upload')),
    replacingDay(page, () => page.setInputFiles('#file-input', files)),
  ]);
  await page.locator('#dropzone[aria-busy="false"]').waitFor();
  return response.json();
}

// Clicks the report button and returns the download's name and bytes.
async function downloadReport(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#generate')]);
  const file = await download.path();
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(file), file };
}

// Drops files or folders from disk onto the page at (x, y) through the
// browser's own drag and drop, as a file manager does: folders arrive as
// directory entries, unlike a DataTransfer built in the page.
async function dropPaths(page, paths, { x, y }) {
  const session = await page.context().newCDPSession(page);
  try {
    const data = { items: [], files: paths, dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await session.send('Input.dispatchDragEvent', { type, x, y, data });
    }
  } finally {
    await session.detach();
  }
}

// Drops, agrees to replace the day shown, and returns the /upload answer.
async function dropAndUpload(page, paths, point) {
  const [response] = await Promise.all([
    page.waitForResponse((candidate) => candidate.url().endsWith('/upload')),
    replacingDay(page, () => dropPaths(page, paths, point)),
  ]);
  await page.locator('#dropzone[aria-busy="false"]').waitFor();
  return response;
}

// Whether the whole element lies inside the window as it is scrolled now.
async function inView(locator) {
  const box = await locator.boundingBox();
  const viewport = locator.page().viewportSize();
  return box !== null && box.y >= 0 && box.x >= 0 &&
    box.y + box.height <= viewport.height && box.x + box.width <= viewport.width;
}

// axe-core's moderate, serious and critical findings on the page as it is now, one
// line each: rule, impact and the first offending elements.
async function seriousViolations(page) {
  if (!await page.evaluate(() => typeof window.axe === 'object')) {
    await page.addScriptTag({ path: AXE_SCRIPT });
  }
  const violations = await page.evaluate(async () => (await window.axe.run(document)).violations
    .map((violation) => ({
      id: violation.id,
      impact: violation.impact,
      targets: violation.nodes.slice(0, 3).map((node) => node.target.join(' ')),
      summary: violation.nodes.length > 0 ? violation.nodes[0].failureSummary : '',
    })));
  return violations.filter((violation) => SERIOUS.has(violation.impact))
    .map(({ id, impact, targets, summary }) => `${id} (${impact}) at ${targets.join(', ')}: ${summary}`);
}

function pdfText(file) {
  return execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
}

// The item keys the dictionary holds after an upload with a fresh dictionary.
function itemZones(prepData) {
  const zones = new Map();
  for (const [zone, categories] of Object.entries(prepData)) {
    for (const category of Object.values(categories)) {
      for (const item of category.items) zones.set(item.name.trim().toLowerCase(), zone);
    }
  }
  return zones;
}

module.exports = {
  PIN,
  startServer,
  launchBrowser,
  useServerAndBrowser,
  newPage,
  signIn,
  openPage,
  fixtureSet,
  replacingDay,
  switchAwayAndBack,
  uploadFiles,
  dropPaths,
  dropAndUpload,
  inView,
  seriousViolations,
  downloadReport,
  pdfText,
  itemZones,
};
