import { errorText } from '../api/backend-api.js';

/** `ConversionOutcome` of a conversion command's `ConversionResult`. */
export const outcomeFromResult = (result) =>
  result.success
    ? { type: 'success', filename: result.filename, file_path: result.file_path }
    : { type: 'error', message: result.message };

/** `ConversionOutcome` of a conversion call that failed. */
export const outcomeFromFailure = (error) => ({ type: 'error', message: errorText(error) });
