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

const DAY = 86400;
const books = Array.from({ length: 23 }, (_, index) => ({
  id: `book-${index + 1}`,
  title: `Book ${index + 1}`,
  original_format: 'tabs',
  file_path: `/out/book-${index + 1}.epub`,
  filename: `book-${index + 1}.epub`,
  file_size: index === 0 ? null : 1536 * (index + 1),
  created_at: 1741132800 - index * DAY,
  last_accessed: null,
  tags: null,
  notes: null,
  is_favorite: false,
  conversion_history_id: null,
}));

const rowTitles = (page) => page.locator('.book-title').allTextContents();

test('the library is paged ten books at a time, newest first', async () => {
  const page = await harness.openApp((rows) => {
    window.__stub.replies.get_ebooks_library = rows;
  }, books);

  await page.locator('.book-row').first().waitFor();
  assert.deepEqual(await rowTitles(page), books.slice(0, 10).map((book) => book.title));
  assert.equal(await page.locator('.showing').textContent(), 'Showing 1 to 10 of 23 books');
  assert.equal(await page.locator('.page-of').textContent(), 'Page 1 of 3');
  assert.equal(await page.locator('.book-row').first().locator('.book-created').textContent(), 'Mar 5, 2025');
  assert.equal(await page.locator('.book-row').first().locator('.book-size').textContent(), 'N/A');
  assert.equal(await page.locator('.book-row').nth(1).locator('.book-size').textContent(), '3.00 KB');
  assert.ok(await page.locator('.previous-page').isDisabled());
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: join(artifactsDir, 'library-page.png') });

  await page.locator('.next-page').click();
  assert.deepEqual(await rowTitles(page), books.slice(10, 20).map((book) => book.title));
  assert.equal(await page.locator('.showing').textContent(), 'Showing 11 to 20 of 23 books');

  await page.locator('.next-page').click();
  assert.deepEqual(await rowTitles(page), ['Book 21', 'Book 22', 'Book 23']);
  assert.equal(await page.locator('.showing').textContent(), 'Showing 21 to 23 of 23 books');
  assert.equal(await page.locator('.page-of').textContent(), 'Page 3 of 3');
  assert.ok(await page.locator('.next-page').isDisabled());

  await page.locator('.previous-page').click();
  assert.equal(await page.locator('.page-of').textContent(), 'Page 2 of 3');

  // The whole library is asked for, without a limit.
  const loads = await page.evaluate(() => window.__stub.callsOf('get_ebooks_library'));
  assert.ok(loads.length >= 1);
  for (const load of loads) assert.deepEqual(load.args, { limit: null });
  assert.deepEqual(page.scriptErrors, []);
});

test('deleting the only book of the last page reloads and returns to page 1', async () => {
  const page = await harness.openApp((rows) => {
    const stub = window.__stub;
    stub.books = rows.slice(0, 11);
    stub.replies.get_ebooks_library = () => stub.books;
    stub.replies.delete_ebook_from_library = ({ ebookId }) => {
      stub.books = stub.books.filter((book) => book.id !== ebookId);
      return 'Ebook deleted from library successfully';
    };
  }, books);

  await page.locator('.book-row').first().waitFor();
  await page.locator('.next-page').click();
  assert.equal(await page.locator('.showing').textContent(), 'Showing 11 to 11 of 11 books');

  await page.locator('.delete-button').click();
  assert.equal((await page.locator('.delete-title').textContent()).trim(), 'Book 11');
  assert.equal(
    (await page.locator('.delete-question').textContent()).trim(),
    'Remove from the library? The book file stays on disk.',
  );
  await page.locator('.confirm-delete').click();
  await page.locator('.delete-dialog').waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.querySelector('.showing')?.textContent === 'Showing 1 to 10 of 10 books');
  assert.equal(await page.locator('.page-of').textContent(), 'Page 1 of 1');
  assert.deepEqual(await page.evaluate(() => window.__stub.callsOf('delete_ebook_from_library').map((call) => call.args)), [
    { ebookId: 'book-11', deleteFile: false },
  ]);
});
