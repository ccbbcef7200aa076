// The status card's reading of "formula-progress" events.

export function initialProgress() {
  return { total: 0, current: 0, text: 'Rendering formulas…' };
}

// The progress after one event: numbers are taken only when they are numbers.
export function applyProgress(progress, payload) {
  const { state, current, total, error } = payload ?? {};
  const next = { ...progress };
  if (typeof total === 'number') next.total = total;
  if (typeof current === 'number') next.current = current;
  if (state === 'done') next.text = 'Rendering completed. Window will close.';
  else if (state === 'failed') next.text = `Failed: ${error || 'Unknown error'}`;
  else if (next.total > 0) next.text = `Rendering formula ${next.current}/${next.total}`;
  else next.text = 'Rendering formulas…';
  return next;
}
