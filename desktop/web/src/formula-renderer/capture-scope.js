// What html2canvas leaves out of the copy of the page it makes for every capture. The copy needs
// only the formula and the page's styles; the status card (with its blurred layers) and KaTeX's
// visually hidden MathML copy of each formula cost time to copy, style and walk but draw nothing
// into the capture, and a module preload link would be fetched again by every copy.
export function leftOutOfCapture(node) {
  if (node.id === 'cover') return true;
  if (node.classList?.contains('katex-mathml')) return true;
  return node.tagName === 'LINK' && node.rel === 'modulepreload';
}
