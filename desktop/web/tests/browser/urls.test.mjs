import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { artifactsDir, startHarness } from './harness.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness.stop());

const badges = (page) => page.locator('.url-row').evaluateAll((rows) => rows.map((row) => row.querySelector('.badge')?.textContent.trim() ?? ''));
const progress = (page, event) => page.evaluate((payload) => window.__stub.deliver('url_conversion_progress', payload), event);

test('a URL list is checked and converted with progress per address', async () => {
  const page = await harness.openApp(() => {
    const stub = window.__stub;
    stub.replies.convert_urls_to_epub = () =>
      new Promise((resolve) => {
        stub.finishConversion = resolve;
      });
  });
  await page.locator('.nav-item[data-page="urls"]').click();
  await page.fill('#urls', 'https://www.news.example/a\n\nnot an address\nhttps://news.example/b\nhttps://news.example/c');

  assert.equal(await page.locator('.valid-count').textContent(), '3 valid URLs found');
  assert.equal(await page.locator('.url-heading').textContent(), 'URLs (3/4)');
  assert.equal((await page.locator('.url-text').nth(1).textContent()).trim(), 'not an address (Invalid URL format)');
  assert.equal(await page.inputValue('#ebook-title'), 'news.example Collection');

  await page.locator('.convert-button').click();
  await page.locator('.status-text', { hasText: 'Reading pages (0/3)' }).waitFor();
  const [call] = await page.evaluate(() => window.__stub.callsOf('convert_urls_to_epub'));
  assert.deepEqual(call.args, {
    request: { urls: ['https://www.news.example/a', 'https://news.example/b', 'https://news.example/c'], ebook_title: 'news.example Collection' },
  });

  const total = 3;
  await progress(page, { current: 0, total, url: 'https://www.news.example/a', status: 'processing', error: null });
  await page.locator('.badge', { hasText: 'Processing...' }).waitFor();
  await progress(page, { current: 0, total, url: 'https://www.news.example/a', status: 'success', error: null });
  await progress(page, { current: 1, total, url: 'https://news.example/b', status: 'processing', error: null });
  await page.locator('.status-text', { hasText: 'Reading pages (1/3)' }).waitFor();
  assert.deepEqual(await badges(page), ['✓ Success', '', 'Processing...', '']);
  assert.match(await page.locator('.convert-button').textContent(), /1\/3/);
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: join(artifactsDir, 'url-list-page.png') });

  await progress(page, { current: 1, total, url: 'https://news.example/b', status: 'failed', error: 'HTTP 404 Not Found' });
  await progress(page, { current: 2, total, url: 'https://news.example/c', status: 'success', error: null });
  await page.locator('.status-text', { hasText: 'Crafting your ebook...' }).waitFor();
  assert.deepEqual(await badges(page), ['✓ Success', '', '✗ Failed', '✓ Success']);
  assert.equal(await page.locator('.badge', { hasText: '✗ Failed' }).getAttribute('title'), 'HTTP 404 Not Found');

  await page.evaluate(() =>
    window.__stub.finishConversion({
      success: true,
      message: 'URLs converted with partial success: 2/3 URLs succeeded, 1 failed',
      file_path: '/home/me/Downloads/news.example Collection.epub',
      filename: 'news.example Collection.epub',
      url_results: [],
    }),
  );
  await page.locator('.outcome-success').waitFor();
  assert.match(await page.locator('.outcome-success').textContent(), /✓ news\.example Collection\.epub/);
  assert.ok(!(await page.locator('#urls').isDisabled()));
  assert.deepEqual(page.scriptErrors, []);
});

test('a received URL list replaces typed text and is answered', async () => {
  const page = await harness.openApp();
  await page.locator('.nav-item[data-page="urls"]').click();
  await page.fill('#urls', 'https://typed.example');
  await page.evaluate(() =>
    window.__stub.deliver('urls_received', { title: 'From the extension', urls: ['https://x.example/1', 'https://y.example/2'] }),
  );
  await page.waitForFunction(() => window.__stub.emitted.some((event) => event.name === 'urls_ui_ready'));
  assert.equal(await page.inputValue('#urls'), 'https://x.example/1\nhttps://y.example/2');
  assert.equal(await page.inputValue('#ebook-title'), 'From the extension');
  assert.equal(await page.locator('.url-heading').textContent(), 'URLs (2/2)');
});

