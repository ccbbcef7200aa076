// The services the shell gives every page, as test doubles that record what a page did.
import { flushPromises, mount } from '@vue/test-utils';
import { vi } from 'vitest';
import { createHandOverStore, shellProvisions } from '../../src/shell/shell-store.js';

export function pageServices() {
  const handOvers = createHandOverStore();
  return {
    ...handOvers,
    clearPendingTabsData: vi.fn(handOvers.clearPendingTabsData),
    clearPendingUrlsData: vi.fn(handOvers.clearPendingUrlsData),
    showStatus: vi.fn(),
    switchToTab: vi.fn(),
    setConversionInProgress: vi.fn(),
    globalCheckForUpdates: vi.fn(),
  };
}

export const mountPage = (component, services) =>
  mount(component, { global: { provide: Object.fromEntries(shellProvisions(services)) } });

/** A promise with its resolve and reject, for replies a test releases when it wants. */
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets pending promises and one zero-delay timer (a page's redraw pause) run. */
export async function settle() {
  await flushPromises();
  await new Promise((resolve) => setTimeout(resolve, 0));
  await flushPromises();
}

/**
 * Whether a control takes no input: disabled, or locked while it keeps the keyboard (a button or
 * a read-only field marked aria-disabled).
 */
export const isLocked = (control) =>
  control.attributes('disabled') !== undefined ||
  (control.attributes('aria-disabled') === 'true' && (control.element.tagName === 'BUTTON' || control.attributes('readonly') !== undefined));
