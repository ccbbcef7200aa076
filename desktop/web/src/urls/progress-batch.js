// Progress reports of a running conversion arrive as fast as the native side sends them (a
// hundred addresses give hundreds of reports); the page applies them together, at most about
// ten times a second, so the list is redrawn once per batch instead of once per report.

export const PROGRESS_BATCH_MS = 100;

/** Collects payloads and hands them to `apply` as one list, `interval` ms after the first. */
export function progressBatch(apply, interval = PROGRESS_BATCH_MS) {
  let queued = [];
  let timer = null;

  function flush() {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (queued.length === 0) return;
    const batch = queued;
    queued = [];
    apply(batch);
  }

  function push(payload) {
    queued.push(payload);
    if (timer === null) timer = setTimeout(flush, interval);
  }

  return { push, flush };
}
