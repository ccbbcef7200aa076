import { beforeEach, describe, expect, it, vi } from 'vitest';
import { isProxy } from 'vue';
import { flushPromises } from '@vue/test-utils';
import TabsPage from '../../src/pages/TabsPage.vue';
import { installFakeShell } from './fake-shell.js';
import { deferred, isLocked, mountPage, pageServices, settle } from './page-services.js';

const tab = (index, url = `https://site${index}.example.com/page`) => ({
  title: `Tab ${index}`,
  url,
  content: `<p>content ${index}</p>`,
  images: [{ id: `img${index}`, url: `${url}/a.png`, data: null, binary_data: null, content_type: 'image/png', alt: '', width: 1, height: 1 }],
});
const tabs = (count) => Array.from({ length: count }, (_, index) => tab(index + 1));

let shell;
let services;

beforeEach(() => {
  shell = installFakeShell();
  services = pageServices();
});

async function handOver(title, list) {
  const ready = vi.fn();
  services.pendingTabsReadyResolve.value = ready;
  services.pendingTabsData.value = { title, tabs: list };
  await flushPromises();
  return ready;
}

const titleField = (wrapper) => wrapper.find('#ebook-title');
const convertButton = (wrapper) => wrapper.find('.convert-button');

describe('TabsPage hand-over', () => {
  it.each([
    ['keeps a given title', 'My Reading', 'https://www.example.com/a', 'My Reading'],
    ['proposes the first host without its first "www."', '', 'https://www.news.example.com/a', 'news.example.com Collection'],
    ['removes "www." wherever it first occurs', '', 'https://blog.www.example.com/', 'blog.example.com Collection'],
    ['falls back when the address does not parse', '', 'not a url', 'Tab Collection'],
    ['falls back when the address has no host', '', 'file:///home/me/page.html', 'Tab Collection'],
  ])('%s', async (_name, title, url, expected) => {
    const wrapper = mountPage(TabsPage, services);
    await handOver(title, [tab(1, url), tab(2)]);
    expect(titleField(wrapper).element.value).toBe(expected);
  });

  it('takes a hand-over pending when the page is created, then releases the wait', async () => {
    const ready = vi.fn();
    services.pendingTabsReadyResolve.value = ready;
    services.pendingTabsData.value = { title: 'Pending', tabs: tabs(2) };
    const wrapper = mountPage(TabsPage, services);
    await flushPromises();
    expect(wrapper.findAll('.tab-row')).toHaveLength(2);
    expect(wrapper.find('.selection-count').text()).toBe('2 of 2 selected');
    expect(services.pendingTabsData.value).toBeNull();
    expect(ready).toHaveBeenCalledOnce();
    expect(services.pendingTabsReadyResolve.value).toBeNull();
  });

  it('a new hand-over replaces the list, the selection and the typed title', async () => {
    const wrapper = mountPage(TabsPage, services);
    await handOver('First', tabs(3));
    await wrapper.findAll('.tab-row')[0].trigger('click');
    await titleField(wrapper).setValue('typed');

    await handOver('Second', [tab(7), tab(8)]);
    expect(wrapper.findAll('.tab-title').map((cell) => cell.text())).toEqual(['Tab 7', 'Tab 8']);
    expect(wrapper.find('.selection-count').text()).toBe('2 of 2 selected');
    expect(titleField(wrapper).element.value).toBe('Second');
  });

  it('shows the extension links without tabs and opens the listings', async () => {
    const wrapper = mountPage(TabsPage, services);
    expect(wrapper.text()).toContain('Import from Browser Extension');
    expect(wrapper.text()).toContain('Download our extension for your browser');
    expect(convertButton(wrapper).attributes('disabled')).toBeDefined();
    const links = wrapper.findAll('.extension-link');
    expect(links.map((link) => link.find('img').attributes('alt'))).toEqual(['Chrome', 'Firefox']);
    expect(links.map((link) => link.find('img').attributes('title'))).toEqual(['Get Chrome extension', 'Get Firefox extension']);
    await links[0].trigger('click');
    await links[1].trigger('click');
    expect(shell.openedUrls).toHaveLength(2);
    for (const url of shell.openedUrls) expect(url).toMatch(/^https:\/\//);
  });
});

describe('TabsPage conversion', () => {
  it.each([
    ['every tab deselected', async (wrapper) => {
      for (const row of wrapper.findAll('.tab-row')) await row.trigger('click');
    }],
    ['a title of blanks only', (wrapper) => titleField(wrapper).setValue('   ')],
  ])('the Convert button is disabled with %s', async (_name, change) => {
    const wrapper = mountPage(TabsPage, services);
    await handOver('Title', tabs(2));
    expect(convertButton(wrapper).attributes('disabled')).toBeUndefined();
    await change(wrapper);
    expect(convertButton(wrapper).attributes('disabled')).toBeDefined();
  });

  it.each([
    ['no tab selected', async (wrapper) => {
      for (const row of wrapper.findAll('.tab-row')) await row.trigger('click');
    }],
    ['a blank title', (wrapper) => titleField(wrapper).setValue('  ')],
  ])('a convert request with %s toasts and calls nothing', async (_name, change) => {
    const wrapper = mountPage(TabsPage, services);
    await handOver('Title', tabs(2));
    await change(wrapper);
    await wrapper.findComponent({ name: 'TitleConvertForm' }).vm.$emit('convert');
    await settle();
    expect(services.showStatus).toHaveBeenCalledWith('Please select tabs and provide an ebook title', 'error');
    expect(shell.callsOf('convert_tabs_to_epub')).toHaveLength(0);
    expect(services.setConversionInProgress).not.toHaveBeenCalled();
  });

  it('sends the selected tabs in list order with the untrimmed title', async () => {
    shell.reply('convert_tabs_to_epub', { success: true, message: 'Tabs converted successfully', file_path: '/out/Read.epub', filename: 'Read.epub', url_results: null });
    const wrapper = mountPage(TabsPage, services);
    await handOver('', tabs(10));
    const rows = wrapper.findAll('.tab-row');
    for (const index of [1, 4, 8]) await rows[index].trigger('click');
    expect(wrapper.find('.selection-count').text()).toBe('7 of 10 selected');
    await titleField(wrapper).setValue(' Read ');

    await convertButton(wrapper).trigger('click');
    await flushPromises();
    const [{ args }] = shell.callsOf('convert_tabs_to_epub');
    expect(args.request.ebook_title).toBe(' Read ');
    expect(args.request.tabs.map((entry) => entry.title)).toEqual(['Tab 1', 'Tab 3', 'Tab 4', 'Tab 6', 'Tab 7', 'Tab 8', 'Tab 10']);
    expect(args.request.tabs[0]).toEqual({ ...tab(1), selected: true });
  });

  it('picture bytes are never walked and reach the command as they were received', async () => {
    shell.reply('convert_tabs_to_epub', { success: true, message: 'Tabs converted successfully', file_path: '/out/P.epub', filename: 'P.epub', url_results: null });
    let bytesRead = 0;
    const bytes = new Proxy(Array.from({ length: 1000 }, (_, index) => index % 256), {
      get(target, key, receiver) {
        if (typeof key === 'string' && /^\d+$/.test(key)) bytesRead += 1;
        return Reflect.get(target, key, receiver);
      },
    });
    const received = tabs(2);
    received[0].images[0].binary_data = bytes;
    const wrapper = mountPage(TabsPage, services);
    await handOver('Pictures', received);
    await wrapper.findAll('.tab-row')[1].trigger('click');
    await convertButton(wrapper).trigger('click');
    await flushPromises();
    const [sent] = shell.callsOf('convert_tabs_to_epub')[0].args.request.tabs;
    expect(bytesRead).toBe(0);
    expect(isProxy(sent)).toBe(false);
    expect(sent.images).toBe(received[0].images);
  });

  it('pictures the program holds go back as the references it gave, untouched by Vue', async () => {
    shell.reply('convert_tabs_to_epub', { success: true, message: 'Tabs converted successfully', file_path: '/out/R.epub', filename: 'R.epub', url_results: null });
    const received = tabs(2);
    for (const [index, entry] of received.entries()) {
      const { binary_data: _bytes, ...image } = entry.images[0];
      entry.images = [{ ...image, binary_ref: `3f0c2a6e-0000-4000-8000-00000000000${index}` }];
    }
    const wrapper = mountPage(TabsPage, services);
    await handOver('Held', received);
    await convertButton(wrapper).trigger('click');
    await flushPromises();
    const sent = shell.callsOf('convert_tabs_to_epub')[0].args.request.tabs;
    expect(sent.map((entry) => entry.images[0].binary_ref)).toEqual([
      '3f0c2a6e-0000-4000-8000-000000000000',
      '3f0c2a6e-0000-4000-8000-000000000001',
    ]);
    expect(sent.every((entry) => !('binary_data' in entry.images[0]) && !isProxy(entry.images))).toBe(true);
  });

  it('marks the conversion running until it ends and shows the success line', async () => {
    const reply = deferred();
    shell.reply('convert_tabs_to_epub', () => reply.promise);
    const wrapper = mountPage(TabsPage, services);
    await handOver('Book', tabs(2));

    await convertButton(wrapper).trigger('click');
    await settle();
    expect(services.setConversionInProgress.mock.calls).toEqual([[true]]);
    expect(wrapper.find('.status-text').text()).toBe('Reading pages...');
    expect(isLocked(convertButton(wrapper))).toBe(true);
    expect(isLocked(titleField(wrapper))).toBe(true);
    // Locked controls and rows keep the keyboard but start no second conversion.
    await convertButton(wrapper).trigger('click');
    await wrapper.findAll('.tab-row')[0].trigger('keydown', { key: 'Enter' });
    await settle();
    expect(shell.callsOf('convert_tabs_to_epub')).toHaveLength(1);
    await wrapper.findAll('.tab-row')[0].trigger('click');
    expect(wrapper.find('.selection-count').text()).toBe('2 of 2 selected');

    reply.resolve({ success: true, message: 'Tabs converted successfully', file_path: '/out/Book.epub', filename: 'Book.epub', url_results: null });
    await flushPromises();
    expect(services.setConversionInProgress.mock.calls).toEqual([[true], [false]]);
    const line = wrapper.find('.outcome-success');
    expect(line.text()).toContain('✓ Book.epub');
    const buttons = line.findAll('button');
    expect(buttons.map((button) => button.text())).toEqual(['View in Library →', 'Send to Kindle →']);
    await buttons[0].trigger('click');
    expect(services.switchToTab).toHaveBeenCalledWith('library');
  });

  it.each([
    ['a result without success', () => ({ success: false, message: 'Nothing written' }), 'Nothing written'],
    ['a failed command', () => Promise.reject('Failed to convert tabs: disk full'), 'Failed to convert tabs: disk full'],
  ])('%s shows the failure line and keeps the tabs', async (_name, answer, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    shell.reply('convert_tabs_to_epub', answer);
    const wrapper = mountPage(TabsPage, services);
    await handOver('Book', tabs(2));
    await convertButton(wrapper).trigger('click');
    await settle();
    expect(wrapper.find('.outcome-error').text()).toBe(`✗ ${message}`);
    expect(wrapper.findAll('.tab-row')).toHaveLength(2);
    expect(titleField(wrapper).element.value).toBe('Book');
    expect(services.setConversionInProgress.mock.calls).toEqual([[true], [false]]);
  });

  it.each([
    ['succeeds', (reply) => reply.resolve({ success: true, message: 'ok', file_path: '/o/b.epub', filename: 'b.epub', url_results: null })],
    ['fails', (reply) => reply.reject('Failed to convert tabs: disk full')],
  ])('hand-overs during a conversion are answered at once and the last one is shown when it %s', async (_name, end) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const reply = deferred();
    shell.reply('convert_tabs_to_epub', () => reply.promise);
    const wrapper = mountPage(TabsPage, services);
    await handOver('Book', tabs(2));
    await convertButton(wrapper).trigger('click');
    await flushPromises();

    const firstReady = await handOver('Later', tabs(5));
    const lastReady = await handOver('Last', tabs(3));
    expect(firstReady).toHaveBeenCalledOnce();
    expect(lastReady).toHaveBeenCalledOnce();
    expect(wrapper.findAll('.tab-row')).toHaveLength(2);
    expect(titleField(wrapper).element.value).toBe('Book');

    end(reply);
    await settle();
    expect(wrapper.findAll('.tab-row')).toHaveLength(3);
    expect(titleField(wrapper).element.value).toBe('Last');
    expect(services.pendingTabsData.value).toBeNull();
  });

  it('Clear All empties the list and the title, and the outcome of the cleared tabs goes with them', async () => {
    shell.reply('convert_tabs_to_epub', { success: true, message: 'ok', file_path: '/o/b.epub', filename: 'b.epub', url_results: null });
    const wrapper = mountPage(TabsPage, services);
    await handOver('Book', tabs(2));
    await convertButton(wrapper).trigger('click');
    await settle();
    await wrapper.findAll('button').find((button) => button.text() === 'Clear All').trigger('click');
    expect(wrapper.findAll('.tab-row')).toHaveLength(0);
    expect(titleField(wrapper).element.value).toBe('');
    expect(wrapper.find('.outcome-success').exists()).toBe(false);
  });

  it('a new hand-over drops the outcome of the tabs it replaces', async () => {
    shell.reply('convert_tabs_to_epub', { success: false, message: 'No pages', file_path: null, filename: null, url_results: null });
    const wrapper = mountPage(TabsPage, services);
    await handOver('Book', tabs(2));
    await convertButton(wrapper).trigger('click');
    await settle();
    expect(wrapper.find('.outcome-error').text()).toBe('✗ No pages');
    await handOver('Other', tabs(3));
    expect(wrapper.find('.outcome-error').exists()).toBe(false);
  });
});

