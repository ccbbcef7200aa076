// The update checker's state and its three actions: the check, the installation and skipping a
// version. One instance lives for the window's life; the settings page reaches its manual check
// through the shell.
import { computed, ref, shallowRef } from 'vue';
import { errorText } from '../api/backend-api.js';
import { updateKind } from './version.js';

/** The local-storage key of the one skipped version; it outlives the program. */
export const SKIPPED_VERSION_KEY = 'quirevane_skipped_version';

export function useUpdateChecker({ api, showStatus, showMessage, storage }) {
  const available = ref(false);
  const result = shallowRef(null);
  const notesOpen = ref(false);
  const checking = ref(false);
  const installing = ref(false);
  const dismissed = ref(false);
  const kind = ref('patch');
  let currentVersion = null;

  const bannerShown = computed(() => available.value && !dismissed.value);

  function showUpdate(update, newKind, automatic) {
    if (automatic && newKind !== 'major' && update.version === storage.getItem(SKIPPED_VERSION_KEY)) return;
    if (!automatic) storage.removeItem(SKIPPED_VERSION_KEY);
    kind.value = newKind;
    available.value = true;
    result.value = update;
    notesOpen.value = false;
    dismissed.value = false;
  }

  // The running check; a check asked for meanwhile gets its answer instead of a second one.
  let running = null;

  /**
   * Resolves with the text a manual check shows where it was asked for: the reply's message
   * when the check found nothing to install (for example "This build has no update server"),
   * null when a banner or a failure message says it instead.
   */
  function checkForUpdates(automatic) {
    if (running) return running;
    running = runCheck(automatic).finally(() => {
      running = null;
    });
    return running;
  }

  async function runCheck(automatic) {
    checking.value = true;
    try {
      if (currentVersion === null) currentVersion = await api.getAppVersion();
      const reply = await api.checkForUpdates();
      if (reply.success && reply.available && reply.version) {
        showUpdate(reply, updateKind(reply.version, currentVersion), automatic);
        return null;
      }
      if (reply.success) {
        available.value = false;
        result.value = null;
        return reply.message;
      }
      // The dialog is not waited for: the check is over, and a later one is not held up by it.
      if (automatic) showMessage(reply.message, { title: 'Update Check Failed', kind: 'error' }).catch(() => {});
      else showStatus(reply.message, 'error');
    } catch (error) {
      if (!automatic) showStatus(`Failed to check for updates: ${errorText(error)}`, 'error');
    } finally {
      checking.value = false;
    }
    return null;
  }

  // On success the native side restarts the program, so this page goes away.
  async function installUpdate() {
    if (installing.value) return;
    installing.value = true;
    try {
      const reply = await api.installUpdate();
      if (!reply.success) showStatus(reply.message, 'error');
    } catch (error) {
      showStatus(`Failed to install update: ${errorText(error)}`, 'error');
    } finally {
      installing.value = false;
    }
  }

  function skipVersion() {
    if (result.value?.version) storage.setItem(SKIPPED_VERSION_KEY, result.value.version);
    dismissed.value = true;
  }

  return { available, result, notesOpen, checking, installing, dismissed, kind, bannerShown, checkForUpdates, installUpdate, skipVersion };
}
