import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import UrlsPage from '../../src/pages/UrlsPage.vue';
import { addressFieldRows, applyProgress, defaultUrlsTitle, parseUrlList, progressText } from '../../src/urls/url-list.js';
import { PROGRESS_BATCH_MS, progressBatch } from '../../src/urls/progress-batch.js';
import { ROWS_PER_FRAME } from '../../src/urls/row-reveal.js';
import { installFakeShell } from './fake-shell.js';
import { deferred, mountPage, pageServices, settle } from './page-services.js';

describe('address list parsing', () => {
  it.each([
    ['https://example.com/a', [['https://example.com/a', true]]],
    ['  https://example.com/a  \n\n   \nhttp://example.org', [['https://example.com/a', true], ['http://example.org', true]]],
    ['not a url\n\nexample.com/no-scheme', [['not a url', false], ['example.com/no-scheme', false]]],
    ['mailto:someone@example.com\nfile:///tmp/page.html', [['mailto:someone@example.com', true], ['file:///tmp/page.html', true]]],
    ['https://example.com\r\nftp://example.com/x', [['https://example.com', true], ['ftp://example.com/x', true]]],
    ['', []],
  ])('%j gives %j', (text, expected) => {
    const entries = parseUrlList(text);
    expect(entries.map((entry) => [entry.url, entry.isValid])).toEqual(expected);
    for (const entry of entries) {
      expect(entry.selected).toBe(entry.isValid);
      expect(entry.conversionStatus).toBe('pending');
      expect(entry.error).toBe(entry.isValid ? undefined : 'Invalid URL format');
    }
  });

  it.each([
    ['https://www.example.com/a\nhttps://other.example.org', 'example.com Collection'],
    ['junk\nhttps://news.example.org/b', 'news.example.org Collection'],
    ['mailto:someone@example.com', 'URL Collection'],
    ['junk only', null],
  ])('the title proposed for %j is %j', (text, title) => {
    expect(defaultUrlsTitle(parseUrlList(text))).toBe(title);
  });

  it.each([
    [false, 0, 3, ''],
    [true, 0, 3, 'Reading pages (0/3)'],
    [true, 2, 3, 'Reading pages (2/3)'],
    [true, 3, 3, 'Crafting your ebook...'],
  ])('status text while converting=%s at %i/%i is %j', (converting, completed, total, text) => {
    expect(progressText(converting, completed, total)).toBe(text);
  });

  it('progress updates the first entry with the address and counts ended addresses', () => {
    const entries = parseUrlList('https://a.example\nhttps://a.example\nhttps://b.example');
    let counts = { total: 0, completed: 0 };
    const events = [
      { current: 0, total: 3, url: 'https://a.example', status: 'processing', error: null },
      { current: 0, total: 3, url: 'https://a.example', status: 'success', error: null },
      { current: 1, total: 3, url: 'https://a.example', status: 'failed', error: 'HTTP 404' },
      { current: 2, total: 3, url: 'https://c.example', status: 'success', error: null },
      { current: 2, total: 3, url: 'https://b.example', status: 'queued', error: null },
    ];
    for (const event of events) counts = applyProgress(entries, event, counts);
    expect(counts).toEqual({ total: 3, completed: 2 });
    expect(entries.map((entry) => entry.conversionStatus)).toEqual(['failed', 'pending', 'pending']);
    expect(entries[0].conversionError).toBe('HTTP 404');
  });

  it.each([
    ['untouched', () => {}, true],
    ['unticked by hand', (entry) => (entry.selected = false), false],
    ['badged', (entry) => (entry.conversionStatus = 'success'), false],
    ['failed', (entry) => Object.assign(entry, { conversionStatus: 'failed', conversionError: 'HTTP 500' }), false],
  ])('parsing again keeps the record of an unchanged line only while it is %s', (_name, change, kept) => {
    const previous = parseUrlList('https://a.example/1\nhttps://b.example/2');
    change(previous[0]);
    const entries = parseUrlList('https://a.example/1\nhttps://b.example/2x', previous);
    expect(entries[0] === previous[0]).toBe(kept);
    expect(entries[1]).not.toBe(previous[1]);
    expect(entries).toEqual(parseUrlList('https://a.example/1\nhttps://b.example/2x'));
  });
});

