// Serves the built pages on 127.0.0.1 and opens them in Debian's chromium with the shell stub.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const webRoot = fileURLToPath(new URL('../../', import.meta.url));
// The build passes the folder it built the pages into; by hand, the default build folder's.
const distRoot = resolve(process.env.QUIREVANE_WEB_DIST ?? join(webRoot, '..', '..', 'build', 'web-dist'));
const stubPath = fileURLToPath(new URL('./shell-stub.js', import.meta.url));
export const artifactsDir = join(webRoot, '..', '..', 'test-artifacts', 'web');

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
};

// How long a wait or an action of a test may take: the default of half a minute is short for a page
// that starts on a machine many times busier than usual.
const ACTION_BOUND_MS = 120_000;

const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function serveDist() {
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname));
    const file = join(distRoot, path === '/' ? 'index.html' : path);
    if (!file.startsWith(distRoot)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'Content-Type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

/** Starts the server and the browser; `openApp(setup, arg)` gives a page of the app. */
export async function startHarness() {
  if (!existsSync(join(distRoot, 'index.html'))) throw new Error(`${distRoot} is missing: build the front end first`);
  const server = await serveDist();
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_FLAGS });
  const origin = `http://127.0.0.1:${server.address().port}`;
  const stub = await readFile(stubPath, 'utf8');

  async function openApp(setup, arg) {
    const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, timezoneId: 'UTC' });
    context.setDefaultTimeout(ACTION_BOUND_MS);
    // Nothing leaves the machine: only the local server is reachable.
    await context.route((url) => !url.href.startsWith(origin), (route) => route.abort());
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    await page.addInitScript(stub);
    if (setup) await page.addInitScript(setup, arg);
    await page.goto(`${origin}/index.html`);
    await page.waitForSelector('nav');
    await page.locator('text=Initializing...').waitFor({ state: 'detached' });
    page.scriptErrors = errors;
    return page;
  }

  /** A page of the built front end other than the main one, with the shell stub; `scale` is its device pixel ratio. */
  async function openPage(path, { scale = 1 } = {}) {
    const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, deviceScaleFactor: scale });
    context.setDefaultTimeout(ACTION_BOUND_MS);
    await context.route((url) => !url.href.startsWith(origin), (route) => route.abort());
    const page = await context.newPage();
    await page.addInitScript(stub);
    await page.goto(`${origin}/${path}`);
    return page;
  }

  async function stop() {
    await browser.close();
    await new Promise((resolve) => server.close(resolve));
  }

  return { openApp, openPage, stop };
}

/**
 * Stops the page's clock, so that what the page shows for a few seconds (a toast, a button's
 * passing state) stays while the test looks at it however busy the machine is; `page.clock.resume()`
 * lets it run on.
 */
export async function holdThePagesClock(page) {
  await page.clock.install();
  // Jumped a little ahead, so that the pause is never asked for a time the page has passed.
  await page.clock.pauseAt(Date.now() + 10 * 60 * 1000);
}
