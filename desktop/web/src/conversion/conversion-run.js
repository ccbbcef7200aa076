import { ref } from 'vue';
import { listen } from '../platform/shell-client.js';
import { outcomeFromFailure, outcomeFromResult } from './outcome.js';

/** Lets the page redraw once before a long call starts. */
export const yieldToEventLoop = () => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * One conversion at a time with its outcome line. The shell's close guard is armed for as long
 * as the conversion runs, whatever its end. With a `kind` ("tabs", "urls"), `waitingForLibrary`
 * is true from the native side's "conversion_waiting_for_library" of that kind (the book is
 * written, its library row waits for the database) until the conversion ends.
 */
export function useConversionRun(setConversionInProgress, { kind = null } = {}) {
  const converting = ref(false);
  const outcome = ref(null);
  const waitingForLibrary = ref(false);

  // `failures`, when given, names the addresses that failed on the way, for a call that fails.
  async function run(convert, { failures = () => [] } = {}) {
    converting.value = true;
    outcome.value = null;
    waitingForLibrary.value = false;
    setConversionInProgress(true);
    const stopWaiting = kind
      ? listen('conversion_waiting_for_library', ({ payload }) => {
          if (payload === kind && converting.value) waitingForLibrary.value = true;
        })
      : null;
    try {
      outcome.value = outcomeFromResult(await convert());
    } catch (error) {
      outcome.value = outcomeFromFailure(error, failures());
    } finally {
      converting.value = false;
      waitingForLibrary.value = false;
      setConversionInProgress(false);
      if (stopWaiting) (await stopWaiting)();
    }
  }

  // The outcome belongs to the input it was made from: a changed list, tab set or file drops it.
  const clearOutcome = () => {
    if (!converting.value) outcome.value = null;
  };

  return { converting, outcome, run, clearOutcome, waitingForLibrary };
}
