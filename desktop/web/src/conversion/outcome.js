import { errorText } from '../api/backend-api.js';

// What the answer of a conversion says when the book was written but not added to the library.
const NOT_IN_LIBRARY = 'could not be added to the library';

// What the answer of a PDF conversion says of asked pages the OCR service did not return.
const MISSING_PAGES = /the OCR service did not return pages? [^;]+/;

/** The status line while a written book's library row waits for the database. */
export const LIBRARY_WAIT_TEXT = 'The book is written and waits for the library database...';

/** One address that did not convert, with its reason as the outcome lists it. */
export const failedAddress = (url, error) => ({ url, error: error || 'Conversion failed' });

// The addresses that did not convert, with their reasons, from the result's per-address list.
const failedAddresses = (urlResults) =>
  (Array.isArray(urlResults) ? urlResults : [])
    .filter((entry) => entry && entry.success === false)
    .map((entry) => failedAddress(entry.url, entry.error_message));

/**
 * `ConversionOutcome` of a conversion command's `ConversionResult`. A book made while some
 * addresses failed says so: how many of how many converted, and which failed and why.
 */
export function outcomeFromResult(result) {
  if (!result.success) return { type: 'error', message: result.message };
  const outcome = { type: 'success', filename: result.filename, file_path: result.file_path };
  // The book was written but its library row was not: the answer says so, and so does the page.
  if (typeof result.message === 'string' && result.message.includes(NOT_IN_LIBRARY)) {
    outcome.libraryProblem = result.message.slice(result.message.indexOf('The book was written to'));
  }
  // A book that lacks pages of the asked range says which, under the book's name.
  const missingPages = typeof result.message === 'string' ? result.message.match(MISSING_PAGES) : null;
  if (missingPages) outcome.missingPages = `The book is incomplete: ${missingPages[0]}.`;
  const failures = failedAddresses(result.url_results);
  if (failures.length > 0) {
    const total = result.url_results.length;
    outcome.summary = `${total - failures.length} of ${total} addresses converted; ${failures.length} failed`;
    outcome.failures = failures;
  }
  return outcome;
}

/**
 * `ConversionOutcome` of a conversion call that failed. `failures` are the addresses that failed
 * on the way, with their reasons (a conversion of which every address failed lists them all).
 */
export function outcomeFromFailure(error, failures = []) {
  const outcome = { type: 'error', message: errorText(error) };
  if (failures.length > 0) outcome.failures = failures;
  return outcome;
}
