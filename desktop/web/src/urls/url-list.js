// The address list of the URL page: parsing the field, progress of a running conversion, and
// the texts derived from them.
import { collectionTitle } from '../conversion/collection-title.js';
import { failedAddress } from '../conversion/outcome.js';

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

// An entry as parsing leaves it: nothing ticked or unticked by hand, no badge.
const isPristine = (entry) => entry.selected === entry.isValid && entry.conversionStatus === 'pending' && entry.conversionError === undefined;

/**
 * One `UrlEntry` per non-empty line, in order, in one pass; selections and badges start afresh.
 * An entry of `previous` at the same place with the same address that still stands as parsing
 * left it is taken over as it is, so an edit checks and redraws only the lines it changed.
 */
export function parseUrlList(text, previous = []) {
  const entries = [];
  let start = 0;
  while (start <= text.length) {
    let end = text.indexOf('\n', start);
    if (end === -1) end = text.length;
    const url = text.slice(start, end).trim();
    if (url !== '') {
      const before = previous[entries.length];
      if (before?.url === url && isPristine(before)) entries.push(before);
      else
        entries.push(
          isAbsoluteUrl(url)
            ? { url, isValid: true, selected: true, conversionStatus: 'pending' }
            : { url, isValid: false, selected: false, error: INVALID_URL, conversionStatus: 'pending' },
        );
    }
    start = end + 1;
  }
  return entries;
}

/** The proposed title from the first `count` entries, or null when they hold no valid one. */
export function defaultUrlsTitle(entries, count = entries.length) {
  for (let index = 0; index < count; index += 1) {
    if (entries[index].isValid) return collectionTitle(entries[index].url, 'URL Collection');
  }
  return null;
}

/**
 * Whether an input event is the user typing or deleting inside a line: the line under the caret
 * is then still being written (a paste, a drop or a line break ends it).
 */
export const isTypingInput = (event) => /^(insertText|insertCompositionText|insertReplacementText|delete)/.test(event?.inputType ?? '');

/** True when the field's last line has text and no line feed after it. */
export const lastLineHasText = (text) => text.slice(text.lastIndexOf('\n') + 1).trim() !== '';

const FIELD_ROWS = { fewest: 4, most: 10 };

/** Rows of the address field: one per line of its text, from 4 up to 10; beyond that it scrolls. */
export function addressFieldRows(text) {
  let lines = 1;
  for (let at = text.indexOf('\n'); at !== -1 && lines < FIELD_ROWS.most; at = text.indexOf('\n', at + 1)) lines += 1;
  return Math.max(lines, FIELD_ROWS.fewest);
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

/** The entries whose address failed in the last conversion, with the reason its report gave. */
export const failedEntries = (entries) =>
  entries.filter((entry) => entry.conversionStatus === 'failed').map((entry) => failedAddress(entry.url, entry.conversionError));

export function progressText(converting, completed, total) {
  if (!converting) return '';
  return completed < total ? `Reading pages (${completed}/${total})` : 'Crafting your ebook...';
}
