// The services the shell gives every page, as test doubles that record what a page did.
import { ref, shallowRef } from 'vue';
import { flushPromises, mount } from '@vue/test-utils';
import { vi } from 'vitest';

export function pageServices() {
  const services = {
    showStatus: vi.fn(),
    switchToTab: vi.fn(),
    setConversionInProgress: vi.fn(),
    pendingTabsData: ref(null),
    pendingTabsReadyResolve: shallowRef(null),
    pendingUrlsData: ref(null),
    pendingUrlsReadyResolve: shallowRef(null),
  };
  services.clearPendingTabsData = vi.fn(() => (services.pendingTabsData.value = null));
  services.clearPendingUrlsData = vi.fn(() => (services.pendingUrlsData.value = null));
  return services;
}

export const mountPage = (component, services) => mount(component, { global: { provide: services } });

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
