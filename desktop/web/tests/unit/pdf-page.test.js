import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import PdfPage from '../../src/pages/PdfPage.vue';
import { conversionRefusal, fileNameOfPath, pdfRequest, sizeText, titleFromFileName } from '../../src/pdf/pdf-form.js';
import { leftAsTextNote, progressPercent, readFormulaProgress, stageLabel, stageOfProgressState } from '../../src/pdf/pdf-progress.js';
import { installFakeShell } from './fake-shell.js';
import { deferred, isLocked, mountPage, pageServices } from './page-services.js';

describe('PDF form values', () => {
  it.each([
    [0, '0 Bytes'],
    [1, '1 Bytes'],
    [1023, '1023 Bytes'],
    [1536, '1.5 KB'],
    [1048576, '1 MB'],
    [1234567, '1.18 MB'],
    [262144000, '250 MB'],
    [5 * 1024 ** 3, '5 GB'],
    [3 * 1024 ** 4, '3072 GB'],
  ])('size %i reads %j', (size, text) => {
    expect(sizeText(size)).toBe(text);
  });

  it.each([
    ['C:\\Docs\\Report.PDF', 'Report.PDF', 'Report'],
    ['/home/me/papers/a.b.pdf', 'a.b.pdf', 'a.b'],
    ['/home/me/mixed\\name.Pdf', 'name.Pdf', 'name'],
    ['/home/me/notes.pdf.txt', 'notes.pdf.txt', 'notes.pdf.txt'],
    ['/home/me/dir/', 'unknown.pdf', 'unknown'],
  ])('path %j gives the name %j and the title %j', (path, name, title) => {
    expect(fileNameOfPath(path)).toBe(name);
    expect(titleFromFileName(name)).toBe(title);
  });

  const form = { file: { name: 'a.pdf', size: 1 }, path: '/a.pdf', title: 'A', startPage: 1, endPage: 5, pageCount: 5 };
  it.each([
    [{}, null],
    [{ file: null }, 'Please select a PDF file and provide an ebook title'],
    [{ path: null }, 'Please select a PDF file and provide an ebook title'],
    [{ title: '   ' }, 'Please select a PDF file and provide an ebook title'],
    [{ pageCount: 0, endPage: 0 }, 'Start page must be between 1 and 0'],
    [{ startPage: 0 }, 'Start page must be between 1 and 5'],
    [{ endPage: 6 }, 'End page must be between 1 and 5'],
    [{ startPage: 3, endPage: 2 }, 'End page must be between 3 and 5'],
    [{ pageCount: 0, endPage: 0, countError: 'not a PDF' }, 'The page count of this PDF could not be read: not a PDF'],
  ])('the form %j is refused with %j', (change, refusal) => {
    expect(conversionRefusal({ ...form, ...change })).toBe(refusal);
  });

  it('the request leaves out an empty author and never carries formulas', () => {
    const base = { path: '/p.pdf', title: ' T ', startPage: 1, endPage: 120, renderFormulas: true };
    expect(JSON.stringify(pdfRequest({ ...base, author: '' }))).toBe(
      '{"pdf_path":"/p.pdf","ebook_title":" T ","start_page":1,"end_page":120,"render_formulas":true}',
    );
    expect(JSON.stringify(pdfRequest({ ...base, author: 'Ann' }))).toBe(
      '{"pdf_path":"/p.pdf","ebook_title":" T ","ebook_author":"Ann","start_page":1,"end_page":120,"render_formulas":true}',
    );
  });
});

