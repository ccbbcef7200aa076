import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import App from '../../src/App.vue';
import { useToast } from '../../src/shell/toasts.js';
import { installDocumentGuards, isSuppressedKey } from '../../src/shell/document-guards.js';
import { CLOSE_QUESTION } from '../../src/shell/close-guard.js';
import { installFakeShell } from './fake-shell.js';
import { deferred } from './page-services.js';
import { STORED_SETTINGS } from './stored-settings.js';

let shell;
let consoleError;
const mounted = [];

beforeEach(() => {
  shell = installFakeShell();
  shell.reply('get_ebooks_library', []);
  shell.reply('bring_window_to_front', 'Window brought to front successfully');
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  for (const wrapper of mounted.splice(0)) wrapper.unmount();
  consoleError.mockRestore();
  vi.useRealTimers();
});

async function mountApp() {
  const wrapper = mount(App);
  mounted.push(wrapper);
  await flushPromises();
  return wrapper;
}
const highlighted = (wrapper) => wrapper.findAll('.nav-item[aria-current="page"]').map((item) => item.attributes('data-page'));
const tabs = [
  { title: 'One', url: 'https://www.one.example/a', content: '<p>1</p>', images: [] },
  { title: 'Two', url: 'https://two.example/b', content: '<p>2</p>', images: [] },
];

describe('App start-up and navigation', () => {
  it('starts on the library with the overlay gone and the listeners registered', async () => {
    const wrapper = await mountApp();
    expect(wrapper.text()).not.toContain('Initializing...');
    expect(highlighted(wrapper)).toEqual(['library']);
    expect(wrapper.text()).toContain('No ebooks yet');
    for (const name of ['navigate_to_page', 'urls_received', 'tabs_received']) expect(shell.listenerCount(name)).toBe(1);
    expect(shell.closeHandlers).toHaveLength(1);
    expect(wrapper.findAll('.nav-item').map((item) => item.text())).toEqual(['My Library', 'Tabs', 'URLs', 'PDF', 'Settings']);
  });

  it.each([
    ['cannot listen', 'The browser extension cannot reach Quirevane: port 8765 is in use. Change the port in Settings.'],
    ['listens', null],
  ])('tells in the window when the bridge %s', async (_name, problem) => {
    shell.reply('get_bridge_status', problem);
    const wrapper = await mountApp();
    const notice = wrapper.find('.bridge-problem');
    expect(notice.exists() ? notice.text() : null).toBe(problem);
  });

  it('a failing registration ends the overlay and skips the remaining steps', async () => {
    const listen = window.quirevane.event.listen;
    window.quirevane.event.listen = (name, handler) => (name === 'urls_received' ? Promise.reject('no bus') : listen(name, handler));
    const wrapper = await mountApp();
    expect(wrapper.text()).not.toContain('Initializing...');
    expect(consoleError).toHaveBeenCalledWith('Initialization error:', 'no bus');
    expect(shell.listenerCount('navigate_to_page')).toBe(1);
    expect(shell.listenerCount('tabs_received')).toBe(0);
    expect(shell.closeHandlers).toHaveLength(0);
  });

  it('"navigate_to_page" raises the window, then shows the page', async () => {
    const wrapper = await mountApp();
    await shell.deliver('navigate_to_page', 'urls');
    expect(shell.callsOf('bring_window_to_front')).toHaveLength(1);
    expect(highlighted(wrapper)).toEqual(['urls']);
    expect(wrapper.find('#urls').exists()).toBe(true);
  });

  it('an unknown page key empties the content and highlights nothing', async () => {
    const wrapper = await mountApp();
    await shell.deliver('navigate_to_page', 'nowhere');
    expect(highlighted(wrapper)).toEqual([]);
    expect(wrapper.find('main').text()).toBe('');
  });

  it('a cached page keeps its tab list and title across page switches; the library reloads', async () => {
    const wrapper = await mountApp();
    await shell.deliver('tabs_received', { title: 'Kept', tabs });
    await wrapper.find('#ebook-title').setValue('Kept and edited');
    await wrapper.find('.nav-item[data-page="library"]').trigger('click');
    await flushPromises();
    const loads = shell.callsOf('get_ebooks_library').length;
    await wrapper.find('.nav-item[data-page="plugin"]').trigger('click');
    await flushPromises();
    expect(wrapper.findAll('.tab-row')).toHaveLength(2);
    expect(wrapper.find('#ebook-title').element.value).toBe('Kept and edited');
    await wrapper.find('.nav-item[data-page="library"]').trigger('click');
    await flushPromises();
    expect(shell.callsOf('get_ebooks_library').length).toBe(loads + 1);
  });

  it('removes its listeners and the close hook when unmounted', async () => {
    const wrapper = await mountApp();
    wrapper.unmount();
    mounted.splice(0);
    for (const name of ['navigate_to_page', 'urls_received', 'tabs_received']) expect(shell.listenerCount(name)).toBe(0);
    expect(shell.closeHandlers).toHaveLength(0);
  });
});