// The address field's box: its rows of text, whether all of its text fits, whether it scrolls.
// (The test browser hides scroll bars, so the bar itself cannot be measured.)
const addressField = (page) =>
  page.evaluate(() => {
    const field = document.querySelector('#urls');
    const style = getComputedStyle(field);
    const inner = field.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
    const list = document.querySelector('.url-list')?.getBoundingClientRect();
    return {
      rowsShown: inner / parseFloat(style.lineHeight),
      height: field.getBoundingClientRect().height,
      allShown: field.scrollHeight <= field.clientHeight,
      overflow: style.overflowY,
      listHeight: list?.height ?? 0,
    };
  });

const addresses = (count) => Array.from({ length: count }, (_, index) => `https://site${index + 1}.example/article`).join('\n');

test('the address field grows with its lines up to a bound, then scrolls to the last address', async () => {
  const page = await harness.openApp();
  await page.locator('.nav-item[data-page="urls"]').click();
  const rowHeight = 38;
  for (const { lines, windowHeight, rows, scrolls } of [
    { lines: 1, windowHeight: 800, rows: 4, scrolls: false },
    { lines: 4, windowHeight: 800, rows: 4, scrolls: false },
    { lines: 7, windowHeight: 800, rows: 7, scrolls: false },
    { lines: 10, windowHeight: 800, rows: 10, scrolls: false },
    { lines: 20, windowHeight: 800, rows: 10, scrolls: true },
    { lines: 20, windowHeight: 600, rows: null, scrolls: true },
    { lines: 2, windowHeight: 800, rows: 4, scrolls: false },
  ]) {
    const name = `${lines} addresses in a window ${windowHeight} high`;
    await page.setViewportSize({ width: 1200, height: windowHeight });
    await page.fill('#urls', addresses(lines));
    const field = await addressField(page);
    if (rows !== null) assert.equal(Math.round(field.rowsShown * 10) / 10, rows, `${name}: rows shown`);
    assert.ok(field.height <= windowHeight * 0.3 + 0.5, `${name}: the field takes ${field.height}px`);
    assert.ok(field.listHeight >= rowHeight, `${name}: the list under the field has ${field.listHeight}px`);
    assert.equal(field.allShown, !scrolls, `${name}: all addresses shown`);
    if (!scrolls) continue;
    assert.ok(['auto', 'scroll'].includes(field.overflow), `${name}: no scroll bar (overflow ${field.overflow})`);
    await page.locator('#urls').hover();
    await page.mouse.wheel(0, 2000);
    await page.waitForFunction(() => {
      const box = document.querySelector('#urls');
      return box.scrollTop > 0 && box.scrollTop + box.clientHeight >= box.scrollHeight - 1;
    });
  }
  assert.deepEqual(page.scriptErrors, []);
});

test('in an 800×600 window a partial outcome with twelve failures leaves the list its rows; both scroll', async () => {
  const page = await harness.openApp(() => {
    window.__stub.replies.convert_urls_to_epub = ({ request }) => ({
      success: true,
      message: 'URLs converted with partial success: 8/20 URLs succeeded, 12 failed',
      file_path: '/home/me/Downloads/site1.example Collection.epub',
      filename: 'site1.example Collection.epub',
      url_results: request.urls.map((url, index) => ({ url, success: index >= 12, error_message: index < 12 ? 'HTTP 404 Not Found' : null })),
    });
  });
  await page.setViewportSize({ width: 800, height: 600 });
  await page.locator('.nav-item[data-page="urls"]').click();
  await page.fill('#urls', addresses(20));
  await page.locator('.convert-button').click();
  await page.locator('.outcome-partial').waitFor();

  const boxes = await page.evaluate(() =>
    Object.fromEntries(
      ['.url-list', '.failed-addresses', '.conversion-status', '#urls'].map((css) => {
        const element = document.querySelector(css);
        return [css, { bottom: element.getBoundingClientRect().bottom, height: element.clientHeight, scrolls: element.scrollHeight > element.clientHeight }];
      }),
    ),
  );
  const rowHeight = 38;
  const lineHeight = 16;
  assert.ok(boxes['.url-list'].height >= 2 * rowHeight, `the list has ${boxes['.url-list'].height}px`);
  assert.ok(boxes['.failed-addresses'].height >= 4 * lineHeight, `the failures have ${boxes['.failed-addresses'].height}px`);
  for (const css of ['.url-list', '.failed-addresses', '#urls']) assert.ok(boxes[css].scrolls, `${css} does not scroll`);
  assert.ok(boxes['.conversion-status'].bottom <= 600, `the outcome ends at ${boxes['.conversion-status'].bottom}px`);
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: join(artifactsDir, 'url-list-partial-800x600.png') });
  assert.deepEqual(page.scriptErrors, []);
});

