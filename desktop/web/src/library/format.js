// Texts of the library table's cells.

const SIZE_UNITS = ['B', 'KB', 'MB', 'GB'];

/** Seconds since the Unix epoch or a date text, as in "Mar 5, 2025"; "Unknown" without a value. */
export function formatDate(value) {
  if (value === null || value === undefined || value === '') return 'Unknown';
  const date = typeof value === 'number' ? new Date(value * 1000) : new Date(value);
  return date.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
}

/** Bytes with two decimals in B, KB, MB or GB (the largest unit); "N/A" without a positive size. */
export function formatSize(bytes) {
  if (!(bytes > 0)) return 'N/A';
  const unit = Math.max(0, Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), SIZE_UNITS.length - 1));
  return `${(bytes / 1024 ** unit).toFixed(2)} ${SIZE_UNITS[unit]}`;
}
