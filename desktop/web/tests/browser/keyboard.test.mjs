import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness.stop());

const books = Array.from({ length: 11 }, (_, index) => ({
  id: `book-${index + 1}`,
  title: `Book ${index + 1}`,
  original_format: 'urls',
  file_path: `/out/book-${index + 1}.epub`,
  filename: `book-${index + 1}.epub`,
  file_size: 2048,
  created_at: 1741132800,
  last_accessed: null,
  tags: null,
  notes: null,
  is_favorite: false,
  conversion_history_id: null,
}));

function libraryStub(rows) {
  window.__stub.replies.get_ebooks_library = rows;
  window.__stub.replies.convert_urls_to_epub = () => new Promise(() => {});
  window.__stub.replies.convert_tabs_to_epub = () => new Promise(() => {});
}

// What has the keyboard focus: its class list, and whether a ring shows around it.
const focused = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    const style = getComputedStyle(element);
    return {
      className: String(element.className),
      id: element.id,
      page: element.dataset?.page ?? null,
      ring: style.outlineStyle !== 'none' && style.outlineWidth !== '0px',
    };
  });

// Presses Tab until the focused element matches `matches`; every control passed on the way shows
// a ring. Fails after `limit` presses.
async function tabTo(page, matches, limit = 80) {
  for (let presses = 0; presses < limit; presses += 1) {
    await page.keyboard.press('Tab');
    const now = await focused(page);
    assert.ok(now.ring, `no focus ring on ${now.className || now.id}`);
    if (matches(now)) return now;
  }
  assert.fail('the control was never reached with Tab');
}
const hasClass = (name) => (now) => now.className.split(/\s+/).includes(name);
const navigateTo = async (page, key) => {
  await tabTo(page, (now) => now.page === key);
  await page.keyboard.press('Enter');
};

test('the library is used with the keyboard alone: paging, the delete dialog and Escape', async () => {
  const page = await harness.openApp(libraryStub, books);
  await page.locator('.book-row').first().waitFor();
  await tabTo(page, hasClass('delete-button'));
  await page.keyboard.press('Enter');
  await page.locator('.delete-dialog').waitFor();
  assert.ok(hasClass('cancel-delete')(await focused(page)), 'the dialog does not take the keyboard');
  await page.keyboard.press('Escape');
  await page.locator('.delete-dialog').waitFor({ state: 'detached' });
  await tabTo(page, hasClass('next-page'));
  await page.keyboard.press('Enter');
  await page.locator('.page-of', { hasText: 'Page 2 of 2' }).waitFor();
  assert.equal(await page.evaluate(() => window.__stub.callsOf('delete_ebook_from_library').length), 0);
  assert.deepEqual(page.scriptErrors, []);
});

test('the URL list is filled, ticked and converted with the keyboard alone', async () => {
  const page = await harness.openApp(libraryStub, []);
  await navigateTo(page, 'urls');
  await tabTo(page, (now) => now.id === 'urls');
  await page.keyboard.type('https://www.one.example/a');
  await page.keyboard.press('Enter');
  await page.keyboard.type('https://two.example/b');
  await tabTo(page, hasClass('url-row'));
  await page.keyboard.press('Space');
  assert.equal(await page.locator('.url-row').first().getAttribute('aria-checked'), 'false');
  await page.keyboard.press('Space');
  assert.equal(await page.locator('.url-row').first().getAttribute('aria-checked'), 'true');
  const title = await tabTo(page, (now) => now.id === 'ebook-title');
  assert.equal(title.id, 'ebook-title');
  assert.equal(await page.inputValue('#ebook-title'), 'one.example Collection');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__stub.callsOf('convert_urls_to_epub').length === 1);
  assert.deepEqual((await page.evaluate(() => window.__stub.callsOf('convert_urls_to_epub')))[0].args.request.urls, [
    'https://www.one.example/a',
    'https://two.example/b',
  ]);
  assert.deepEqual(page.scriptErrors, []);
});

test('received tabs are ticked and converted from a focused row', async () => {
  const page = await harness.openApp(libraryStub, []);
  await page.evaluate(() =>
    window.__stub.deliver('tabs_received', {
      title: 'Reading',
      tabs: [
        { title: 'One', url: 'https://one.example/a', content: '<p>1</p>', images: [] },
        { title: 'Two', url: 'https://two.example/b', content: '<p>2</p>', images: [] },
      ],
    }),
  );
  await page.locator('.tab-row').first().waitFor();
  await tabTo(page, hasClass('tab-row'));
  await page.keyboard.press('Space');
  assert.equal(await page.locator('.tab-row').first().getAttribute('aria-checked'), 'false');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__stub.callsOf('convert_tabs_to_epub').length === 1);
  const [call] = await page.evaluate(() => window.__stub.callsOf('convert_tabs_to_epub'));
  assert.deepEqual(call.args.request.tabs.map((tab) => tab.title), ['Two']);
  assert.deepEqual(page.scriptErrors, []);
});

test('the PDF drop box opens the file chooser from the keyboard', async () => {
  const page = await harness.openApp(libraryStub, []);
  await navigateTo(page, 'pdf');
  await tabTo(page, hasClass('drop-box'));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__stub.dialogs.length === 1);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.__stub.dialogs.length === 2);
  assert.deepEqual(page.scriptErrors, []);
});

// Every control of the page whose box the toast overlaps; the toast's own close button aside.
const coveredControls = (page) =>
  page.evaluate(() => {
    const toast = document.querySelector('.toast').getBoundingClientRect();
    const overlaps = (box) => box.width > 0 && box.height > 0 && box.left < toast.right && box.right > toast.left && box.top < toast.bottom && box.bottom > toast.top;
    return [...document.querySelectorAll('button, input, textarea, [tabindex="0"]')]
      .filter((element) => !element.closest('.toast') && overlaps(element.getBoundingClientRect()))
      .map((element) => element.className || element.id);
  });

test('a toast covers no control, neither the pager nor the Convert button', async () => {
  const page = await harness.openApp(libraryStub, books);
  await page.locator('.book-row').first().waitFor();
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
  await page.locator('.convert-button').click();
  await page.waitForFunction(() => window.__stub.callsOf('convert_urls_to_epub').length === 1);
});
