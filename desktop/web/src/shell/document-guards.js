// Keys that would reload the page or open developer views in the webview.
export function isSuppressedKey(event) {
  const key = event.key.toLowerCase();
  const command = event.ctrlKey || event.metaKey;
  if (key === 'f5' || key === 'f12') return true;
  if (command && (key === 'r' || key === 'u')) return true;
  return command && event.shiftKey && key === 'i';
}

/** Suppresses the context menu everywhere and the keys above, for the whole document. */
export function installDocumentGuards(target = document) {
  target.addEventListener('contextmenu', (event) => event.preventDefault());
  target.addEventListener('keydown', (event) => {
    if (isSuppressedKey(event)) event.preventDefault();
  });
}
