// The address list of the URL page: parsing the field, progress of a running conversion, and
// the texts derived from them.
import { collectionTitle } from '../conversion/collection-title.js';

export const INVALID_URL = 'Invalid URL format';

export const SAMPLE_URLS = [
  'https://example.com/articles/reading-on-paper',
  'https://example.org/blog/the-quiet-library',
  'https://example.net/essays/notes-on-typography',
];

// Any absolute URL the WHATWG parser accepts counts, whatever its scheme.
function isAbsoluteUrl(text) {
  try {
    new URL(text);
    return true;
  } catch {
    return false;
  }
}

/** One `UrlEntry` per non-empty line, in order; every selection and badge starts afresh. */
export function parseUrlList(text) {
  return text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '')
    .map((url) =>
      isAbsoluteUrl(url)
        ? { url, isValid: true, selected: true, conversionStatus: 'pending' }
        : { url, isValid: false, selected: false, error: INVALID_URL, conversionStatus: 'pending' },
    );
}

/** The proposed title for the list, or null when it has no valid entry. */
export function defaultUrlsTitle(entries) {
  const first = entries.find((entry) => entry.isValid);
  return first ? collectionTitle(first.url, 'URL Collection') : null;
}

/**
 * Applies one "url_conversion_progress" payload. Entries are matched by their address text,
 * the first equal one wins. Returns the new { total, completed }.
 */
export function applyProgress(entries, payload, { total, completed }) {
  const next = { total: payload.total ?? total, completed };
  const entry = entries.find((candidate) => candidate.url === payload.url);
  if (!entry) return next;
  if (payload.status === 'processing') {
    entry.conversionStatus = 'processing';
  } else if (payload.status === 'success') {
    entry.conversionStatus = 'success';
    next.completed += 1;
  } else if (payload.status === 'failed') {
    entry.conversionStatus = 'failed';
    entry.conversionError = payload.error;
    next.completed += 1;
  }
  return next;
}

export function progressText(converting, completed, total) {
  if (!converting) return '';
  return completed < total ? `Reading pages (${completed}/${total})` : 'Crafting your ebook...';
}
