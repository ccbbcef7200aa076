// Typesets one formula with KaTeX and turns it into a cropped PNG with html2canvas.
import katex from 'katex';
import html2canvas from 'html2canvas';
import { leftOutOfCapture } from './capture-scope.js';
import { findContentBox } from './content-box.js';

const CAPTURE_SCALE = 3;

// KaTeX never runs author-supplied commands such as \href or \includegraphics here.
function typeset(latex, element, displayMode) {
  katex.render(latex, element, { displayMode, throwOnError: false, strict: false, trust: false });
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
    typeset(latex, box, isBlock);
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

export async function renderFormulaToPng(latex, displayMode) {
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
  try {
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
    typeset(latex, element, displayMode);
    await document.fonts.ready;
    await nextFrame();
    const canvas = await html2canvas(element, {
      backgroundColor: null,
      logging: false,
      useCORS: true,
      allowTaint: false,
      scale: CAPTURE_SCALE,
      foreignObjectRendering: false,
      ignoreElements: leftOutOfCapture,
    });
    const cropped = cropCanvasToContent(canvas, CAPTURE_SCALE);
    container.remove();
    const dataUrl = cropped.toDataURL('image/png');
    return {
      success: true,
      base64: dataUrl.slice(dataUrl.indexOf(',') + 1),
      width: cropped.width,
      height: cropped.height,
    };
  } catch (error) {
    container.remove();
    const failure = { success: false };
    if (error?.message) failure.error = error.message;
    return failure;
  }
}
