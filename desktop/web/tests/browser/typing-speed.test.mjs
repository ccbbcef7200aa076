import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness.stop());

// Every keystroke rebuilds the whole list; with a long list it must stay below what a typist
// notices. The time runs from the key press to the page's update, style and layout.
const LINES = 500;
const TYPED = 'abcdefghijklmnopqrst';
const BUDGET_MS = 50;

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

test(`typing into a ${LINES}-line URL list stays responsive`, async () => {
  const page = await harness.openApp();
  await page.locator('.nav-item[data-page="urls"]').click();
  const text = Array.from({ length: LINES }, (_, i) => `https://www.example.org/articles/${i}`).join('\n');
  await page.fill('#urls', text);
  await page.evaluate(stampKeystrokes);

  await page.locator('#urls').press('End');
  await page.keyboard.type(TYPED, { delay: 20 });
  const times = await page.evaluate(() => window.__keystrokeTimes.sort((a, b) => a - b));
  const median = times[Math.floor(times.length / 2)];
  console.log(`${LINES} lines: median ${median.toFixed(1)} ms, slowest ${times.at(-1).toFixed(1)} ms per keystroke`);

  assert.equal(times.length, TYPED.length);
  assert.equal(await page.locator('.url-row').count(), LINES);
  assert.equal((await page.locator('.url-text').last().textContent()).trim(), `https://www.example.org/articles/${LINES - 1}${TYPED}`);
  assert.ok(median < BUDGET_MS, `${median.toFixed(1)} ms per keystroke`);
  assert.deepEqual(page.scriptErrors, []);
});
