// The stage and formula progress of a running PDF conversion, as the native side reports them
// through "pdf_conversion_stage" and "formula-progress".

export const idleProgress = () => ({ state: 'idle', current: 0, total: 0, error: null });

const STAGE_LABELS = {
  uploading: 'Uploading PDF...',
  reading: 'Reading PDF...',
  converting_formulas: 'Converting formulas...',
  building: 'Crafting ebook...',
};

export const stageLabel = (converting, stage) => (converting ? (STAGE_LABELS[stage] ?? 'Preparing...') : '');

export function progressPercent({ current, total }) {
  if (!total) return 0;
  return Math.min(100, Math.round((current / total) * 100));
}

// The error of a progress payload as a text: texts as they are, any other value that is
// present (not null, false or 0) as its JSON text.
function errorOfPayload(error) {
  if (typeof error === 'string') return error;
  if (error === null || error === undefined || error === false || error === 0) return null;
  return JSON.stringify(error);
}

/** The `FormulaProgress` of one "formula-progress" payload, or null when it carries none. */
export function readFormulaProgress(payload) {
  let value = payload;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  if (value === null || typeof value !== 'object' || value.state === undefined || value.state === null) return null;
  return { state: value.state, current: value.current ?? 0, total: value.total ?? 0, error: errorOfPayload(value.error) };
}

/** The answer's note that some formulas were left as LaTeX text, or null when it has none. */
export function leftAsTextNote(result) {
  const message = result?.message;
  return typeof message === 'string' && / formulas were left as text$/.test(message) ? message : null;
}

/** The stage a new progress state moves the page to, or null when it leaves the stage as it is. */
export function stageOfProgressState(state) {
  if (state === 'start' || state === 'update') return 'converting_formulas';
  if (state === 'done') return 'building';
  return null;
}
