// Walking a page of the app with the keyboard in browser tests.
import assert from 'node:assert/strict';

// What has the keyboard focus: its class list, and whether a ring shows around it.
export const focused = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    const style = getComputedStyle(element);
    return {
      className: String(element.className),
      id: element.id,
      page: element.dataset?.page ?? null,
      ring: style.outlineStyle !== 'none' && style.outlineWidth !== '0px',
    };
  });

// Presses Tab until the focused element matches `matches`; every control passed on the way shows
// a ring. Fails after `limit` presses.
export async function tabTo(page, matches, limit = 80) {
  for (let presses = 0; presses < limit; presses += 1) {
    await page.keyboard.press('Tab');
    const now = await focused(page);
    assert.ok(now.ring, `no focus ring on ${now.className || now.id}`);
    if (matches(now)) return now;
  }
  assert.fail('the control was never reached with Tab');
}

export const hasClass = (name) => (now) => now.className.split(/\s+/).includes(name);

export const navigateTo = async (page, key) => {
  await tabTo(page, (now) => now.page === key);
  await page.keyboard.press('Enter');
};
