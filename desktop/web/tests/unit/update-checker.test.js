import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import UpdateChecker from '../../src/components/UpdateChecker.vue';
import { ShellKeys } from '../../src/shell/shell-store.js';
import { SKIPPED_VERSION_KEY } from '../../src/updates/update-checker.js';
import { updateKind, versionNumbers } from '../../src/updates/version.js';
import { installFakeShell } from './fake-shell.js';
import { deferred } from './page-services.js';

describe('version numbers', () => {
  it.each([
    ['1.0.3', [1, 0, 3]],
    ['v2.1', [2, 1, 0]],
    ['vv1.2.3', [0, 2, 3]],
    ['1.x.7', [1, 0, 7]],
    ['2.0.0-beta', [2, 0, 0]],
    ['10.20.30.40', [10, 20, 30]],
    ['', [0, 0, 0]],
  ])('%j reads as %j', (text, numbers) => {
    expect(versionNumbers(text)).toEqual(numbers);
  });

  it.each([
    ['2.0.0', '1.0.3', 'major'],
    ['1.1.0', '1.0.3', 'minor'],
    ['1.0.4', '1.0.3', 'patch'],
    ['1.9.0', '2.0.0', 'minor'],
    ['v1.0.3', '1.0.3', 'patch'],
    ['1.0', '1.0.3', 'patch'],
  ])('%s against %s is a %s update', (next, current, kind) => {
    expect(updateKind(next, current)).toBe(kind);
  });
});

const HOUR = 60 * 60 * 1000;
const update = (version, body = 'Fixes') => ({
  success: true,
  message: 'Update available',
  available: true,
  version,
  body,
  date: '2026-12-01',
  manual_download_url: null,
});
const LATEST = { success: true, message: "You're using the latest version", available: false, version: null, body: null, date: null, manual_download_url: null };

let shell;
let showStatus;
let consoleError;
let mounted;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  localStorage.clear();
  shell = installFakeShell();
  shell.reply('get_app_version', '1.0.3');
  showStatus = vi.fn();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  mounted = null;
});
afterEach(() => {
  mounted?.unmount();
  consoleError.mockRestore();
  vi.useRealTimers();
});

async function mountChecker(props = {}) {
  mounted = mount(UpdateChecker, { props, global: { provide: { [ShellKeys.showStatus]: showStatus } } });
  await flushPromises();
  return mounted;
}
const banner = (wrapper) => wrapper.find('.update-banner');
const nextHour = async () => {
  await vi.advanceTimersByTimeAsync(HOUR);
  await flushPromises();
};

