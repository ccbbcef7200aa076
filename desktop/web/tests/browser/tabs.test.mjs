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

const PIXEL = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const tabs = [
  { title: 'Reading <b>not bold</b>', url: 'https://www.reading.example/one', content: '<p>one</p>', images: [{ id: 'i1', url: 'https://www.reading.example/a.png', data: PIXEL, binary_data: null, content_type: 'image/png', alt: 'a', width: 1, height: 1 }] },
  { title: 'Second tab', url: 'https://reading.example/two', content: '<p>two</p>', images: [] },
  { title: 'Third tab', url: 'https://reading.example/three', content: '<p>three</p>', images: [] },
];

test('a tab hand-over is shown, answered and converted', async () => {
  const page = await harness.openApp(() => {
    const stub = window.__stub;
    stub.replies.convert_tabs_to_epub = () =>
      new Promise((resolve) => {
        stub.finishConversion = resolve;
      });
  });

  await page.evaluate((payload) => window.__stub.deliver('tabs_received', payload), { title: '', tabs });
  await page.locator('.tab-row').first().waitFor();
  await page.waitForFunction(() => window.__stub.emitted.some((event) => event.name === 'tabs_ui_ready'));

  assert.deepEqual(await page.locator('.tab-title').allTextContents(), tabs.map((tab) => tab.title));
  assert.equal(await page.locator('.tab-title b').count(), 0, 'titles are text, never markup');
  assert.equal(await page.locator('.selection-count').textContent(), '3 of 3 selected');
  assert.equal(await page.inputValue('#ebook-title'), 'reading.example Collection');
  assert.equal(await page.locator('.nav-item[aria-current="page"]').getAttribute('data-page'), 'plugin');
  const raised = await page.evaluate(() => window.__stub.callsOf('bring_window_to_front').length);
  assert.equal(raised, 1);
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: join(artifactsDir, 'tab-import-page.png') });

  await page.locator('.tab-row').nth(1).click();
  assert.equal(await page.locator('.selection-count').textContent(), '2 of 3 selected');
  await page.fill('#ebook-title', 'My Reading');
  await page.locator('.convert-button').click();

  await page.locator('.status-text', { hasText: 'Reading pages...' }).waitFor();
  assert.ok(await page.locator('.convert-button').isDisabled());
  assert.ok(await page.locator('#ebook-title').isDisabled());
  const [call] = await page.evaluate(() => window.__stub.callsOf('convert_tabs_to_epub'));
  assert.equal(call.args.request.ebook_title, 'My Reading');
  assert.deepEqual(
    call.args.request.tabs.map((tab) => tab.url),
    ['https://www.reading.example/one', 'https://reading.example/three'],
  );
  assert.equal(call.args.request.tabs[0].images[0].data, PIXEL);

  await page.evaluate(() =>
    window.__stub.finishConversion({
      success: true,
      message: 'Tabs converted successfully',
      file_path: '/home/me/Downloads/My Reading.epub',
      filename: 'My Reading.epub',
      url_results: null,
    }),
  );
  await page.locator('.outcome-success').waitFor();
  assert.match(await page.locator('.outcome-success').textContent(), /✓ My Reading\.epub/);
  assert.ok(await page.locator('text=Send to Kindle →').isVisible());

  await page.locator('text=View in Library →').click();
  await page.locator('text=No ebooks yet').waitFor();
  assert.equal(await page.locator('.nav-item[aria-current="page"]').getAttribute('data-page'), 'library');
  assert.deepEqual(page.scriptErrors, []);
});

test('a right click and the developer keys do nothing', async () => {
  const page = await harness.openApp();
  const prevented = await page.evaluate(() => {
    const results = [];
    const record = (event) => results.push(event.defaultPrevented);
    document.addEventListener('contextmenu', record);
    document.addEventListener('keydown', record);
    document.querySelector('nav').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    for (const key of ['I', 'i']) {
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true, shiftKey: true, bubbles: true, cancelable: true }));
    }
    return results;
  });
  assert.deepEqual(prevented, [true, true, true]);
});