test('the lines under "Addresses that failed" break at word ends; only an address too long for a line breaks anywhere', async () => {
  const cases = [
    {
      url: 'https://files.example/report.bin',
      error:
        'Not an HTML page: the server answered with the type application/octet-stream, which holds no article that could become a chapter of the book, so the address was left out and the other addresses were converted without it',
      longAddress: false,
    },
    {
      url: 'https://no-such-host.invalid/',
      error:
        'Network error: failed to look up the address of no-such-host.invalid, because the name is not known to any of the name servers that were asked, so nothing could be fetched from it at all',
      longAddress: false,
    },
    { url: `https://long.example/${'segment'.repeat(60)}`, error: 'HTTP 404 Not Found', longAddress: true },
  ];
  const page = await harness.openApp((failures) => {
    window.__stub.replies.convert_urls_to_epub = ({ request }) => ({
      success: true,
      message: `URLs converted with partial success: 1/${request.urls.length} URLs succeeded, ${failures.length} failed`,
      file_path: '/home/me/Downloads/Mixed.epub',
      filename: 'Mixed.epub',
      url_results: request.urls.map((url, index) => ({ url, success: index >= failures.length, error_message: failures[index]?.error ?? null })),
    });
  }, cases);
  await page.setViewportSize({ width: 800, height: 600 });
  await page.locator('.nav-item[data-page="urls"]').click();
  await page.fill('#urls', [...cases.map((c) => c.url), 'https://fine.example/article'].join('\n'));
  await page.locator('.convert-button').click();
  await page.locator('.outcome-partial').waitFor();

  // For each line: how many lines it takes, whether it is wider than the list, and each place where
  // a new line begins between two letters or digits that stand side by side in the text (inside a
  // word), with whether that place lies in the address.
  const laidOut = await page.evaluate(() =>
    [...document.querySelectorAll('.failed-address')].map((item) => {
      const characters = [];
      const walker = document.createTreeWalker(item, NodeFilter.SHOW_TEXT);
      let offset = 0;
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (let index = 0; index < node.data.length; index += 1) {
          const range = document.createRange();
          range.setStart(node, index);
          range.setEnd(node, index + 1);
          const box = range.getClientRects()[0];
          if (box) characters.push({ at: offset + index, text: node.data[index], top: box.top, inAddress: node.parentElement !== item });
        }
        offset += node.data.length;
      }
      const wordCharacter = /[\p{L}\p{N}]/u;
      let lines = 1;
      const insideWords = [];
      for (let index = 1; index < characters.length; index += 1) {
        const [before, after] = [characters[index - 1], characters[index]];
        if (after.top <= before.top + 1) continue;
        lines += 1;
        if (after.at === before.at + 1 && wordCharacter.test(before.text) && wordCharacter.test(after.text))
          insideWords.push({ between: before.text + after.text, inAddress: before.inAddress && after.inAddress });
      }
      return { lines, wider: item.scrollWidth > item.clientWidth, insideWords };
    }),
  );
  assert.equal(laidOut.length, cases.length);
  cases.forEach((c, index) => {
    const { lines, wider, insideWords } = laidOut[index];
    assert.ok(lines >= 2, `${c.url}: the line should wrap at this width, it takes ${lines}`);
    assert.equal(wider, false, `${c.url}: wider than the list`);
    if (c.longAddress) {
      assert.ok(insideWords.length > 0 && insideWords.every((place) => place.inAddress), `${c.url}: ${JSON.stringify(insideWords)}`);
    } else {
      assert.deepEqual(insideWords, [], `${c.url}: broken inside a word`);
    }
  });
  assert.deepEqual(page.scriptErrors, []);
});
