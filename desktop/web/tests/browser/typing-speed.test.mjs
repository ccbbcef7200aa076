import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness.stop());

// Every keystroke parses the whole list again, so a keystroke could cost more as the list grows;
// it must grow no faster than the list. The time runs from the key press to the page's update, style and
// layout, and the long list is compared with a short one typed into in the same run. The fastest
// keystroke of each counts: a busy machine only adds time to some of them, while a cost that grows
// with the list is in every one.
const SHORT_LINES = 50;
const LINES = 500;
const TYPED = 'abcdefghijklmnopqrst';
// Ten times the lines: a cost in proportion stays near 10, one that grows with the square near 100.
const MOST_RATIO = 30;

function stampKeystrokes() {
  window.__keystrokeTimes = [];
  let pressed = 0;
  document.addEventListener('keydown', () => (pressed = performance.now()), true);
  // Vue patches in a microtask queued by the field's own input handler; ours runs after it.
  document.addEventListener('input', () =>
    queueMicrotask(() =>
      Promise.resolve().then(() => {
        document.body.getBoundingClientRect();
        window.__keystrokeTimes.push(performance.now() - pressed);
      }),
    ),
  );
}

// Types into a list of `lines` addresses and gives the fastest keystroke's time.
async function fastestKeystroke(lines) {
  const page = await harness.openApp();
  await page.locator('.nav-item[data-page="urls"]').click();
  const text = Array.from({ length: lines }, (_, i) => `https://www.example.org/articles/${i}`).join('\n');
  await page.fill('#urls', text);
  // A long list is drawn a slice per frame; the typing starts once every row is there.
  await page.locator('.url-row').nth(lines - 1).waitFor();
  await page.evaluate(stampKeystrokes);

  await page.locator('#urls').press('End');
  await page.keyboard.type(TYPED, { delay: 20 });
  const times = await page.evaluate(() => window.__keystrokeTimes.sort((a, b) => a - b));
  const median = times[Math.floor(times.length / 2)];
  console.log(
    `${lines} lines: fastest ${times[0].toFixed(1)} ms, median ${median.toFixed(1)} ms, slowest ${times.at(-1).toFixed(1)} ms per keystroke`,
  );

  assert.equal(times.length, TYPED.length);
  assert.equal(await page.locator('.url-row').count(), lines);
  assert.equal((await page.locator('.url-text').last().textContent()).trim(), `https://www.example.org/articles/${lines - 1}${TYPED}`);
  assert.deepEqual(page.scriptErrors, []);
  return times[0];
}

test(`typing into a ${LINES}-line URL list costs no more per line than into a short one`, async () => {
  const short = await fastestKeystroke(SHORT_LINES);
  const long = await fastestKeystroke(LINES);
  // A floor of a tenth of a millisecond keeps a timer's granularity out of the short figure.
  const ratio = long / Math.max(short, 0.1);
  assert.ok(ratio < MOST_RATIO, `${long.toFixed(1)} ms per keystroke at ${LINES} lines, ${short.toFixed(1)} ms at ${SHORT_LINES}`);
});
