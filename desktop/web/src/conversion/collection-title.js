/**
 * The title proposed for a book made of several pages: the host name of the first address
 * without its first "www.", then " Collection"; `fallback` when the address does not parse.
 */
export function collectionTitle(address, fallback) {
  try {
    return `${new URL(address).hostname.replace('www.', '')} Collection`;
  } catch {
    return fallback;
  }
}
