import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { artifactsDir, holdThePagesClock, startHarness } from './harness.mjs';
import { STORED_SETTINGS } from '../unit/stored-settings.js';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness.stop());

const STORED = { ...STORED_SETTINGS, output_directory: null };

const LATEST = {
  success: true,
  message: "You're using the latest version",
  available: false,
  version: null,
  body: null,
  date: null,
  manual_download_url: null,
};
const UPDATE = {
  success: true,
  message: 'Update available',
  available: true,
  version: '1.0.4',
  body: 'Faster books.\n  <b>Bold?</b> <img src=x onerror="window.__hacked = true">',
  date: '2026-12-01T00:00:00Z',
  manual_download_url: null,
};

// The stub keeps what was saved across reloads of the page, as settings.json keeps it across
// runs, and refuses ports a u16 cannot hold.
function settingsStub({ stored, update }) {
  const stub = window.__stub;
  const read = () => JSON.parse(sessionStorage.getItem('settings.json') ?? JSON.stringify(stored));
  stub.replies.get_app_version = '1.0.3';
  stub.replies.get_default_output_directory = '/home/reader/Downloads';
  stub.replies.check_http_port = ({ port }) => (port === 9200 ? `Port ${port} is in use` : null);
  stub.replies.check_for_updates = update;
  stub.replies.get_user_settings = () => read();
  stub.replies.save_user_settings = ({ settings }) => {
    if (typeof settings.http_port !== 'number' || settings.http_port > 65535) return Promise.reject('Failed to save settings: invalid port');
    sessionStorage.setItem('settings.json', JSON.stringify(settings));
    return 'Settings saved successfully';
  };
}

test('settings are shown, saved with the restart offer, and read back', async () => {
  const page = await harness.openApp(settingsStub, { stored: STORED, update: LATEST });
  await page.locator('.nav-item[data-page="settings"]').click();
  await page.locator('.current-version', { hasText: 'Current version: 1.0.3' }).waitFor();
  assert.equal(await page.inputValue('#output-directory'), '/home/reader/Downloads');
  assert.ok(await page.locator('.save-button').isDisabled());

  await page.evaluate(() => {
    window.__stub.messageReply = 'Cancel';
  });
  await page.fill('#http-port', '9000');
  await page.locator('.restart-required', { hasText: 'Restart required' }).waitFor();
  await page.locator('.open-folder-option').click();
  assert.ok(await page.locator('.save-button').isEnabled());
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: join(artifactsDir, 'settings-page.png') });

  await page.locator('.save-button').click();
  await page.waitForFunction(() => window.__stub.messages.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__stub.messages), [
    {
      text: 'Port changed. Restart to apply this change. Restart now?',
      options: { title: 'Restart Required', kind: 'warning', buttons: 'OkCancel' },
    },
  ]);
  const [saved] = await page.evaluate(() => window.__stub.callsOf('save_user_settings'));
  assert.equal(
    JSON.stringify(saved.args.settings),
    '{"http_port":9000,"default_author":"Quirevane User","output_format":"epub","kindle_email":null,"sender_email":null,' +
      '"auto_send_to_kindle":false,"output_directory":"/home/reader/Downloads","open_folder_after_conversion":false,' +
      '"keep_temp_files":false,"network_timeout":60,"enable_image_optimization":true,"enable_debug_mode":false}',
  );
  assert.equal(await page.evaluate(() => window.__stub.restarts), 0);
  assert.ok(await page.locator('.save-button').isDisabled());

  // A new run reads back what was saved.
  await page.reload();
  await page.locator('.nav-item[data-page="settings"]').click();
  await page.locator('.current-version', { hasText: '1.0.3' }).waitFor();
  assert.equal(await page.inputValue('#http-port'), '9000');
  assert.equal(await page.inputValue('#output-directory'), '/home/reader/Downloads');
  assert.equal(await page.locator('.open-folder-option .check-mark').getAttribute('aria-checked'), 'false');
  assert.equal(await page.locator('.restart-required').count(), 0);
  assert.ok(await page.locator('.save-button').isDisabled());
  assert.deepEqual(page.scriptErrors, []);
});

