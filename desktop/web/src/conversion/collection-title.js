/**
 * The title proposed for a book made of several pages: the host name of the first address
 * without its first "www.", then " Collection"; `fallback` when the address does not parse or
 * has no host name (a mail link, a file address).
 */
export function collectionTitle(address, fallback) {
  let host;
  try {
    host = new URL(address).hostname;
  } catch {
    return fallback;
  }
  return host === '' ? fallback : `${host.replace('www.', '')} Collection`;
}
