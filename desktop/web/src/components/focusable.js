// The controls the keyboard can reach, and where it goes when the control it was on goes away.

export const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), textarea:not([disabled]), select:not([disabled]), a[href], [tabindex="0"]';

/**
 * The control nearest to `element` on the keyboard's way: the first one after it in the
 * document, which Tab would reach next, else the last one before it. Controls inside `element`
 * do not count.
 */
export function nearestControlOutside(element) {
  const controls = [...document.querySelectorAll(FOCUSABLE)].filter((control) => !element.contains(control));
  const after = controls.find((control) => element.compareDocumentPosition(control) & Node.DOCUMENT_POSITION_FOLLOWING);
  return after ?? controls.findLast((control) => element.compareDocumentPosition(control) & Node.DOCUMENT_POSITION_PRECEDING) ?? null;
}