describe('PDF progress values', () => {
  it.each([
    [false, 'reading', ''],
    [true, '', 'Preparing...'],
    [true, 'uploading', 'Uploading PDF...'],
    [true, 'reading', 'Reading PDF...'],
    [true, 'converting_formulas', 'Converting formulas...'],
    [true, 'building', 'Crafting ebook...'],
    [true, 'something new', 'Preparing...'],
  ])('converting=%s at stage %j reads %j', (converting, stage, label) => {
    expect(stageLabel(converting, stage)).toBe(label);
  });

  it.each([
    [{ current: 3, total: 0 }, 0],
    [{ current: 3 }, 0],
    [{ current: 1, total: 3 }, 33],
    [{ current: 2, total: 3 }, 67],
    [{ current: 9, total: 4 }, 100],
  ])('progress %j is %i percent', (progress, percent) => {
    expect(progressPercent(progress)).toBe(percent);
  });

  it.each([
    [{ state: 'update', current: 2, total: 5 }, { state: 'update', current: 2, total: 5, error: null }],
    ['{"state":"start","total":4}', { state: 'start', current: 0, total: 4, error: null }],
    [{ state: 'failed', error: 'x^' }, { state: 'failed', current: 0, total: 0, error: 'x^' }],
    [{ state: 'failed', error: { latex: '\\frac' } }, { state: 'failed', current: 0, total: 0, error: '{"latex":"\\\\frac"}' }],
    [{ state: 'failed', error: 7 }, { state: 'failed', current: 0, total: 0, error: '7' }],
    [{ state: 'failed', error: false }, { state: 'failed', current: 0, total: 0, error: null }],
    [{ state: 'failed', error: 0 }, { state: 'failed', current: 0, total: 0, error: null }],
    ['not json', null],
    ['"done"', null],
    ['42', null],
    [{ current: 1, total: 2 }, null],
    [null, null],
  ])('payload %j reads as %j', (payload, progress) => {
    expect(readFormulaProgress(payload)).toEqual(progress);
  });

  it.each([
    ['start', 'converting_formulas'],
    ['update', 'converting_formulas'],
    ['done', 'building'],
    ['failed', null],
    ['idle', null],
  ])('progress state %j moves the stage to %j', (state, stage) => {
    expect(stageOfProgressState(state)).toBe(stage);
  });
});

let shell;
let services;
let consoleError;

