import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import SettingsPage from '../../src/pages/SettingsPage.vue';
import { isDirty, portOutOfRange } from '../../src/settings/settings-form.js';
import { installFakeShell } from './fake-shell.js';
import { deferred, mountPage, pageServices } from './page-services.js';
import { STORED_SETTINGS } from './stored-settings.js';

const PORT_WARNING = 'Port number must be between 1000-65535';
const DOWNLOADS = '/home/reader/Downloads';

let shell;
let services;
let consoleError;
let stored;
let busyPorts;

beforeEach(() => {
  shell = installFakeShell();
  services = pageServices();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  stored = { ...STORED_SETTINGS };
  busyPorts = new Set([9100]);
  shell.reply('get_app_version', '1.0.3');
  shell.reply('get_default_output_directory', DOWNLOADS);
  shell.reply('check_http_port', ({ port }) => (busyPorts.has(port) ? `Port ${port} is in use` : null));
  shell.reply('get_user_settings', () => ({ ...stored }));
  shell.reply('save_user_settings', ({ settings }) => {
    if (typeof settings.http_port !== 'number' || settings.http_port > 65535) {
      return Promise.reject('Failed to save settings: invalid type: expected u16');
    }
    stored = { ...settings };
    return 'Settings saved successfully';
  });
});
afterEach(() => {
  consoleError.mockRestore();
  vi.useRealTimers();
});

async function mountSettings() {
  const wrapper = mountPage(SettingsPage, services);
  await flushPromises();
  return wrapper;
}
const saveButton = (wrapper) => wrapper.find('.save-button');
const isClean = (wrapper) => saveButton(wrapper).attributes('disabled') !== undefined;
const savedTexts = () => shell.callsOf('save_user_settings').map((call) => JSON.stringify(call.args.settings));
const restartQuestions = () => shell.messages.filter((message) => message.options.title === 'Restart Required');

describe('settings form values', () => {
  it.each([
    [999, true],
    [1000, false],
    [65535, false],
    [65536, true],
    ['', true],
    [Number.NaN, true],
  ])('port %j is out of range: %s', (port, outside) => {
    expect(portOutOfRange(port)).toBe(outside);
  });

  it('records with equal values are clean, any changed value makes them dirty', () => {
    expect(isDirty({ a: 1, b: 'x' }, { a: 1, b: 'x' })).toBe(false);
    expect(isDirty({ a: 1, b: 'x' }, { a: 1, b: 'y' })).toBe(true);
  });
});