describe('hand-overs', () => {
  it('received tabs are shown, then the window is raised and "tabs_ui_ready" emitted', async () => {
    const wrapper = await mountApp();
    await shell.deliver('tabs_received', { title: '', tabs });
    expect(highlighted(wrapper)).toEqual(['plugin']);
    expect(wrapper.findAll('.tab-title').map((cell) => cell.text())).toEqual(['One', 'Two']);
    expect(wrapper.find('#ebook-title').element.value).toBe('one.example Collection');
    expect(shell.callsOf('bring_window_to_front')).toHaveLength(1);
    expect(shell.emitted).toEqual([{ name: 'tabs_ui_ready', payload: {} }]);
  });

  it('received URLs are shown and answered with "urls_ui_ready"', async () => {
    const wrapper = await mountApp();
    await shell.deliver('urls_received', { title: 'Links', urls: ['https://a.example', 'https://b.example'] });
    expect(highlighted(wrapper)).toEqual(['urls']);
    expect(wrapper.find('#urls').element.value).toBe('https://a.example\nhttps://b.example');
    expect(shell.emitted).toEqual([{ name: 'urls_ui_ready', payload: {} }]);
  });

  it('a failed raise is logged and the ready event still goes out', async () => {
    shell.fail('bring_window_to_front', 'Failed to focus window: gone');
    await mountApp();
    await shell.deliver('tabs_received', { title: 'T', tabs });
    expect(consoleError).toHaveBeenCalledWith('Failed to bring window to front:', 'Failed to focus window: gone');
    expect(shell.emitted).toEqual([{ name: 'tabs_ui_ready', payload: {} }]);
  });

  it('a hand-over during a conversion is answered at once and shown when the conversion ends', async () => {
    const reply = deferred();
    shell.reply('convert_tabs_to_epub', () => reply.promise);
    const wrapper = await mountApp();
    await shell.deliver('tabs_received', { title: 'First', tabs });
    await wrapper.find('.convert-button').trigger('click');
    await flushPromises();
    await shell.deliver('tabs_received', { title: 'Second', tabs: [tabs[0]] });
    expect(shell.emitted).toEqual([
      { name: 'tabs_ui_ready', payload: {} },
      { name: 'tabs_ui_ready', payload: {} },
    ]);
    expect(wrapper.findAll('.tab-row')).toHaveLength(2);
    reply.resolve({ success: true, message: 'ok', file_path: '/o/b.epub', filename: 'b.epub', url_results: null });
    await flushPromises();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await flushPromises();
    expect(wrapper.findAll('.tab-row')).toHaveLength(1);
    expect(wrapper.find('#ebook-title').element.value).toBe('Second');
  });
});

describe('close guard', () => {
  async function appWithRunningConversion() {
    shell.reply('convert_urls_to_epub', () => new Promise(() => {}));
    const wrapper = await mountApp();
    await shell.deliver('navigate_to_page', 'urls');
    await wrapper.find('#urls').setValue('https://a.example');
    await wrapper.find('.convert-button').trigger('click');
    await flushPromises();
    return wrapper;
  }

  it('closes without asking when no conversion runs', async () => {
    await mountApp();
    expect(await shell.requestClose()).toBe(true);
    expect(shell.messages).toHaveLength(0);
  });

  it.each([
    ['No', false],
    ['Yes', true],
  ])('while converting it asks, and %s gives close=%s', async (answer, closes) => {
    shell.answerMessages(answer);
    const wrapper = await appWithRunningConversion();
    expect(await shell.requestClose()).toBe(closes);
    expect(shell.messages).toEqual([
      { text: CLOSE_QUESTION, options: { title: 'Conversion in Progress', kind: 'warning', buttons: 'YesNo' } },
    ]);
    expect(wrapper.find('.status-text').exists()).toBe(true);
  });

  it('a failing dialog keeps the window', async () => {
    shell.answerMessages(() => Promise.reject('no dialog'));
    await appWithRunningConversion();
    expect(await shell.requestClose()).toBe(false);
    expect(consoleError).toHaveBeenCalledWith('Error showing confirmation dialog:', 'no dialog');
  });
});