test('a port that cannot serve is explained beside the field when it is left, and not saved', async () => {
  const page = await harness.openApp(settingsStub, { stored: STORED, update: LATEST });
  await page.locator('.nav-item[data-page="settings"]').click();
  await page.locator('.current-version', { hasText: '1.0.3' }).waitFor();
  await page.locator('#http-port').fill('');
  await page.locator('#http-port').pressSequentially('9200');
  assert.equal(await page.locator('.toast').count(), 0);
  assert.equal(await page.locator('.port-problem').count(), 0);
  await page.keyboard.press('Tab');
  await page.locator('.port-problem', { hasText: 'Port 9200 is in use' }).waitFor();
  await page.locator('.save-button').click();
  await page.locator('.port-problem', { hasText: 'Port 9200 is in use' }).waitFor();
  assert.equal(await page.evaluate(() => window.__stub.callsOf('save_user_settings').length), 0);
  await page.locator('#http-port').fill('500');
  await page.locator('.save-button').click();
  await page.locator('.port-problem', { hasText: 'Port number must be between 1000-65535' }).waitFor();
  assert.equal(await page.evaluate(() => window.__stub.callsOf('save_user_settings').length), 0);
  assert.equal(await page.locator('.toast').count(), 0);
  assert.deepEqual(page.scriptErrors, []);
});

test('a manual check in a build without an update server answers beside the button', async () => {
  const page = await harness.openApp(settingsStub, {
    stored: STORED,
    update: { ...LATEST, message: 'This build has no update server' },
  });
  await page.locator('.nav-item[data-page="settings"]').click();
  await page.locator('.check-updates').click();
  await page.locator('.update-answer', { hasText: 'This build has no update server' }).waitFor();
  assert.deepEqual(await page.evaluate(() => window.__stub.messages), []);
  assert.equal(await page.locator('.toast').count(), 0);
});

test('a restart accepted on the offer restarts through the process module', async () => {
  const page = await harness.openApp(settingsStub, { stored: STORED, update: LATEST });
  await page.locator('.nav-item[data-page="settings"]').click();
  await page.locator('.current-version', { hasText: '1.0.3' }).waitFor();
  await page.evaluate(() => {
    window.__stub.messageReply = 'Ok';
  });
  await page.fill('#http-port', '9100');
  await page.locator('.save-button').click();
  await page.waitForFunction(() => window.__stub.restarts === 1);
});

test('the update banner announces a version with its notes as text, and a skip outlives the run', async () => {
  const page = await harness.openApp(settingsStub, { stored: STORED, update: UPDATE });
  await page.locator('.update-banner', { hasText: 'Version 1.0.4 available' }).waitFor();
  await page.screenshot({ path: join(artifactsDir, 'update-banner.png') });

  await page.locator('.whats-new').click();
  const notes = page.locator('.release-notes');
  assert.equal(await notes.textContent(), 'Faster books.\n  <b>Bold?</b> <img src=x onerror="window.__hacked = true">');
  assert.equal(await notes.locator('*').count(), 0);
  assert.equal(await page.evaluate(() => window.__hacked), undefined);
  await page.screenshot({ path: join(artifactsDir, 'update-notes.png') });
  await page.locator('.notes-backdrop').click({ position: { x: 5, y: 5 } });
  assert.equal(await page.locator('.notes-card').count(), 0);

  await page.locator('.skip-version').click();
  assert.equal(await page.locator('.update-banner').count(), 0);
  assert.equal(await page.evaluate(() => localStorage.getItem('quirevane_skipped_version')), '1.0.4');

  // The next run's automatic check keeps the skipped version hidden.
  await page.reload();
  await page.waitForFunction(() => window.__stub.callsOf('check_for_updates').length === 1);
  // The stub answers in microtasks: once the next task runs, the reply has been acted on.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  assert.equal(await page.locator('.update-banner').count(), 0);
  assert.equal(await page.evaluate(() => localStorage.getItem('quirevane_skipped_version')), '1.0.4');

  // The settings page's manual check forgets the skip and shows the banner again.
  await page.locator('.nav-item[data-page="settings"]').click();
  // "Checking..." is shown for a moment of the page's clock, which stands still until it was seen.
  await holdThePagesClock(page);
  await page.locator('.check-updates').click();
  await page.locator('.check-updates', { hasText: 'Checking...' }).waitFor();
  await page.clock.resume();
  await page.locator('.update-banner', { hasText: 'Version 1.0.4 available' }).waitFor();
  await page.locator('.check-updates', { hasText: 'Check for Updates' }).waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('quirevane_skipped_version')), null);
  assert.deepEqual(page.scriptErrors, []);
});