beforeEach(() => {
  shell = installFakeShell();
  services = pageServices();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => consoleError.mockRestore());

const titleField = (wrapper) => wrapper.find('#pdf-ebook-title');
const authorField = (wrapper) => wrapper.find('#pdf-ebook-author');
const convertButton = (wrapper) => wrapper.find('.convert-button');
const statusText = (wrapper) => wrapper.find('.status-text').text();
const toasts = () => services.showStatus.mock.calls;

async function mountWithFile(path = '/home/me/Report.pdf', { size = 1536, pages = 120 } = {}) {
  shell.addFile(path, size);
  shell.answerDialogs(path);
  shell.reply('get_pdf_page_count', pages);
  const wrapper = mountPage(PdfPage, services);
  await flushPromises();
  await wrapper.find('.drop-box').trigger('click');
  await flushPromises();
  return wrapper;
}

describe('PdfPage: choosing a file', () => {
  it.each([
    [262144000, true],
    [262144001, false],
  ])('a file of %i bytes is accepted: %s', async (size, accepted) => {
    const wrapper = await mountWithFile('/big.pdf', { size });
    expect(shell.dialogs).toEqual([{ multiple: false, filters: [{ name: 'PDF', extensions: ['pdf'] }] }]);
    expect(wrapper.find('.file-card').exists()).toBe(accepted);
    expect(toasts()).toEqual(accepted ? [] : [['File is too large (max 250MB)', 'error']]);
    expect(shell.callsOf('get_pdf_page_count')).toHaveLength(accepted ? 1 : 0);
  });

  it('shows the picked file with its size and page count and proposes its title', async () => {
    const wrapper = await mountWithFile('C:\\Docs\\Report.PDF', { size: 1536, pages: 1 });
    expect(shell.callsOf('get_pdf_page_count')[0].args).toEqual({ pdfPath: 'C:\\Docs\\Report.PDF' });
    expect(wrapper.find('.selected-count').text()).toBe('1 PDF file selected');
    expect(wrapper.find('.file-name').text()).toBe('Report.PDF');
    expect(wrapper.find('.file-details').text()).toBe('1.5 KB • 1 pages');
    expect(titleField(wrapper).element.value).toBe('Report');
    expect(wrapper.find('.drop-box').exists()).toBe(false);
  });

  it('keeps a title typed before the file is picked', async () => {
    shell.addFile('/Report.pdf', 10);
    shell.answerDialogs('/Report.pdf');
    shell.reply('get_pdf_page_count', 3);
    const wrapper = mountPage(PdfPage, services);
    await titleField(wrapper).setValue('My own');
    await wrapper.find('.drop-box').trigger('click');
    await flushPromises();
    expect(titleField(wrapper).element.value).toBe('My own');
  });

  it('shows "Counting pages..." while counting', async () => {
    const count = deferred();
    shell.addFile('/a.pdf', 2048);
    shell.answerDialogs('/a.pdf');
    shell.reply('get_pdf_page_count', () => count.promise);
    const wrapper = mountPage(PdfPage, services);
    await wrapper.find('.drop-box').trigger('click');
    await flushPromises();
    expect(wrapper.find('.file-details').text()).toBe('2 KB • Counting pages...');
    count.resolve(7);
    await flushPromises();
    expect(wrapper.find('.file-details').text()).toBe('2 KB • 7 pages');
  });

  it('a cancelled dialog picks nothing', async () => {
    const wrapper = mountPage(PdfPage, services);
    await wrapper.find('.drop-box').trigger('click');
    await flushPromises();
    expect(wrapper.find('.drop-box').exists()).toBe(true);
    expect(toasts()).toEqual([]);
  });

  it('a failed metadata call is reported as a failed dialog', async () => {
    shell.answerDialogs('/gone.pdf');
    const wrapper = mountPage(PdfPage, services);
    await wrapper.find('.drop-box').trigger('click');
    await flushPromises();
    expect(consoleError).toHaveBeenCalledWith('Failed to open file dialog:', expect.stringContaining('/gone.pdf'));
    expect(toasts()).toEqual([['Failed to open file dialog', 'error']]);
    expect(wrapper.find('.drop-box').exists()).toBe(true);
  });

  it('a failed count is shown with its reason, and Convert then says the count could not be read', async () => {
    shell.addFile('/broken.pdf', 100);
    shell.answerDialogs('/broken.pdf');
    shell.fail('get_pdf_page_count', 'Failed to open PDF: not a PDF');
    const wrapper = mountPage(PdfPage, services);
    await wrapper.find('.drop-box').trigger('click');
    await flushPromises();
    expect(consoleError).toHaveBeenCalledWith('Failed to count PDF pages:', expect.any(Error));
    expect(toasts()).toEqual([['Failed to count PDF pages', 'error']]);
    expect(wrapper.find('.file-details').text()).toBe(
      '100 Bytes • The page count of this PDF could not be read: Failed to open PDF: not a PDF',
    );
    await convertButton(wrapper).trigger('click');
    expect(toasts()[1]).toEqual(['The page count of this PDF could not be read: Failed to open PDF: not a PDF', 'error']);
    expect(shell.callsOf('convert_pdf_to_epub')).toHaveLength(0);
  });

  it('Clear File forgets the file, its title and its outcome but keeps author and option', async () => {
    shell.reply('convert_pdf_to_epub', { success: false, message: 'No pages', file_path: null, filename: null, url_results: [] });
    const wrapper = await mountWithFile();
    await authorField(wrapper).setValue('Ann');
    await wrapper.find('.formula-option').trigger('click');
    await convertButton(wrapper).trigger('click');
    await flushPromises();
    await wrapper.find('.clear-file').trigger('click');
    expect(wrapper.find('.drop-box').exists()).toBe(true);
    expect(titleField(wrapper).element.value).toBe('');
    expect(authorField(wrapper).element.value).toBe('Ann');
    expect(wrapper.find('.outcome-error').exists()).toBe(false);
    expect(convertButton(wrapper).attributes('disabled')).toBeDefined();
  });
});

const SUCCESS = { success: true, message: 'ok', file_path: '/out/Report.epub', filename: 'Report.epub', url_results: [] };

describe('PdfPage: converting', () => {
  it('sends the whole page range and the option, without author and formulas', async () => {
    shell.reply('convert_pdf_to_epub', SUCCESS);
    const wrapper = await mountWithFile();
    await convertButton(wrapper).trigger('click');
    await flushPromises();
    const [call] = shell.callsOf('convert_pdf_to_epub');
    expect(JSON.stringify(call.args)).toBe(
      '{"request":{"pdf_path":"/home/me/Report.pdf","ebook_title":"Report","start_page":1,"end_page":120,"render_formulas":false}}',
    );
    expect(services.setConversionInProgress.mock.calls).toEqual([[true], [false]]);
    expect(wrapper.find('.outcome-success').text()).toContain('✓ Report.epub');
  });

  it('a book that lacks asked pages says which under its name', async () => {
    for (const [message, shown] of [
      ['PDF converted; the OCR service did not return pages 2-3', 'The book is incomplete: the OCR service did not return pages 2-3.'],
      ['PDF converted; the OCR service did not return page 5; 1 of 4 formulas were left as text', 'The book is incomplete: the OCR service did not return page 5.'],
      ['PDF converted successfully', null],
    ]) {
      shell.reply('convert_pdf_to_epub', { ...SUCCESS, message });
      const wrapper = await mountWithFile();
      await convertButton(wrapper).trigger('click');
      await flushPromises();
      expect(wrapper.find('.outcome-success').text()).toContain('✓ Report.epub');
      const line = wrapper.find('.outcome-missing-pages');
      expect(line.exists() ? line.text() : null).toBe(shown);
      wrapper.unmount();
    }
  });

  it('runs through the stages and the formula progress with the option on', async () => {
    const reply = deferred();
    shell.reply('convert_pdf_to_epub', () => reply.promise);
    const wrapper = await mountWithFile();
    await wrapper.find('.formula-option').trigger('click');
    expect(wrapper.find('.check-mark').attributes('aria-checked')).toBe('true');
    await convertButton(wrapper).trigger('click');
    await flushPromises();
    expect(shell.callsOf('convert_pdf_to_epub')[0].args.request.render_formulas).toBe(true);
    expect(statusText(wrapper)).toBe('Preparing...');
    expect(wrapper.find('.processing-badge').text()).toBe('Processing');
    expect(convertButton(wrapper).text()).toBe('');
    for (const field of [titleField(wrapper), authorField(wrapper), wrapper.find('.clear-file'), convertButton(wrapper)]) {
      expect(isLocked(field)).toBe(true);
    }
    // Locked, the button keeps the keyboard but starts no second conversion.
    await convertButton(wrapper).trigger('click');
    await titleField(wrapper).trigger('keydown', { key: 'Enter' });
    expect(shell.callsOf('convert_pdf_to_epub')).toHaveLength(1);
    await wrapper.find('.formula-option').trigger('click');
    expect(wrapper.find('.check-mark').attributes('aria-checked')).toBe('true');

    const labels = [];
    const step = async (name, payload) => {
      await shell.deliver(name, payload);
      labels.push(statusText(wrapper));
    };
    await step('pdf_conversion_stage', 'uploading');
    await step('pdf_conversion_stage', 'reading');
    await step('formula-progress', { state: 'start', current: 0, total: 4 });
    await step('formula-progress', JSON.stringify({ state: 'update', current: 1, total: 4 }));
    expect(wrapper.find('.progress-count').text()).toBe('1 / 4');
    expect(wrapper.find('.progress-bar').attributes('style')).toContain('width: 25%');
    await step('formula-progress', { state: 'done', current: 4, total: 4 });
    expect(labels).toEqual(['Uploading PDF...', 'Reading PDF...', 'Converting formulas...', 'Converting formulas...', 'Crafting ebook...']);
    expect(wrapper.find('.progress-done').text()).toBe('Formula rendering complete');

    reply.resolve(SUCCESS);
    await flushPromises();
    expect(wrapper.find('.status-text').exists()).toBe(false);
    // The panel keeps its last line after a conversion with formulas.
    expect(wrapper.find('.progress-done').exists()).toBe(true);
  });

  it('a failure reported before any start keeps the stage and shows the failure line', async () => {
    shell.reply('convert_pdf_to_epub', () => new Promise(() => {}));
    const wrapper = await mountWithFile();
    await wrapper.find('.formula-option').trigger('click');
    await convertButton(wrapper).trigger('click');
    await shell.deliver('pdf_conversion_stage', 'reading');
    await shell.deliver('formula-progress', { state: 'failed', current: 0, total: 2, error: { latex: '\\bad' } });
    expect(statusText(wrapper)).toBe('Reading PDF...');
    expect(wrapper.find('.progress-failed').text()).toBe('Render failed, LaTeX: {"latex":"\\\\bad"}');
    await shell.deliver('formula-progress', { state: 'failed', error: '' });
    expect(wrapper.find('.progress-failed').text()).toBe('Render failed, LaTeX: Unknown error');
  });

  it('progress events that carry nothing change nothing', async () => {
    shell.reply('convert_pdf_to_epub', () => new Promise(() => {}));
    const wrapper = await mountWithFile();
    await wrapper.find('.formula-option').trigger('click');
    await convertButton(wrapper).trigger('click');
    await shell.deliver('formula-progress', { state: 'update', current: 2, total: 3 });
    await shell.deliver('formula-progress', 'not json');
    await shell.deliver('formula-progress', { current: 3, total: 3 });
    expect(wrapper.find('.progress-count').text()).toBe('2 / 3');
  });

  it('with the option off no progress panel shows and the progress is reset at the end', async () => {
    const reply = deferred();
    shell.reply('convert_pdf_to_epub', () => reply.promise);
    const wrapper = await mountWithFile();
    await convertButton(wrapper).trigger('click');
    await shell.deliver('formula-progress', { state: 'update', current: 1, total: 2 });
    await shell.deliver('pdf_conversion_stage', 'building');
    expect(statusText(wrapper)).toBe('Crafting ebook...');
    expect(wrapper.find('.formula-progress').exists()).toBe(false);
    reply.resolve(SUCCESS);
    await flushPromises();
    await wrapper.find('.formula-option').trigger('click');
    expect(wrapper.find('.formula-progress').exists()).toBe(false);
  });

  it.each([
    ['the command refuses', false, () => Promise.reject('Failed to convert PDF: Upload failed'), 'Failed to convert PDF: Upload failed'],
    ['the result reports no success', false, () => ({ success: false, message: 'Bad PDF' }), 'Bad PDF'],
    ['the command refuses with formulas', true, () => Promise.reject('Failed to convert PDF: OCR failed'), 'Failed to convert PDF: OCR failed'],
  ])('%s: the failure line shows the text and the form stays', async (_name, withFormulas, answer, message) => {
    shell.reply('convert_pdf_to_epub', answer);
    const wrapper = await mountWithFile();
    if (withFormulas) await wrapper.find('.formula-option').trigger('click');
    await convertButton(wrapper).trigger('click');
    await flushPromises();
    expect(wrapper.find('.outcome-error').text()).toBe(`✗ ${message}`);
    expect(consoleError).toHaveBeenCalledWith('Conversion error:', expect.any(Error));
    const formulaLines = consoleError.mock.calls.filter(([text]) => text === 'Error in convertWithFormulas:');
    expect(formulaLines).toHaveLength(withFormulas ? 1 : 0);
    expect(titleField(wrapper).element.value).toBe('Report');
    expect(services.setConversionInProgress.mock.calls).toEqual([[true], [false]]);
  });

  it.each([
    ['refused by the command', false, (text) => Promise.reject(text)],
    ['refused by the command, formulas on', true, (text) => Promise.reject(text)],
    ['answered without success', false, (text) => ({ success: false, message: text, file_path: null, filename: null, url_results: null })],
    ['answered without success, formulas on', true, (text) => ({ success: false, message: text, file_path: null, filename: null, url_results: null })],
  ])('no online service configured, %s: the text shows as it came and nothing stays running', async (_name, withFormulas, answer) => {
    const text = 'No online service is configured (set it in config.toml)';
    const reply = deferred();
    shell.reply('convert_pdf_to_epub', () => reply.promise.then(() => answer(text)));
    const wrapper = await mountWithFile();
    if (withFormulas) await wrapper.find('.formula-option').trigger('click');
    await convertButton(wrapper).trigger('click');
    await shell.deliver('pdf_conversion_stage', 'uploading');
    reply.resolve();
    await flushPromises();

    expect(wrapper.find('.conversion-status').text()).toBe(`✗ ${text}`);
    expect(wrapper.find('.status-text').exists()).toBe(false);
    expect(wrapper.find('.processing-badge').exists()).toBe(false);
    expect(wrapper.find('.formula-progress').exists()).toBe(false);
    expect(services.setConversionInProgress.mock.calls).toEqual([[true], [false]]);
    expect(toasts()).toEqual([]);
    for (const control of [titleField(wrapper), authorField(wrapper), wrapper.find('.clear-file'), wrapper.find('.formula-option'), convertButton(wrapper)]) {
      expect(isLocked(control)).toBe(false);
    }
    expect(wrapper.find('.formula-option').attributes('tabindex')).toBe('0');
    expect(convertButton(wrapper).text()).toBe('Convert');
  });

  it('a stage event outside a conversion shows nothing and the next conversion starts afresh', async () => {
    shell.reply('convert_pdf_to_epub', () => new Promise(() => {}));
    const wrapper = await mountWithFile();
    await shell.deliver('pdf_conversion_stage', 'building');
    expect(wrapper.find('.status-text').exists()).toBe(false);
    await convertButton(wrapper).trigger('click');
    expect(statusText(wrapper)).toBe('Preparing...');
  });

  it('sends the book to Kindle with the current title', async () => {
    shell.reply('convert_pdf_to_epub', SUCCESS);
    shell.reply('send_epub_to_kindle', 'sent');
    const wrapper = await mountWithFile();
    await convertButton(wrapper).trigger('click');
    await flushPromises();
    await titleField(wrapper).setValue('Renamed');
    await wrapper.findAll('.outcome-success button').find((button) => button.text() === 'Send to Kindle →').trigger('click');
    await flushPromises();
    expect(shell.callsOf('send_epub_to_kindle')[0].args).toEqual({ epubPath: '/out/Report.epub', bookTitle: 'Renamed' });
    expect(toasts()).toEqual([['Sent to Kindle! Check your device.', 'success']]);
    await wrapper.findAll('.outcome-success button').find((button) => button.text() === 'View in Library →').trigger('click');
    expect(services.switchToTab).toHaveBeenCalledWith('library');
  });

  it('registers "formula-progress" first and removes both listeners when torn down', async () => {
    const order = [];
    const listen = window.quirevane.event.listen;
    window.quirevane.event.listen = (name, handler) => {
      order.push(name);
      return listen(name, handler);
    };
    const wrapper = mountPage(PdfPage, services);
    await flushPromises();
    expect(order).toEqual(['formula-progress', 'pdf_conversion_stage']);
    wrapper.unmount();
    expect(shell.listenerCount('formula-progress')).toBe(0);
    expect(shell.listenerCount('pdf_conversion_stage')).toBe(0);
  });

  it('a failed registration is written to the console and leaves the rest unregistered', async () => {
    window.quirevane.event.listen = () => Promise.reject('no bus');
    mountPage(PdfPage, services);
    await flushPromises();
    expect(consoleError).toHaveBeenCalledWith('Failed to listen formula-progress:', 'no bus');
  });
});

describe('leftAsTextNote', () => {
  it.each([
    [{ success: true, message: 'PDF converted; 12 of 50 formulas were left as text' }, 'PDF converted; 12 of 50 formulas were left as text'],
    [{ success: true, message: 'PDF converted successfully' }, null],
    [{ success: true }, null],
    [null, null],
  ])('%j gives %j', (result, note) => {
    expect(leftAsTextNote(result)).toBe(note);
  });
});
