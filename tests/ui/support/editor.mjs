// SPDX-License-Identifier: AGPL-3.0-or-later
// Opens the real page from ui/ against the mock plug-in.
import { existsSync, readFileSync, mkdirSync } from 'node:fs';
import { homedir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { before, after } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { serveFolder } from './server.mjs';
import { defaultsJson, protocolModule } from './parameters.mjs';
import { installMockJuce, mockAddress, MockHandle } from './mock-juce.mjs';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const uiRoot = path.join(repoRoot, 'ui');
export const screenshotDir = path.join(repoRoot, 'build', 'ui-screenshots');

// The build copies JUCE's front-end module into ui/juce; before a build, take
// it from the JUCE tree the build would use.
function juceModuleFolder() {
  const copied = path.join(uiRoot, 'juce');
  if (existsSync(path.join(copied, 'index.js'))) return copied;
  const version = readFileSync(path.join(repoRoot, 'cmake', 'juce-version.txt'), 'utf8').trim();
  const cache = process.env.TOLVANE_CACHE ?? path.join(homedir(), '.cache', 'tolvane');
  return path.join(cache, `juce-${version}`, 'modules', 'juce_gui_extra', 'native', 'javascript');
}

export async function startServer({ defaults = defaultsJson() } = {}) {
  const juce = juceModuleFolder();
  const script = (name) => ({ body: readFileSync(path.join(juce, name)), type: 'text/javascript' });
  const routes = {
    '/juce/index.js': script('index.js'),
    '/juce/check_native_interop.js': script('check_native_interop.js'),
    // The build writes it from the plug-in's protocol table, and the plug-in serves it so.
    '/protocol.js': { body: protocolModule(), type: 'text/javascript' },
  };
  if (defaults !== null) routes['/defaults.json'] = { body: defaults, type: 'application/json' };
  return serveFolder(uiRoot, routes);
}

// A test file's pages are reused: opening a fresh context costs more than the
// page itself. Only pages with a controlled clock get a context of their own.
const idlePages = new WeakMap();

// options: width, height, clock (install a controlled clock first), initScript (a function run
// in the page before its own scripts), waitForReady (false when the test holds start-up back),
// and the mock's options (values, uiState, answers, manual).
export async function openEditor(browser, server, options = {}) {
  const { width = 960, height = 600, clock = false, initScript, waitForReady = true, ...mockOptions } = options;
  const freshPage = clock || initScript !== undefined;
  let page = freshPage ? undefined : idlePages.get(browser);
  let mock;
  if (page) {
    idlePages.delete(browser);
    await page.setViewportSize({ width, height });
    mock = new MockHandle(page);
  } else {
    const context = await browser.newContext({ viewport: { width, height } });
    page = await context.newPage();
    if (clock) await page.clock.install();
    if (initScript) await page.addInitScript(initScript);
    mock = await installMockJuce(page);
  }
  const errors = [];
  const onError = (error) => errors.push(error);
  page.on('pageerror', onError);
  await page.goto(mockAddress(server.url, mockOptions));
  if (waitForReady) {
    await page.waitForFunction(() => window.__tolvaneMock.ready, null, { polling: 20 });
    await page.evaluate(() => document.fonts.ready);
  }
  // The installed clock still runs with real time; from here only the test moves it.
  if (clock) await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);

  async function close() {
    page.off('pageerror', onError);
    if (freshPage || idlePages.has(browser)) {
      await page.context().close();
      return;
    }
    await page.mouse.up();
    await page.goto('about:blank');
    idlePages.set(browser, page);
  }
  return { page, mock, errors, close };
}

export async function saveScreenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  await page.screenshot({ path: path.join(screenshotDir, `${name}.png`) });
}

// A status event as the plug-in sends it when nothing is going on.
export function idleStatus(fields = {}) {
  return { ls: 0, lp: 0, ln: 0, lv: -18, pi: 1, ...fields };
}

// One browser and one server for a whole test file, started before its first test and closed
// after its last. open() opens the editor page on them; the fields serve tests that need more.
export function useEditorSuite() {
  const suite = {
    browser: null,
    server: null,
    open: (options) => openEditor(suite.browser, suite.server, options),
  };
  before(async () => {
    suite.browser = await launchBrowser();
    suite.server = await startServer();
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
  });
  return suite;
}
