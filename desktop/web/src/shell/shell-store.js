// The services App gives every page, under Symbol injection keys, and the hand-over state of
// received tabs and URL lists. Received data is held shallowly: a hand-over is replaced as a
// whole, never changed inside, so Vue has no reason to walk its tabs and picture bytes.
import { shallowRef } from 'vue';

export const ShellKeys = Object.freeze({
  showStatus: Symbol('showStatus'),
  switchToTab: Symbol('switchToTab'),
  setConversionInProgress: Symbol('setConversionInProgress'),
  pendingTabsData: Symbol('pendingTabsData'),
  clearPendingTabsData: Symbol('clearPendingTabsData'),
  pendingTabsReadyResolve: Symbol('pendingTabsReadyResolve'),
  pendingUrlsData: Symbol('pendingUrlsData'),
  clearPendingUrlsData: Symbol('clearPendingUrlsData'),
  pendingUrlsReadyResolve: Symbol('pendingUrlsReadyResolve'),
  globalCheckForUpdates: Symbol('globalCheckForUpdates'),
});

/** The pending hand-overs with their ready slots; one store for the window's life. */
export function createHandOverStore() {
  const pendingTabsData = shallowRef(null);
  const pendingUrlsData = shallowRef(null);
  return {
    pendingTabsData,
    clearPendingTabsData: () => {
      pendingTabsData.value = null;
    },
    pendingTabsReadyResolve: shallowRef(null),
    pendingUrlsData,
    clearPendingUrlsData: () => {
      pendingUrlsData.value = null;
    },
    pendingUrlsReadyResolve: shallowRef(null),
  };
}

/** The injection table: every shell service under its key, as `provide` takes them. */
export function shellProvisions(services) {
  return Object.entries(ShellKeys).map(([name, key]) => {
    if (!(name in services)) throw new Error(`shell service ${name} is missing`);
    return [key, services[name]];
  });
}
