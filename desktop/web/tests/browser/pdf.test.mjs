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

const deliver = (page, name, payload) => page.evaluate(([event, data]) => window.__stub.deliver(event, data), [name, payload]);

test('a PDF is chosen, counted and converted with its stages and formula progress', async () => {
  const page = await harness.openApp(() => {
    const stub = window.__stub;
    stub.dialogReply = '/home/reader/Papers/Field Notes.PDF';
    stub.files['/home/reader/Papers/Field Notes.PDF'] = 3 * 1024 * 1024 + 512 * 1024;
    stub.replies.get_pdf_page_count = 42;
    stub.replies.convert_pdf_to_epub = () =>
      new Promise((resolve) => {
        stub.finishConversion = resolve;
      });
  });
  await page.locator('.nav-item[data-page="pdf"]').click();
  await page.locator('.drop-box', { hasText: 'Supports PDF files up to 250MB' }).click();
  await page.locator('.file-details', { hasText: '• 42 pages' }).waitFor();
  assert.equal((await page.locator('.file-details').textContent()).trim(), '3.5 MB • 42 pages');
  assert.equal(await page.locator('.file-name').textContent(), 'Field Notes.PDF');
  assert.equal(await page.inputValue('#pdf-ebook-title'), 'Field Notes');
  assert.deepEqual(await page.evaluate(() => window.__stub.dialogs), [{ multiple: false, filters: [{ name: 'PDF', extensions: ['pdf'] }] }]);

  await page.fill('#pdf-ebook-author', 'A. Writer');
  await page.locator('.formula-option').click();
  await page.locator('.convert-button').click();
  await page.locator('.status-text', { hasText: 'Preparing...' }).waitFor();
  const [call] = await page.evaluate(() => window.__stub.callsOf('convert_pdf_to_epub'));
  assert.equal(
    JSON.stringify(call.args),
    '{"request":{"pdf_path":"/home/reader/Papers/Field Notes.PDF","ebook_title":"Field Notes","ebook_author":"A. Writer",' +
      '"start_page":1,"end_page":42,"render_formulas":true}}',
  );

  await deliver(page, 'pdf_conversion_stage', 'uploading');
  await page.locator('.status-text', { hasText: 'Uploading PDF...' }).waitFor();
  await deliver(page, 'pdf_conversion_stage', 'reading');
  await page.locator('.status-text', { hasText: 'Reading PDF...' }).waitFor();
  await deliver(page, 'formula-progress', { state: 'start', current: 0, total: 12 });
  await deliver(page, 'formula-progress', JSON.stringify({ state: 'update', current: 5, total: 12 }));
  await page.locator('.status-text', { hasText: 'Converting formulas...' }).waitFor();
  await page.locator('.progress-count', { hasText: '5 / 12' }).waitFor();
  assert.equal(await page.locator('.processing-badge').textContent(), 'Processing');
  assert.ok(await page.locator('#pdf-ebook-title').isDisabled());
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: join(artifactsDir, 'pdf-page.png') });

  await deliver(page, 'formula-progress', { state: 'done', current: 12, total: 12 });
  await page.locator('.status-text', { hasText: 'Crafting ebook...' }).waitFor();
  await page.evaluate(() =>
    window.__stub.finishConversion({
      success: true,
      message: 'PDF converted successfully',
      file_path: '/home/reader/Downloads/Field Notes.epub',
      filename: 'Field Notes.epub',
      url_results: [],
    }),
  );
  await page.locator('.outcome-success').waitFor();
  assert.match(await page.locator('.outcome-success').textContent(), /✓ Field Notes\.epub/);
  assert.equal(await page.locator('.progress-done').textContent(), 'Formula rendering complete');
  assert.equal(await page.locator('.progress-left-as-text').count(), 0, 'every formula became a picture');
  assert.equal(await page.locator('.processing-badge').count(), 0);
  await page.screenshot({ path: join(artifactsDir, 'pdf-page-done.png') });

  await page.locator('button', { hasText: 'View in Library →' }).click();
  assert.equal(await page.locator('.nav-item[aria-current="page"]').getAttribute('data-page'), 'library');
  assert.deepEqual(page.scriptErrors, []);
});

test('a file above 250 MB is refused with a toast', async () => {
  const page = await harness.openApp(() => {
    window.__stub.dialogReply = '/home/reader/huge.pdf';
    window.__stub.files['/home/reader/huge.pdf'] = 262144001;
  });
  await page.locator('.nav-item[data-page="pdf"]').click();
  await page.locator('.drop-box').click();
  await page.locator('.toast-error', { hasText: 'File is too large (max 250MB)' }).waitFor();
  assert.equal(await page.locator('.file-card').count(), 0);
  assert.deepEqual(await page.evaluate(() => window.__stub.callsOf('get_pdf_page_count')), []);
});

test('formulas the renderer left as text are counted under the formula progress', async () => {
  const page = await harness.openApp(() => {
    const stub = window.__stub;
    stub.dialogReply = '/home/reader/paper.pdf';
    stub.files['/home/reader/paper.pdf'] = 1024;
    stub.replies.get_pdf_page_count = 3;
    stub.replies.convert_pdf_to_epub = () =>
      new Promise((resolve) => {
        stub.finishConversion = resolve;
      });
  });
  await page.locator('.nav-item[data-page="pdf"]').click();
  await page.locator('.drop-box').click();
  await page.locator('.file-details', { hasText: '• 3 pages' }).waitFor();
  await page.locator('.formula-option').click();
  await page.locator('.convert-button').click();
  await page.waitForFunction(() => typeof window.__stub.finishConversion === 'function');
  await deliver(page, 'formula-progress', { state: 'done', current: 12, total: 12 });
  await page.evaluate(() =>
    window.__stub.finishConversion({
      success: true,
      message: 'PDF converted; 2 of 12 formulas were left as text',
      file_path: '/home/reader/Downloads/paper.epub',
      filename: 'paper.epub',
      url_results: null,
    }),
  );
  await page.locator('.outcome-success').waitFor();
  assert.equal(await page.locator('.progress-left-as-text').textContent(), 'PDF converted; 2 of 12 formulas were left as text');
  assert.deepEqual(page.scriptErrors, []);
});
