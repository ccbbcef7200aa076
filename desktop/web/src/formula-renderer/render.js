// Typesets formulas with KaTeX and turns each into a cropped PNG, drawn through an SVG foreign
// object so the browser lays it out exactly as KaTeX meant.
import katex from 'katex';
import { findContentBox } from './content-box.js';
import { drawElements } from './foreign-object.js';

const CAPTURE_SCALE = 3;

// KaTeX draws a command it refuses (such as \href or \includegraphics without trust) in its error
// colour instead of throwing; this shade marks such text so a capture can tell it apart from a
// formula's own red.
const REFUSED_COMMAND_COLOUR = '#cc0001';
const REFUSED_COMMAND_RGB = 'rgb(204, 0, 1)';

// KaTeX never runs author-supplied commands such as \href or \includegraphics here.
function typeset(latex, element, displayMode, throwOnError) {
  katex.render(latex, element, {
    displayMode,
    throwOnError,
    strict: false,
    trust: false,
    errorColor: REFUSED_COMMAND_COLOUR,
  });
}

// Typesets a formula for capture; throws when KaTeX cannot parse it or drew a refused command
// instead of it, so the formula is never captured as a picture of an error.
export function typesetFormula(latex, element, displayMode) {
  typeset(latex, element, displayMode, true);
  const error = element.querySelector('.katex-error');
  if (error) throw new Error(error.title || `KaTeX could not typeset ${error.textContent}`);
  for (const marked of element.querySelectorAll('[style*="color"]')) {
    if (marked.style.color === REFUSED_COMMAND_RGB) throw new Error(`KaTeX refused ${marked.textContent}`);
  }
}

export function showPreview(latex, isBlock) {
  const preview = document.getElementById('preview');
  if (!preview) return;
  preview.replaceChildren();
  const box = document.createElement('div');
  box.className = 'formula';
  box.style.opacity = '0';
  box.style.transform = 'translateY(6px)';
  preview.appendChild(box);
  try {
    typeset(latex, box, isBlock, false);
  } catch {
    box.textContent = latex;
  }
  requestAnimationFrame(() => {
    box.style.opacity = '1';
    box.style.transform = 'none';
  });
}

export function cropCanvasToContent(canvas, scale) {
  const context = canvas.getContext('2d');
  const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
  const box = findContentBox(pixels, canvas.width, canvas.height, scale);
  if (!box) return canvas;
  const cropped = document.createElement('canvas');
  cropped.width = box.right - box.left + 1;
  cropped.height = box.bottom - box.top + 1;
  cropped
    .getContext('2d')
    .drawImage(canvas, box.left, box.top, cropped.width, cropped.height, 0, 0, cropped.width, cropped.height);
  return cropped;
}

function nextFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

// Formulas typeset for capture in one batch at most: they share one SVG picture, whose stylesheets
// and fonts cost the most of a batch. As many as the native side sends at once.
const MAX_BATCH = 16;

// A display formula's equation tag sits at the right edge of the formula's box; a box that shrinks
// to the formula would put the tag over it, so the formula gets room for its tag on both sides.
function makeRoomForTags(element) {
  for (const tag of element.querySelectorAll('.katex-display .tag')) {
    const html = tag.closest('.katex-html');
    if (!html) continue;
    const room = `calc(${tag.getBoundingClientRect().width}px + 1em)`;
    html.style.paddingLeft = room;
    html.style.paddingRight = room;
  }
}

// One request's container and element, typeset; throws for a formula KaTeX cannot typeset.
function typesetForCapture(request) {
  const container = document.createElement('div');
  Object.assign(container.style, {
    position: 'absolute',
    left: '0',
    top: '0',
    opacity: '0',
    pointerEvents: 'none',
    overflow: 'hidden',
    fontSize: '22px',
  });
  (document.getElementById('render-root') ?? document.body).appendChild(container);
  request.container = container;
  const element = document.createElement('div');
  element.className = 'formula-render-wrapper';
  Object.assign(element.style, {
    whiteSpace: 'nowrap',
    maxWidth: 'none',
    display: 'inline-block',
    padding: '24px',
    background: 'transparent',
  });
  container.appendChild(element);
  typesetFormula(request.latex, element, request.displayMode);
  makeRoomForTags(element);
  request.element = element;
}

function pngReply(canvas) {
  const cropped = cropCanvasToContent(canvas, CAPTURE_SCALE);
  const dataUrl = cropped.toDataURL('image/png');
  return {
    success: true,
    base64: dataUrl.slice(dataUrl.indexOf(',') + 1),
    width: cropped.width,
    height: cropped.height,
  };
}

function failureReply(error) {
  const failure = { success: false };
  if (error?.message) failure.error = error.message;
  return failure;
}

// Draws the typeset requests in one picture; when that fails, each alone, so one formula that
// cannot be drawn fails by itself.
async function drawRequests(requests) {
  try {
    const canvases = await drawElements(
      requests.map((request) => request.element),
      CAPTURE_SCALE,
    );
    requests.forEach((request, index) => (request.canvas = canvases[index]));
  } catch (error) {
    if (requests.length === 1) throw error;
    for (const request of requests) {
      try {
        [request.canvas] = await drawElements([request.element], CAPTURE_SCALE);
      } catch (alone) {
        request.failure = alone;
      }
    }
  }
}

async function renderBatch(requests) {
  const drawable = [];
  for (const request of requests) {
    try {
      typesetForCapture(request);
      drawable.push(request);
    } catch (error) {
      request.failure = error;
    }
  }
  try {
    if (drawable.length > 0) {
      await document.fonts.ready;
      await nextFrame();
      await drawRequests(drawable);
    }
  } catch (error) {
    for (const request of drawable) request.failure = error;
  }
  for (const request of requests) {
    let reply;
    try {
      reply = request.failure ? failureReply(request.failure) : pngReply(request.canvas);
    } catch (error) {
      reply = failureReply(error);
    }
    request.container?.remove();
    request.resolve(reply);
  }
}

const waiting = [];
let drawing = false;

// Requests that arrive together, or while a batch is being drawn, are drawn together.
async function drawWaiting() {
  try {
    while (waiting.length > 0) await renderBatch(waiting.splice(0, MAX_BATCH));
  } finally {
    drawing = false;
  }
}

// The reply for one formula: {success: true, base64, width, height} or {success: false, error}.
export function renderFormulaToPng(latex, displayMode) {
  return new Promise((resolve) => {
    waiting.push({ latex, displayMode, resolve });
    if (drawing) return;
    drawing = true;
    // Requests already on their way are taken into the first batch too.
    setTimeout(drawWaiting, 0);
  });
}
