// A long list of rows is put on the page a slice per animation frame: a paste of hundreds of
// addresses then costs a few short frames instead of one long one. A list that only changes
// its rows (typing, progress) keeps every row shown.
import { onBeforeUnmount, ref, watch } from 'vue';

export const ROWS_PER_FRAME = 25;

/** How many of the `length` rows to draw now; grows by `perFrame` each frame until all are. */
export function useRowReveal(length, perFrame = ROWS_PER_FRAME) {
  const shown = ref(Math.min(length.value, perFrame));
  let frame = null;

  function grow() {
    frame = null;
    shown.value = Math.min(length.value, shown.value + perFrame);
    if (shown.value < length.value) frame = requestAnimationFrame(grow);
  }

  watch(
    length,
    (count) => {
      shown.value = Math.min(count, Math.max(shown.value, perFrame));
      if (frame === null && shown.value < count) frame = requestAnimationFrame(grow);
    },
    { flush: 'sync' },
  );
  onBeforeUnmount(() => {
    if (frame !== null) cancelAnimationFrame(frame);
  });

  return shown;
}