describe('UpdateChecker', () => {
  it('checks at start and every 60 minutes until unmounted', async () => {
    shell.reply('check_for_updates', LATEST);
    const wrapper = await mountChecker();
    expect(shell.callsOf('check_for_updates')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(HOUR - 1);
    expect(shell.callsOf('check_for_updates')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.callsOf('check_for_updates')).toHaveLength(2);
    expect(shell.callsOf('get_app_version')).toHaveLength(1);
    wrapper.unmount();
    mounted = null;
    await nextHour();
    expect(shell.callsOf('check_for_updates')).toHaveLength(2);
  });

  it('checks nothing by itself without automatic checking', async () => {
    await mountChecker({ autoCheck: false });
    await nextHour();
    expect(shell.calls).toEqual([]);
  });

  it('a skipped 1.0.4 stays hidden from automatic checks and comes back with a manual one', async () => {
    shell.reply('check_for_updates', update('1.0.4'));
    const wrapper = await mountChecker();
    expect(banner(wrapper).find('.update-version').text()).toBe('Version 1.0.4 available');
    await wrapper.find('.skip-version').trigger('click');
    expect(banner(wrapper).exists()).toBe(false);
    expect(localStorage.getItem(SKIPPED_VERSION_KEY)).toBe('1.0.4');

    await nextHour();
    expect(shell.callsOf('check_for_updates')).toHaveLength(2);
    expect(banner(wrapper).exists()).toBe(false);

    await wrapper.vm.checkForUpdates(false);
    await flushPromises();
    expect(banner(wrapper).exists()).toBe(true);
    expect(localStorage.getItem(SKIPPED_VERSION_KEY)).toBeNull();
  });

  it('the skipped version is read from storage kept by an earlier run', async () => {
    localStorage.setItem(SKIPPED_VERSION_KEY, '1.1.0');
    shell.reply('check_for_updates', update('1.1.0'));
    const wrapper = await mountChecker();
    expect(banner(wrapper).exists()).toBe(false);
  });

  it('a major update shows in spite of a stored skip and offers no "Skip Version"', async () => {
    localStorage.setItem(SKIPPED_VERSION_KEY, '2.0.0');
    shell.reply('check_for_updates', update('2.0.0'));
    const wrapper = await mountChecker();
    expect(banner(wrapper).exists()).toBe(true);
    expect(wrapper.find('.skip-version').exists()).toBe(false);
    expect(localStorage.getItem(SKIPPED_VERSION_KEY)).toBe('2.0.0');
  });

  it('the release notes show as text in their dialog, and close by button, cross or backdrop', async () => {
    shell.reply('check_for_updates', update('1.0.4', 'Line one\n  <img src=x onerror="alert(1)"><b>bold</b>'));
    const wrapper = await mountChecker();
    for (const close of ['.notes-close', '[aria-label="Close"]', '.notes-backdrop']) {
      await wrapper.find('.whats-new').trigger('click');
      expect(wrapper.find('.notes-card h3').text()).toBe("What's new in 1.0.4");
      const notes = wrapper.find('.release-notes');
      expect(notes.element.textContent).toBe('Line one\n  <img src=x onerror="alert(1)"><b>bold</b>');
      expect(notes.element.children).toHaveLength(0);
      await wrapper.find(close).trigger('click');
      expect(wrapper.find('.notes-card').exists()).toBe(false);
    }
  });

  it.each([
    ['no body', null],
    ['an empty body', ''],
  ])('a result with %s offers no "What\'s new"', async (_name, body) => {
    shell.reply('check_for_updates', update('1.0.4', body));
    const wrapper = await mountChecker();
    expect(banner(wrapper).exists()).toBe(true);
    expect(wrapper.find('.whats-new').exists()).toBe(false);
  });

  it('a failed automatic check opens the message dialog, a failed manual one shows a toast', async () => {
    shell.reply('check_for_updates', { ...LATEST, success: false, message: 'Failed to check for updates: timed out' });
    const wrapper = await mountChecker();
    expect(shell.messages).toEqual([{ text: 'Failed to check for updates: timed out', options: { title: 'Update Check Failed', kind: 'error' } }]);
    expect(showStatus).not.toHaveBeenCalled();
    await wrapper.vm.checkForUpdates(false);
    expect(showStatus.mock.calls).toEqual([['Failed to check for updates: timed out', 'error']]);
    expect(shell.messages).toHaveLength(1);
  });

  it('a call that fails shows nothing when automatic and a toast when manual', async () => {
    shell.fail('check_for_updates', 'Command check_for_updates not found');
    const wrapper = await mountChecker();
    expect(shell.messages).toEqual([]);
    expect(showStatus).not.toHaveBeenCalled();
    await wrapper.vm.checkForUpdates(false);
    expect(showStatus.mock.calls).toEqual([['Failed to check for updates: Command check_for_updates not found', 'error']]);
  });

  it('a showing banner stays when a later check fails and goes when the latest version is reported', async () => {
    shell.reply('check_for_updates', update('1.0.4'));
    const wrapper = await mountChecker();
    shell.fail('check_for_updates', 'offline');
    await nextHour();
    expect(banner(wrapper).exists()).toBe(true);
    shell.reply('check_for_updates', LATEST);
    await nextHour();
    expect(banner(wrapper).exists()).toBe(false);
  });

  it('a manual check during a running one asks nothing of its own and gets that check\'s answer', async () => {
    const reply = deferred();
    shell.reply('check_for_updates', () => reply.promise);
    const wrapper = await mountChecker();
    const manual = wrapper.vm.checkForUpdates(false);
    expect(shell.callsOf('check_for_updates')).toHaveLength(1);
    reply.resolve(LATEST);
    expect(await manual).toBe("You're using the latest version");
    shell.reply('check_for_updates', LATEST);
    await wrapper.vm.checkForUpdates(false);
    expect(shell.callsOf('check_for_updates')).toHaveLength(2);
  });

  it.each([
    ['no update server', { ...LATEST, message: 'This build has no update server' }, 'This build has no update server'],
    ['the latest version', LATEST, "You're using the latest version"],
    ['an update', update('1.0.4'), null],
    ['a failure', { ...LATEST, success: false, message: 'Failed to check for updates: timed out' }, null],
  ])('a manual check that finds %s answers %j to its caller', async (_name, reply, answer) => {
    shell.reply('check_for_updates', reply);
    const wrapper = await mountChecker({ autoCheck: false });
    expect(await wrapper.vm.checkForUpdates(false)).toBe(answer);
  });

  it('an answer without an update server opens no dialog and shows no toast, automatic or manual', async () => {
    shell.reply('check_for_updates', { ...LATEST, message: 'This build has no update server' });
    const wrapper = await mountChecker();
    await wrapper.vm.checkForUpdates(false);
    await nextHour();
    expect(shell.callsOf('check_for_updates')).toHaveLength(3);
    expect(shell.messages).toEqual([]);
    expect(showStatus).not.toHaveBeenCalled();
    expect(banner(wrapper).exists()).toBe(false);
  });

  it('the failure dialog of an automatic check does not hold up a manual check', async () => {
    const dialog = deferred();
    shell.answerMessages(() => dialog.promise);
    shell.reply('check_for_updates', { ...LATEST, success: false, message: 'Failed to check for updates: timed out' });
    const wrapper = await mountChecker();
    expect(shell.messages).toHaveLength(1);
    shell.reply('check_for_updates', LATEST);
    expect(await wrapper.vm.checkForUpdates(false)).toBe("You're using the latest version");
    expect(shell.callsOf('check_for_updates')).toHaveLength(2);
    dialog.resolve('Ok');
  });

  it('"Update Now" shows "Installing..." and runs one installation at a time', async () => {
    const install = deferred();
    shell.reply('check_for_updates', update('1.0.4'));
    shell.reply('install_update', () => install.promise);
    const wrapper = await mountChecker();
    await wrapper.find('.update-now').trigger('click');
    expect(wrapper.find('.update-now').text()).toBe('Installing...');
    expect(wrapper.find('.update-now').attributes('disabled')).toBeDefined();
    await wrapper.vm.installUpdate();
    expect(shell.callsOf('install_update')).toHaveLength(1);
    install.resolve({ success: false, message: 'No updates available to install' });
    await flushPromises();
    expect(showStatus.mock.calls).toEqual([['No updates available to install', 'error']]);
    expect(wrapper.find('.update-now').text()).toBe('Update Now');
  });

  it('a failed installation call shows its text in a toast', async () => {
    shell.reply('check_for_updates', update('1.0.4'));
    shell.fail('install_update', 'signature mismatch');
    const wrapper = await mountChecker();
    await wrapper.find('.update-now').trigger('click');
    await flushPromises();
    expect(showStatus.mock.calls).toEqual([['Failed to install update: signature mismatch', 'error']]);
  });
});