describe('update banner and the settings page', () => {
  it('the banner sits above the pages and the settings button runs its manual check', async () => {
    localStorage.setItem('quirevane_skipped_version', '1.0.4');
    shell.reply('get_app_version', '1.0.3');
    shell.reply('get_user_settings', STORED_SETTINGS);
    shell.reply('get_default_output_directory', '/home/reader/Downloads');
    shell.reply('check_for_updates', {
      success: true,
      message: 'Update available',
      available: true,
      version: '1.0.4',
      body: '',
      date: null,
      manual_download_url: null,
    });
    const wrapper = await mountApp();
    expect(wrapper.find('.update-banner').exists()).toBe(false);

    await wrapper.find('.nav-item[data-page="settings"]').trigger('click');
    await flushPromises();
    expect(wrapper.find('.current-version').text()).toBe('Current version: 1.0.3');
    await wrapper.find('.check-updates').trigger('click');
    await flushPromises();
    expect(shell.callsOf('check_for_updates')).toHaveLength(2);
    const banner = wrapper.find('.update-banner');
    expect(banner.text()).toContain('Version 1.0.4 available');
    expect(banner.element.nextElementSibling.contains(wrapper.find('main').element)).toBe(true);
    expect(localStorage.getItem('quirevane_skipped_version')).toBeNull();
  });

  it('the PDF page replaces the page that was not yet available', async () => {
    const wrapper = await mountApp();
    await wrapper.find('.nav-item[data-page="pdf"]').trigger('click');
    expect(wrapper.find('.drop-box').text()).toContain('Click to select a PDF file');
    expect(wrapper.text()).not.toContain('This page is not yet available.');
  });
});

describe('toasts', () => {
  it('an error toast 3 s after a success toast goes 2 s after it appeared', async () => {
    vi.useFakeTimers();
    const toast = useToast();
    toast.showStatus('Saved', 'success');
    vi.advanceTimersByTime(3000);
    toast.showStatus('Broken', 'error');
    expect([toast.message.value, toast.type.value]).toEqual(['Broken', 'error']);
    vi.advanceTimersByTime(1999);
    expect(toast.message.value).toBe('Broken');
    vi.advanceTimersByTime(1);
    expect(toast.message.value).toBe('');
  });

  it('an info toast shows nothing', () => {
    const toast = useToast();
    toast.showStatus('Just so you know');
    toast.showStatus('Still info', 'info');
    expect(toast.message.value).toBe('');
  });

  it('shows the card with its message and closes it at once with ×', async () => {
    const wrapper = await mountApp();
    await shell.deliver('navigate_to_page', 'urls');
    await wrapper.find('#urls').setValue('junk');
    await wrapper.find('#ebook-title').setValue('T');
    // The validation toast is the page's: the Convert button is disabled, so call through the form.
    await wrapper.findComponent({ name: 'TitleConvertForm' }).vm.$emit('convert');
    await flushPromises();
    expect(wrapper.find('.toast-message').text()).toBe('Please select valid URLs and provide an ebook title');
    await wrapper.find('.toast button[aria-label="Close"]').trigger('click');
    expect(wrapper.find('.toast').exists()).toBe(false);
  });
});

describe('document guards', () => {
  it.each([
    [{ key: 'F5' }, true],
    [{ key: 'F12' }, true],
    [{ key: 'r', ctrlKey: true }, true],
    [{ key: 'r', metaKey: true }, true],
    [{ key: 'I', ctrlKey: true, shiftKey: true }, true],
    [{ key: 'i', ctrlKey: true, shiftKey: true }, true],
    [{ key: 'i', metaKey: true, shiftKey: true }, true],
    [{ key: 'u', ctrlKey: true }, true],
    [{ key: 'U', metaKey: true }, true],
    [{ key: 'i', ctrlKey: true }, false],
    [{ key: 'r' }, false],
    [{ key: 'F4' }, false],
    [{ key: 'a', ctrlKey: true }, false],
  ])('key %j suppressed: %s', (keys, suppressed) => {
    expect(isSuppressedKey({ ctrlKey: false, metaKey: false, shiftKey: false, ...keys })).toBe(suppressed);
  });

  it('suppresses the context menu, also over a text field, and the listed keys', () => {
    const target = document.createElement('div');
    const input = document.createElement('input');
    target.appendChild(input);
    installDocumentGuards(target);
    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    input.dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(true);
    const reload = new KeyboardEvent('keydown', { key: 'F5', bubbles: true, cancelable: true });
    const typing = new KeyboardEvent('keydown', { key: 'a', bubbles: true, cancelable: true });
    input.dispatchEvent(reload);
    input.dispatchEvent(typing);
    expect([reload.defaultPrevented, typing.defaultPrevented]).toEqual([true, false]);
  });
});
