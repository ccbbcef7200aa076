export const CLOSE_QUESTION =
  'A conversion is currently in progress. Are you sure you want to close the application? ' +
  'This will interrupt the conversion process.';

/** The close-requested handler: asks before closing while a conversion runs. */
export function closeGuard({ isConversionInProgress, askYesNo }) {
  return async (event) => {
    if (!isConversionInProgress()) return;
    try {
      const close = await askYesNo(CLOSE_QUESTION, { title: 'Conversion in Progress', kind: 'warning' });
      if (!close) event.preventDefault();
    } catch (error) {
      console.error('Error showing confirmation dialog:', error);
      event.preventDefault();
    }
  };
}
