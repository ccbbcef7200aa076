import { nextTick } from 'vue';

/**
 * Hands received input to its page and answers the bridge once the page has taken it.
 * The resolver goes into `readySlot` before the data is set, so the page finds it; a later
 * hand-over of the same kind replaces both, and only the one the page takes goes on.
 */
export async function handOver({ readySlot, pending, data, showPage, bringWindowToFront, emitReady }) {
  const taken = new Promise((resolve) => {
    readySlot.value = resolve;
  });
  pending.value = data;
  showPage();
  await taken;
  await bringWindowToFront();
  await emitReady();
}

/** The page's side: once it has taken the data and redrawn, it releases the waiting hand-over. */
export async function releaseHandOver(readySlot) {
  await nextTick();
  const resolve = readySlot.value;
  if (resolve) {
    resolve();
    readySlot.value = null;
  }
}