let shell;
let services;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  shell = installFakeShell();
  services = pageServices();
});
afterEach(() => {
  vi.useRealTimers();
});

const field = (wrapper) => wrapper.find('#urls');
const titleField = (wrapper) => wrapper.find('#ebook-title');
const convertButton = (wrapper) => wrapper.find('.convert-button');
const badges = (wrapper) => wrapper.findAll('.url-row').map((row) => row.find('.badge').exists() ? row.find('.badge').text() : '');
// A report, then the time the page takes to apply a batch of them (timers are the test's own).
const progress = async (url, status, error = null) => {
  await shell.deliver('url_conversion_progress', { current: 0, total: 3, url, status, error });
  await vi.advanceTimersByTimeAsync(PROGRESS_BATCH_MS);
};

describe('address field rows', () => {
  const lines = (count) => Array.from({ length: count }, (_, index) => `https://site${index}.example/`).join('\n');
  it.each([
    ['an empty field', 4, ''],
    ['one address', 4, lines(1)],
    ['six addresses', 6, lines(6)],
    ['a line break after the sixth, where the caret is', 7, `${lines(6)}\n`],
    ['ten addresses', 10, lines(10)],
    ['500 addresses, which scroll', 10, lines(500)],
  ])('%s: %i rows', (_name, rows, text) => {
    expect(addressFieldRows(text)).toBe(rows);
  });

  it('the field takes the rows of its text and scrolls beyond them', async () => {
    const wrapper = mountPage(UrlsPage, pageServices());
    await wrapper.find('#urls').setValue(lines(20));
    expect(wrapper.find('#urls').attributes('rows')).toBe('10');
    expect(wrapper.find('#urls').classes()).toContain('overflow-y-auto');
  });
});

describe('progress batches', () => {
  it('reports within one interval are applied together, once, and a flush applies at once', async () => {
    const applied = [];
    const batch = progressBatch((payloads) => applied.push(payloads));
    for (let index = 0; index < 30; index += 1) batch.push(index);
    expect(applied).toEqual([]);
    await vi.advanceTimersByTimeAsync(PROGRESS_BATCH_MS - 1);
    expect(applied).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(applied).toEqual([Array.from({ length: 30 }, (_, index) => index)]);
    batch.push('last');
    batch.flush();
    batch.flush();
    expect(applied).toHaveLength(2);
    expect(applied[1]).toEqual(['last']);
    await vi.advanceTimersByTimeAsync(PROGRESS_BATCH_MS);
    expect(applied).toHaveLength(2);
  });
});

