import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness.mjs';
import { focused, hasClass, navigateTo, tabTo } from './keyboard-helpers.mjs';
import { books, libraryStub, receiveTwoTabs } from './app-fixtures.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness.stop());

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
  await receiveTwoTabs(page);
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
