import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { holdThePagesClock, startHarness } from './harness.mjs';
import { books, libraryStub } from './app-fixtures.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness.stop());

// Every control of the page whose box the toast overlaps; the toast's own close button aside.
const coveredControls = (page) =>
  page.evaluate(() => {
    const toast = document.querySelector('.toast').getBoundingClientRect();
    const overlaps = (box) => box.width > 0 && box.height > 0 && box.left < toast.right && box.right > toast.left && box.top < toast.bottom && box.bottom > toast.top;
    return [...document.querySelectorAll('button, input, textarea, [tabindex="0"]')]
      .filter((element) => !element.closest('.toast') && overlaps(element.getBoundingClientRect()))
      .map((element) => element.className || element.id);
  });

// A toast hides itself after its few seconds, which a busy machine can spend on one page change:
// the page's clock stands still while the test looks at the toast, so only the test ends it.

test('a toast covers no control, neither the pager nor the Convert button', async () => {
  const page = await harness.openApp(libraryStub, books);
  await page.locator('.book-row').first().waitFor();
  await holdThePagesClock(page);
  // The stub knows no reveal command, so "Show in folder" fails with a toast.
  await page.locator('.book-row .reveal-button').first().click();
  await page.locator('.toast', { hasText: 'Failed to open folder' }).waitFor();
  assert.deepEqual(await coveredControls(page), []);
  await page.locator('.next-page').click();
  await page.locator('.page-of', { hasText: 'Page 2 of 2' }).waitFor();

  await page.locator('.nav-item[data-page="urls"]').click();
  await page.locator('#urls').fill('https://one.example/a');
  await page.keyboard.press('Tab');
  assert.equal(await page.locator('.toast').count(), 1);
  assert.deepEqual(await coveredControls(page), []);
  await page.clock.resume();
  await page.locator('.convert-button').click();
  await page.waitForFunction(() => window.__stub.callsOf('convert_urls_to_epub').length === 1);
});

// Where the sidebar, the page and every control of the window are drawn, the toast's own aside.
const layout = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('aside, main, main > *, button, input, textarea, [tabindex="0"]')]
      .filter((element) => !element.closest('.toast'))
      .map((element) => {
        const { x, y, width, height } = element.getBoundingClientRect();
        return `${element.tagName.toLowerCase()}.${element.className} ${x},${y} ${width}x${height}`;
      }),
  );

test('a toast moves nothing: the sidebar, the page and its controls stay where they were', async () => {
  const page = await harness.openApp(libraryStub, books);
  await page.locator('.book-row').first().waitFor();
  const before = await layout(page);
  // The toast stays until its Close button is clicked.
  await holdThePagesClock(page);
  await page.locator('.book-row .reveal-button').first().click();
  const toast = page.locator('.toast', { hasText: 'Failed to open folder' });
  await toast.waitFor();
  const box = await toast.boundingBox();
  assert.ok(box.width > 0 && box.height > 0 && box.y >= 0, 'the toast is in view');
  assert.deepEqual(await layout(page), before);
  await toast.locator('button[aria-label="Close"]').click();
  await toast.waitFor({ state: 'detached' });
  assert.deepEqual(await layout(page), before);
  assert.deepEqual(page.scriptErrors, []);
});
