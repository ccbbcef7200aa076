// The formula renderer window's page: answers every "render-formula" with one "formula-rendered"
// and shows the native side's "formula-progress" on its status card.
import 'katex/dist/katex.min.css';
import './renderer.css';
import { applyProgress, initialProgress } from './progress.js';
import { renderFormulaToPng, showPreview } from './render.js';

const log = (...parts) => console.log('[FormulaRenderer]', ...parts);

async function start() {
  log('Service started');
  const events = window.quirevane?.event;
  if (!events) {
    console.warn('[FormulaRenderer] The window shell interface is missing; not serving formulas');
    return;
  }
  let progress = initialProgress();

  await events.listen('render-formula', async ({ payload }) => {
    log('Received render request:', payload);
    const { request_id: requestId, latex, is_block: isBlock } = payload;
    showPreview(latex, isBlock);
    const result = await renderFormulaToPng(latex, isBlock);
    log(`Sending result for request ${requestId}`);
    await events.emit('formula-rendered', { request_id: requestId, ...result });
  });
  await events.listen('formula-progress', ({ payload }) => {
    progress = applyProgress(progress, payload);
    const status = document.getElementById('status-text');
    if (status) status.textContent = progress.text;
  });
  log('Listening for render-formula & formula-progress events...');
  await events.emit('formula-renderer-ready', { ready: true });
  log('Service ready signal sent');
}

start();
