import { ref } from 'vue';
import { outcomeFromFailure, outcomeFromResult } from './outcome.js';

/** Lets the page redraw once before a long call starts. */
export const yieldToEventLoop = () => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * One conversion at a time with its outcome line. The shell's close guard is armed for as long
 * as the conversion runs, whatever its end.
 */
export function useConversionRun(setConversionInProgress) {
  const converting = ref(false);
  const outcome = ref(null);

  async function run(convert) {
    converting.value = true;
    outcome.value = null;
    setConversionInProgress(true);
    try {
      outcome.value = outcomeFromResult(await convert());
    } catch (error) {
      outcome.value = outcomeFromFailure(error);
    } finally {
      converting.value = false;
      setConversionInProgress(false);
    }
  }

  // The outcome belongs to the input it was made from: a changed list, tab set or file drops it.
  const clearOutcome = () => {
    if (!converting.value) outcome.value = null;
  };

  return { converting, outcome, run, clearOutcome };
}