describe('UrlsPage', () => {
  it('a burst of reports redraws the list once per batch and ends with every badge', async () => {
    shell.reply('convert_urls_to_epub', () => new Promise(() => {}));
    const wrapper = mountPage(UrlsPage, services);
    await flushPromises();
    const urls = Array.from({ length: 100 }, (_, index) => `https://a.example/${index}`);
    await field(wrapper).setValue(urls.join('\n'));
    await vi.waitFor(() => expect(wrapper.findAll('.url-row')).toHaveLength(100), { timeout: 30000 });
    await titleField(wrapper).setValue('Hundred');
    await convertButton(wrapper).trigger('click');
    await flushPromises();
    // Each redraw of the page reaches the observer as one batch of changes.
    const renders = vi.fn();
    new MutationObserver(renders).observe(wrapper.element, { subtree: true, childList: true, characterData: true, attributes: true });
    for (const [index, url] of urls.entries()) {
      await shell.deliver('url_conversion_progress', { current: index, total: 100, url, status: 'processing', error: null });
      await shell.deliver('url_conversion_progress', { current: index, total: 100, url, status: 'success', error: null });
    }
    expect(badges(wrapper).filter((badge) => badge === '✓ Success')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(PROGRESS_BATCH_MS);
    expect(badges(wrapper).filter((badge) => badge === '✓ Success')).toHaveLength(100);
    expect(wrapper.find('.status-text').text()).toBe('Crafting your ebook...');
    expect(renders).toHaveBeenCalledOnce();
  });

  const longList = (lines) => Array.from({ length: lines }, (_, index) => `https://www.example.org/articles/${index}`).join('\n');

  it('a paste of 500 addresses draws its rows a slice at a time, then all of them', async () => {
    const wrapper = mountPage(UrlsPage, services);
    field(wrapper).element.value = longList(500);
    await field(wrapper).trigger('input', { inputType: 'insertFromPaste' });
    expect(wrapper.findAll('.url-row')).toHaveLength(ROWS_PER_FRAME);
    expect(wrapper.find('.url-heading').text()).toBe('URLs (500/500)');
    await vi.waitFor(() => expect(wrapper.findAll('.url-row')).toHaveLength(500), { timeout: 30000 });
    expect(wrapper.findAll('.url-text').at(-1).text()).toBe('https://www.example.org/articles/499');
  });

  it.each([
    ['the last line', 499],
    ['a line in the middle', 250],
  ])('a letter typed at the end of %s of a 500-line list redraws that row alone', async (_name, line) => {
    const wrapper = mountPage(UrlsPage, services);
    await field(wrapper).setValue(longList(500));
    await vi.waitFor(() => expect(wrapper.findAll('.url-row')).toHaveLength(500), { timeout: 30000 });
    const rows = wrapper.findAll('.url-row').map((row) => row.element);
    const changed = new Set();
    const noteRows = (records) => {
      for (const record of records) changed.add(rows.findIndex((row) => row.contains(record.target)));
    };
    const observer = new MutationObserver(noteRows);
    observer.observe(wrapper.find('.url-list').element, { subtree: true, childList: true, characterData: true, attributes: true });

    const lines = field(wrapper).element.value.split('\n');
    lines[line] += 'x';
    field(wrapper).element.value = lines.join('\n');
    await field(wrapper).trigger('input', { inputType: 'insertText', data: 'x' });
    await flushPromises();
    noteRows(observer.takeRecords());
    observer.disconnect();
    expect([...changed]).toEqual([line]);
    expect(wrapper.findAll('.url-text')[line].text()).toBe(`https://www.example.org/articles/${line}x`);
  });

  it('two invalid lines around an empty one give two red entries and no conversion', async () => {
    const wrapper = mountPage(UrlsPage, services);
    await field(wrapper).setValue('first line\n\nsecond line');
    const rows = wrapper.findAll('.url-row');
    expect(rows.map((row) => row.find('.url-text').text())).toEqual(['first line (Invalid URL format)', 'second line (Invalid URL format)']);
    expect(wrapper.find('.valid-count').text()).toBe('0 valid URLs found');
    expect(wrapper.find('.url-heading').text()).toBe('URLs (0/2)');
    await rows[0].trigger('click');
    expect(wrapper.find('.url-heading').text()).toBe('URLs (0/2)');
    await titleField(wrapper).setValue('Title');
    expect(convertButton(wrapper).attributes('disabled')).toBeDefined();
  });

  it('Sample URLs fills the field, selects all and proposes a title', async () => {
    const wrapper = mountPage(UrlsPage, services);
    await wrapper.findAll('button').find((button) => button.text() === 'Sample URLs').trigger('click');
    expect(field(wrapper).element.value.split('\n')).toHaveLength(3);
    expect(wrapper.find('.url-heading').text()).toBe('URLs (3/3)');
    expect(titleField(wrapper).element.value).toMatch(/^example\.\w+ Collection$/);
    expect(field(wrapper).attributes('placeholder')).toBe(field(wrapper).element.value);
  });

  it('converts the selected addresses and follows the progress of each', async () => {
    const reply = deferred();
    shell.reply('convert_urls_to_epub', () => reply.promise);
    const wrapper = mountPage(UrlsPage, services);
    await flushPromises();
    await field(wrapper).setValue('https://a.example/1\nbad line\nhttps://b.example/2\nhttps://c.example/3\nhttps://d.example/4');
    await wrapper.findAll('.url-row')[4].trigger('click');
    await titleField(wrapper).setValue(' Three ');

    await convertButton(wrapper).trigger('click');
    await flushPromises();
    expect(shell.callsOf('convert_urls_to_epub')[0].args).toEqual({
      request: { urls: ['https://a.example/1', 'https://b.example/2', 'https://c.example/3'], ebook_title: ' Three ' },
    });
    expect(services.setConversionInProgress.mock.calls).toEqual([[true]]);
    expect(wrapper.find('.status-text').text()).toBe('Reading pages (0/3)');
    expect(convertButton(wrapper).text()).toContain('0/3');
    expect(field(wrapper).attributes('disabled')).toBeDefined();

    await progress('https://a.example/1', 'processing');
    expect(badges(wrapper)[0]).toBe('Processing...');
    await progress('https://a.example/1', 'success');
    await progress('https://b.example/2', 'failed', 'HTTP 500');
    expect(wrapper.find('.status-text').text()).toBe('Reading pages (2/3)');
    await progress('https://c.example/3', 'success');
    expect(wrapper.find('.status-text').text()).toBe('Crafting your ebook...');
    expect(badges(wrapper)).toEqual(['✓ Success', '', '✗ Failed', '✓ Success', '']);
    expect(wrapper.findAll('.url-row')[2].find('.badge').attributes('title')).toBe('HTTP 500');

    reply.resolve({
      success: true,
      message: 'URLs converted with partial success: 2/3 URLs succeeded, 1 failed',
      file_path: '/out/Three.epub',
      filename: 'Three.epub',
      url_results: [
        { url: 'https://a.example/1', success: true, error_message: null },
        { url: 'https://b.example/2', success: false, error_message: 'HTTP 500' },
        { url: 'https://c.example/3', success: true, error_message: null },
      ],
    });
    await flushPromises();
    expect(wrapper.find('.outcome-success').text()).toContain('✓ Three.epub');
    expect(wrapper.find('.outcome-summary').text()).toBe('2 of 3 addresses converted; 1 failed');
    expect(wrapper.findAll('.failed-address').map((item) => item.text())).toEqual(['https://b.example/2: HTTP 500']);
    expect(services.setConversionInProgress.mock.calls).toEqual([[true], [false]]);
    expect(badges(wrapper)).toEqual(['✓ Success', '', '✗ Failed', '✓ Success', '']);

    // An edit after the conversion starts the list afresh, and the outcome goes with the old list.
    await field(wrapper).setValue(`${field(wrapper).element.value}\n`);
    expect(badges(wrapper)).toEqual(['', '', '', '', '']);
    expect(wrapper.find('.conversion-status').text()).toBe('');
    expect(wrapper.find('.url-heading').text()).toBe('URLs (4/5)');
  });

  it('a row ticks its own entry after the list below it was typed on', async () => {
    const wrapper = mountPage(UrlsPage, services);
    const element = field(wrapper).element;
    for (const character of 'https://a.example/1\nhttps://b.example/2') {
      element.value += character;
      await field(wrapper).trigger('input', { inputType: character === '\n' ? 'insertLineBreak' : 'insertText' });
    }
    await wrapper.findAll('.url-row')[0].trigger('click');
    expect(wrapper.find('.url-heading').text()).toBe('URLs (1/2)');
    await wrapper.findAll('.url-row')[0].trigger('keydown', { key: ' ' });
    expect(wrapper.find('.url-heading').text()).toBe('URLs (2/2)');
  });

  it('a book written but not added to the library says so, without the way to the library', async () => {
    const message = 'URLs converted successfully. The book was written to /out/One.epub but could not be '
      + 'added to the library: Internal Error: database is locked; it is added when Quirevane starts next';
    shell.reply('convert_urls_to_epub', () => ({
      success: true, message, file_path: '/out/One.epub', filename: 'One.epub', url_results: [],
    }));
    const wrapper = mountPage(UrlsPage, services);
    await flushPromises();
    await field(wrapper).setValue('https://a.example/1');
    await titleField(wrapper).setValue('One');
    await convertButton(wrapper).trigger('click');
    await flushPromises();
    expect(wrapper.find('.outcome-success').text()).toContain('✓ One.epub');
    expect(wrapper.find('.outcome-library-problem').text()).toBe(message.slice(message.indexOf('The book')));
    expect(wrapper.findAll('.outcome-success button').map((button) => button.text())).not.toContain('View in Library →');
  });

  it('while the written book waits for the library database the status line says so, until the answer', async () => {
    const reply = deferred();
    shell.reply('convert_urls_to_epub', () => reply.promise);
    const wrapper = mountPage(UrlsPage, services);
    await flushPromises();
    await field(wrapper).setValue('https://a.example/1');
    await titleField(wrapper).setValue('One');
    await convertButton(wrapper).trigger('click');
    await progress('https://a.example/1', 'success');
    const reading = wrapper.find('.status-text').text();
    // The wait of a tabs conversion is not this page's.
    await shell.deliver('conversion_waiting_for_library', 'tabs');
    expect(wrapper.find('.status-text').text()).toBe(reading);
    await shell.deliver('conversion_waiting_for_library', 'urls');
    expect(wrapper.find('.status-text').text()).toBe('The book is written and waits for the library database...');

    reply.resolve({ success: true, message: 'URLs converted successfully', file_path: '/out/One.epub', filename: 'One.epub', url_results: [] });
    await flushPromises();
    expect(wrapper.find('.status-text').exists()).toBe(false);
    expect(wrapper.find('.outcome-success').text()).toContain('✓ One.epub');
    expect(shell.listenerCount('conversion_waiting_for_library')).toBe(0);
  });

  it('a failed address without an error text gets the general tooltip', async () => {
    shell.reply('convert_urls_to_epub', () => new Promise(() => {}));
    const wrapper = mountPage(UrlsPage, services);
    await flushPromises();
    await field(wrapper).setValue('https://a.example/1');
    await convertButton(wrapper).trigger('click');
    await progress('https://a.example/1', 'failed', null);
    expect(wrapper.find('.badge').attributes('title')).toBe('Conversion failed');
  });

  it.each([
    ['a refused conversion', () => Promise.reject('Failed to convert URLs: every URL failed'), 'Failed to convert URLs: every URL failed'],
    ['a result without success', () => ({ success: false, message: 'No pages' }), 'No pages'],
  ])('%s shows the failure line and keeps the list', async (_name, answer, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    shell.reply('convert_urls_to_epub', answer);
    const wrapper = mountPage(UrlsPage, services);
    await field(wrapper).setValue('https://a.example/1');
    await convertButton(wrapper).trigger('click');
    await flushPromises();
    expect(wrapper.find('.outcome-error').text()).toBe(`✗ ${message}`);
    expect(wrapper.findAll('.url-row')).toHaveLength(1);
    expect(services.setConversionInProgress.mock.calls).toEqual([[true], [false]]);
  });

  it('a conversion of which every address failed lists each address with its reason under the failure line', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const reply = deferred();
    shell.reply('convert_urls_to_epub', () => reply.promise);
    const wrapper = mountPage(UrlsPage, services);
    await field(wrapper).setValue('https://a.example/1\nhttps://b.example/2\nnot an address');
    await titleField(wrapper).setValue('Nothing');
    await convertButton(wrapper).trigger('click');
    await progress('https://a.example/1', 'failed', 'Network error: the site refused the connection');
    // The last report arrives just before the answer, before its batch was applied.
    await shell.deliver('url_conversion_progress', {
      current: 1, total: 2, url: 'https://b.example/2', status: 'failed', error: 'Network error: the site has no such page (404 Not Found)',
    });
    reply.reject('Failed to convert URLs: Processing error: All URLs failed to process');
    await flushPromises();
    expect(wrapper.find('.outcome-error').text()).toBe('✗ Failed to convert URLs: Processing error: All URLs failed to process');
    expect(wrapper.findAll('.failed-address').map((item) => item.text())).toEqual([
      'https://a.example/1: Network error: the site refused the connection',
      'https://b.example/2: Network error: the site has no such page (404 Not Found)',
    ]);
    // The reasons are text the keyboard reaches, not only a pointer's tooltip.
    expect(wrapper.find('.failed-addresses').attributes('tabindex')).toBe('0');
    expect(badges(wrapper)).toEqual(['✗ Failed', '✗ Failed', '']);

    // A failure before any address failed lists nothing.
    shell.reply('convert_urls_to_epub', () => Promise.reject('Failed to create history record: Internal Error: x'));
    await convertButton(wrapper).trigger('click');
    await flushPromises();
    expect(wrapper.find('.outcome-error').text()).toBe('✗ Failed to create history record: Internal Error: x');
    expect(wrapper.find('.failed-addresses').exists()).toBe(false);
  });

  it('a received list replaces typed text and title, then releases the wait', async () => {
    const wrapper = mountPage(UrlsPage, services);
    await field(wrapper).setValue('https://typed.example');
    await titleField(wrapper).setValue('Typed');
    const ready = vi.fn();
    services.pendingUrlsReadyResolve.value = ready;
    services.pendingUrlsData.value = { title: 'From extension', urls: ['https://x.example/1', 'https://y.example/2'] };
    await flushPromises();
    expect(field(wrapper).element.value).toBe('https://x.example/1\nhttps://y.example/2');
    expect(titleField(wrapper).element.value).toBe('From extension');
    expect(wrapper.find('.url-heading').text()).toBe('URLs (2/2)');
    expect(services.pendingUrlsData.value).toBeNull();
    expect(ready).toHaveBeenCalledOnce();
  });

  it('a received list with an empty title gets the proposed one', async () => {
    services.pendingUrlsData.value = { title: '', urls: ['https://www.example.org/x'] };
    const wrapper = mountPage(UrlsPage, services);
    await flushPromises();
    expect(titleField(wrapper).element.value).toBe('example.org Collection');
  });

  it.each([
    ['succeeds', (reply) => reply.resolve({ success: true, message: 'ok', file_path: '/o/b.epub', filename: 'b.epub', url_results: [] })],
    ['fails', (reply) => reply.reject('Failed to convert URLs: disk full')],
  ])('lists received during a conversion are answered at once and the last one is shown when it %s', async (_name, end) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const reply = deferred();
    shell.reply('convert_urls_to_epub', () => reply.promise);
    const wrapper = mountPage(UrlsPage, services);
    await field(wrapper).setValue('https://a.example/1');
    await titleField(wrapper).setValue('First');
    await convertButton(wrapper).trigger('click');
    await flushPromises();
    expect(shell.callsOf('convert_urls_to_epub')).toHaveLength(1);
    const readies = [];
    for (const [title, url] of [['Later', 'https://later.example'], ['Last', 'https://last.example/x']]) {
      const ready = vi.fn();
      readies.push(ready);
      services.pendingUrlsReadyResolve.value = ready;
      services.pendingUrlsData.value = { title, urls: [url] };
      await flushPromises();
    }
    for (const ready of readies) expect(ready).toHaveBeenCalledOnce();
    expect(field(wrapper).element.value).toBe('https://a.example/1');
    expect(services.pendingUrlsData.value.title).toBe('Last');

    end(reply);
    // This file fakes setTimeout (progress batching), so the end is let through by advancing it.
    await vi.advanceTimersByTimeAsync(PROGRESS_BATCH_MS);
    await flushPromises();
    expect(field(wrapper).element.value).toBe('https://last.example/x');
    expect(titleField(wrapper).element.value).toBe('Last');
    expect(services.pendingUrlsData.value).toBeNull();
  });

  // Typing one character at a time, as a user does, then leaving the field.
  async function typeInto(element, typed, { leave = true } = {}) {
    for (const character of typed) {
      element.element.value += character;
      await element.trigger('input', { inputType: 'insertText', data: character });
    }
    if (leave) await element.trigger('blur');
  }

  it('typing an address proposes no title from its unfinished beginnings, only once it is complete', async () => {
    const wrapper = mountPage(UrlsPage, services);
    const seen = new Set();
    const element = field(wrapper).element;
    for (const character of 'https://www.news.example/a') {
      element.value += character;
      await field(wrapper).trigger('input', { inputType: 'insertText', data: character });
      seen.add(titleField(wrapper).element.value);
    }
    expect([...seen]).toEqual(['']);
    element.value += '\n';
    await field(wrapper).trigger('input', { inputType: 'insertLineBreak' });
    expect(titleField(wrapper).element.value).toBe('news.example Collection');

    // A second address typed below keeps the proposal of the first, letter after letter.
    for (const character of 'https://o') {
      element.value += character;
      await field(wrapper).trigger('input', { inputType: 'insertText', data: character });
      expect(titleField(wrapper).element.value).toBe('news.example Collection');
    }
  });

  it.each([
    ['a paste', { inputType: 'insertFromPaste' }],
    ['leaving the field', null],
  ])('%s completes the last line and proposes from it', async (_name, input) => {
    const wrapper = mountPage(UrlsPage, services);
    field(wrapper).element.value = 'https://www.pasted.example/a';
    if (input) {
      await field(wrapper).trigger('input', input);
    } else {
      await field(wrapper).trigger('input', { inputType: 'insertText' });
      expect(titleField(wrapper).element.value).toBe('');
      await field(wrapper).trigger('blur');
    }
    expect(titleField(wrapper).element.value).toBe('pasted.example Collection');
  });

  it.each([
    ['follows the list while the title is untouched', null, 'example.org Collection'],
    ['keeps a title the user typed', 'My Reading', 'My Reading'],
  ])('the proposed title %s', async (_name, typedTitle, expected) => {
    const wrapper = mountPage(UrlsPage, services);
    if (typedTitle !== null) await titleField(wrapper).setValue(typedTitle);
    await typeInto(field(wrapper), 'https://www.example.org/a');
    expect(titleField(wrapper).element.value).toBe(expected);
  });

  it('the proposal follows an edit of the list and again after Clear All', async () => {
    const wrapper = mountPage(UrlsPage, services);
    await typeInto(field(wrapper), 'https://first.example/a');
    expect(titleField(wrapper).element.value).toBe('first.example Collection');
    await field(wrapper).setValue('not an address\nhttps://second.example/b');
    expect(titleField(wrapper).element.value).toBe('second.example Collection');
    await titleField(wrapper).setValue('Edited');
    await field(wrapper).setValue('https://third.example/c');
    expect(titleField(wrapper).element.value).toBe('Edited');
    await wrapper.findAll('button').find((button) => button.text() === 'Clear All').trigger('click');
    await typeInto(field(wrapper), 'https://www.fourth.example');
    expect(titleField(wrapper).element.value).toBe('fourth.example Collection');
  });

  it('Clear All empties the field, the list and the title', async () => {
    const wrapper = mountPage(UrlsPage, services);
    await field(wrapper).setValue('https://a.example/1');
    await wrapper.findAll('button').find((button) => button.text() === 'Clear All').trigger('click');
    expect(field(wrapper).element.value).toBe('');
    expect(titleField(wrapper).element.value).toBe('');
    expect(wrapper.findAll('.url-row')).toHaveLength(0);
  });
});