describe('TabsPage Kindle delivery', () => {
  async function convertedPage() {
    shell.reply('convert_tabs_to_epub', { success: true, message: 'ok', file_path: '/out/Book.epub', filename: 'Book.epub', url_results: null });
    const wrapper = mountPage(TabsPage, services);
    await handOver('Book', tabs(1));
    await convertButton(wrapper).trigger('click');
    await settle();
    await titleField(wrapper).setValue('Renamed');
    return wrapper;
  }
  const kindleButton = (wrapper) => wrapper.findAll('.outcome-success button')[1];

  it('sends the book with the current title and says so', async () => {
    const reply = deferred();
    shell.reply('send_epub_to_kindle', () => reply.promise);
    const wrapper = await convertedPage();
    await kindleButton(wrapper).trigger('click');
    expect(kindleButton(wrapper).text()).toBe('Sending...');
    expect(kindleButton(wrapper).attributes('disabled')).toBeDefined();
    reply.resolve('sent');
    await flushPromises();
    expect(shell.callsOf('send_epub_to_kindle')[0].args).toEqual({ epubPath: '/out/Book.epub', bookTitle: 'Renamed' });
    expect(services.showStatus).toHaveBeenCalledWith('Sent to Kindle! Check your device.', 'success');
    expect(kindleButton(wrapper).text()).toBe('Send to Kindle →');
  });

  it.each([
    ['API Error: mailbox full', 'API Error: mailbox full'],
    ['API Error: kindle_not_configured', expect.stringMatching(/^API Error: kindle_not_configured .*Kindle address/)],
  ])('a failed delivery %j shows its text as an error toast', async (error, toast) => {
    shell.fail('send_epub_to_kindle', error);
    const wrapper = await convertedPage();
    await kindleButton(wrapper).trigger('click');
    await flushPromises();
    expect(services.showStatus).toHaveBeenCalledWith(toast, 'error');
    expect(wrapper.find('.outcome-success').exists()).toBe(true);
  });
});