describe('SettingsPage', () => {
  it('shows the stored settings and the version, and starts clean', async () => {
    const wrapper = await mountSettings();
    expect(wrapper.find('#http-port').element.value).toBe('8765');
    expect(wrapper.find('#output-directory').element.value).toBe('/books');
    expect(wrapper.find('.open-folder-option .check-mark').attributes('aria-checked')).toBe('true');
    expect(wrapper.find('.current-version').text()).toBe('Current version: 1.0.3');
    expect(isClean(wrapper)).toBe(true);
    expect(wrapper.find('.restart-required').exists()).toBe(false);
  });

  it('stored settings without a folder show the folder books go to, clean, stored with the next save', async () => {
    stored.output_directory = null;
    const wrapper = await mountSettings();
    expect(wrapper.find('#output-directory').element.value).toBe(DOWNLOADS);
    expect(isClean(wrapper)).toBe(true);
    await wrapper.find('.open-folder-option').trigger('click');
    await saveButton(wrapper).trigger('click');
    await flushPromises();
    expect(stored.output_directory).toBe(DOWNLOADS);
    expect(stored.open_folder_after_conversion).toBe(false);
    expect(isClean(wrapper)).toBe(true);
  });

  it('takes no input until the stored settings have arrived, so they are never overwritten by defaults', async () => {
    const reply = deferred();
    shell.reply('get_user_settings', () => reply.promise);
    const wrapper = mountPage(SettingsPage, services);
    await flushPromises();
    expect(wrapper.find('.settings-form').attributes('disabled')).toBeDefined();
    expect(wrapper.find('.reset-button').attributes('disabled')).toBeDefined();
    await wrapper.find('.open-folder-option').trigger('click');
    await wrapper.find('.reset-button').trigger('click');
    await saveButton(wrapper).trigger('click');
    await flushPromises();
    expect(shell.callsOf('save_user_settings')).toHaveLength(0);

    reply.resolve({ ...stored, http_port: 9200, open_folder_after_conversion: false });
    await flushPromises();
    expect(wrapper.find('.settings-form').attributes('disabled')).toBeUndefined();
    expect(wrapper.find('#http-port').element.value).toBe('9200');
    expect(wrapper.find('.open-folder-option .check-mark').attributes('aria-checked')).toBe('false');
    expect(isClean(wrapper)).toBe(true);
  });

  it('a failed load keeps the defaults with an empty folder', async () => {
    shell.fail('get_user_settings', 'Failed to read settings');
    const wrapper = await mountSettings();
    expect(consoleError).toHaveBeenCalledWith('Failed to load settings:', 'Failed to read settings');
    expect(services.showStatus.mock.calls).toEqual([['Failed to load settings, using defaults', 'error']]);
    expect(wrapper.find('#http-port').element.value).toBe('8765');
    expect(wrapper.find('#output-directory').element.value).toBe('');
    expect(isClean(wrapper)).toBe(true);
  });

  it('a stored port out of range is shown with its reason beside the field on load', async () => {
    stored.http_port = 80;
    const wrapper = await mountSettings();
    expect(wrapper.find('.port-problem').text()).toBe(PORT_WARNING);
    expect(services.showStatus).not.toHaveBeenCalled();
  });

  it('a port change is saved with the restart offer; Cancel keeps running, a second save offers nothing', async () => {
    shell.answerMessages('Cancel');
    const wrapper = await mountSettings();
    await wrapper.find('#http-port').setValue('9000');
    expect(wrapper.find('.restart-required').text()).toBe('Restart required');
    await saveButton(wrapper).trigger('click');
    await flushPromises();
    expect(stored.http_port).toBe(9000);
    expect(restartQuestions()).toEqual([
      {
        text: 'Port changed. Restart to apply this change. Restart now?',
        options: { title: 'Restart Required', kind: 'warning', buttons: 'OkCancel' },
      },
    ]);
    expect(shell.restarts).toHaveLength(0);
    expect(isClean(wrapper)).toBe(true);
    expect(wrapper.find('.restart-required').exists()).toBe(false);

    await wrapper.find('.open-folder-option').trigger('click');
    await saveButton(wrapper).trigger('click');
    await flushPromises();
    expect(savedTexts()).toHaveLength(2);
    expect(restartQuestions()).toHaveLength(1);
    expect(services.showStatus).not.toHaveBeenCalled();
  });

  it('OK on the restart offer restarts the program', async () => {
    shell.answerMessages('Ok');
    const wrapper = await mountSettings();
    await wrapper.find('#http-port').setValue('9001');
    await saveButton(wrapper).trigger('click');
    await flushPromises();
    await vi.dynamicImportSettled();
    await flushPromises();
    expect(shell.restarts).toHaveLength(1);
  });

  it.each([
    ['a port below 1000', '500', PORT_WARNING],
    ['an emptied field', '', PORT_WARNING],
    ['a port above 65535', '70000', PORT_WARNING],
    ['a port with a fraction', '22261.5', 'Port number must be a whole number'],
    ['a port another program holds', '9100', 'Port 9100 is in use'],
  ])('%s is refused before saving, with its reason beside the field', async (_name, typed, reason) => {
    const wrapper = await mountSettings();
    await wrapper.find('#http-port').setValue(typed);
    await saveButton(wrapper).trigger('click');
    await flushPromises();
    expect(wrapper.find('.port-problem').text()).toBe(reason);
    expect(wrapper.find('.restart-required').exists()).toBe(false);
    expect(shell.callsOf('save_user_settings')).toHaveLength(0);
    expect(restartQuestions()).toHaveLength(0);
    expect(services.showStatus).not.toHaveBeenCalled();
    expect(isClean(wrapper)).toBe(false);
  });

  it('a port is judged when the field is left, not on each keystroke, and typing clears the reason', async () => {
    const wrapper = await mountSettings();
    const field = wrapper.find('#http-port');
    for (const typed of ['9', '91', '910']) {
      await field.setValue(typed);
      // A port the form refuses needs no restart.
      expect(wrapper.find('.restart-required').exists()).toBe(false);
    }
    await field.setValue('9100');
    expect(wrapper.find('.restart-required').exists()).toBe(true);
    expect(wrapper.find('.port-problem').exists()).toBe(false);
    expect(shell.callsOf('check_http_port')).toHaveLength(0);
    await field.trigger('blur');
    await flushPromises();
    expect(wrapper.find('.port-problem').text()).toBe('Port 9100 is in use');
    expect(wrapper.find('.restart-required').exists()).toBe(false);
    await field.setValue('9101');
    expect(wrapper.find('.port-problem').exists()).toBe(false);
    await field.trigger('blur');
    await flushPromises();
    expect(wrapper.find('.port-problem').exists()).toBe(false);
    expect(services.showStatus).not.toHaveBeenCalled();
  });

  it('the port the program already listens on needs no check', async () => {
    const wrapper = await mountSettings();
    await wrapper.find('.open-folder-option').trigger('click');
    await saveButton(wrapper).trigger('click');
    await flushPromises();
    expect(shell.callsOf('check_http_port')).toHaveLength(0);
    expect(savedTexts()).toHaveLength(1);
  });

  it('Browse with a port that cannot serve stores the folder and keeps the old port', async () => {
    shell.answerDialogs('/chosen/folder');
    const wrapper = await mountSettings();
    await wrapper.find('#http-port').setValue('9100');
    await wrapper.find('.browse-button').trigger('click');
    await flushPromises();
    expect(stored).toMatchObject({ http_port: 8765, output_directory: '/chosen/folder' });
    expect(wrapper.find('.port-problem').text()).toBe('Port 9100 is in use');
    expect(isClean(wrapper)).toBe(false);
  });

  it('Reset on stored non-default values makes the form dirty and Save stores all twelve defaults', async () => {
    Object.assign(stored, { default_author: 'Someone Else', kindle_email: 'me@kindle.example', network_timeout: 5, http_port: 9300 });
    shell.answerMessages('Cancel');
    const wrapper = await mountSettings();
    await wrapper.find('.reset-button').trigger('click');
    expect(isClean(wrapper)).toBe(false);
    expect(shell.callsOf('save_user_settings')).toHaveLength(0);
    await saveButton(wrapper).trigger('click');
    await flushPromises();
    expect(savedTexts()).toEqual([
      '{"http_port":8765,"default_author":"Quirevane User","output_format":"epub","kindle_email":null,"sender_email":null,' +
        '"auto_send_to_kindle":false,"output_directory":"/home/reader/Downloads","open_folder_after_conversion":true,' +
        '"keep_temp_files":false,"network_timeout":60,"enable_image_optimization":true,"enable_debug_mode":false}',
    ]);
    expect(restartQuestions()).toHaveLength(1);
  });

  it('Browse after a port change stores the port without an offer; the next Save offers the restart', async () => {
    shell.answerMessages('Cancel');
    shell.answerDialogs('/chosen/folder');
    const wrapper = await mountSettings();
    await wrapper.find('#http-port').setValue('9000');
    await wrapper.find('.browse-button').trigger('click');
    await flushPromises();
    expect(shell.dialogs).toEqual([{ directory: true, multiple: false, defaultPath: '/books' }]);
    expect(stored).toMatchObject({ http_port: 9000, output_directory: '/chosen/folder' });
    expect(wrapper.find('#output-directory').element.value).toBe('/chosen/folder');
    expect(restartQuestions()).toHaveLength(0);
    expect(isClean(wrapper)).toBe(true);

    await wrapper.find('.open-folder-option').trigger('click');
    await saveButton(wrapper).trigger('click');
    await flushPromises();
    expect(restartQuestions()).toHaveLength(1);
  });

  it('a cancelled folder picker changes nothing', async () => {
    const wrapper = await mountSettings();
    await wrapper.find('.browse-button').trigger('click');
    await flushPromises();
    expect(shell.callsOf('save_user_settings')).toHaveLength(0);
    expect(wrapper.find('#output-directory').element.value).toBe('/books');
  });

  const saveFailures = [
    ['disk full', 'Failed to save settings: disk full'],
    ['no permission', 'Failed to save settings: I/O error: cannot write /data/settings.json: Permission denied'],
    [
      'a folder in the way',
      'Failed to save settings: I/O error: /data/settings.json is a folder, not a settings file: move it away and save again',
    ],
  ];

  it.each(saveFailures)('a failed save after Browse says why (%s) and keeps the folder in the form', async (_name, answer) => {
    shell.answerDialogs('/chosen');
    shell.fail('save_user_settings', answer);
    const wrapper = await mountSettings();
    await wrapper.find('.browse-button').trigger('click');
    await flushPromises();
    expect(consoleError).toHaveBeenCalledWith('Failed to save settings:', answer);
    expect(services.showStatus.mock.calls).toEqual([[answer, 'error']]);
    expect(wrapper.find('#output-directory').element.value).toBe('/chosen');
    expect(isClean(wrapper)).toBe(false);
  });

  it('a folder picker that fails says so and changes nothing', async () => {
    shell.answerDialogs(() => Promise.reject('the portal is gone'));
    const wrapper = await mountSettings();
    await wrapper.find('.browse-button').trigger('click');
    await flushPromises();
    expect(services.showStatus.mock.calls).toEqual([['Failed to select directory', 'error']]);
    expect(shell.callsOf('save_user_settings')).toHaveLength(0);
    expect(wrapper.find('#output-directory').element.value).toBe('/books');
  });

  it.each(saveFailures)('a failed Save says why (%s) and keeps the form dirty', async (_name, answer) => {
    shell.fail('save_user_settings', answer);
    const wrapper = await mountSettings();
    await wrapper.find('.open-folder-option').trigger('click');
    await saveButton(wrapper).trigger('click');
    await flushPromises();
    expect(services.showStatus.mock.calls).toEqual([[answer, 'error']]);
    expect(isClean(wrapper)).toBe(false);
  });

  it('Check for Updates runs the shell check and shows "Checking..." for 1.5 s', async () => {
    vi.useFakeTimers();
    const wrapper = await mountSettings();
    await wrapper.find('.check-updates').trigger('click');
    expect(services.globalCheckForUpdates).toHaveBeenCalledOnce();
    expect(wrapper.find('.check-updates').text()).toBe('Checking...');
    expect(wrapper.find('.check-updates').attributes('disabled')).toBeDefined();
    await vi.advanceTimersByTimeAsync(1499);
    expect(wrapper.find('.check-updates').text()).toBe('Checking...');
    await vi.advanceTimersByTimeAsync(1);
    expect(wrapper.find('.check-updates').text()).toBe('Check for Updates');
  });

  it.each([
    ['no update server', 'This build has no update server', 'This build has no update server'],
    ['the latest version', "You're using the latest version", "You're using the latest version"],
    ['a banner or a toast', null, null],
  ])('Check for Updates that finds %s answers beside the button', async (_name, answer, shown) => {
    services.globalCheckForUpdates.mockResolvedValue(answer);
    const wrapper = await mountSettings();
    await wrapper.find('.check-updates').trigger('click');
    await flushPromises();
    const line = wrapper.find('.update-answer');
    expect(line.exists() ? line.text() : null).toBe(shown);
  });

  it('a failed version read still loads the settings', async () => {
    shell.fail('get_app_version', 'no version');
    const wrapper = await mountSettings();
    expect(wrapper.find('.current-version').text()).toBe('Current version:');
    expect(wrapper.find('#output-directory').element.value).toBe('/books');
  });
});
