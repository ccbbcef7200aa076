// Rasterises a typeset element through an SVG foreign object: the browser's own layout engine
// draws the formula, with the page's stylesheets and the element's fonts carried inside the SVG
// (an SVG image loads nothing from outside, so each font goes in as a data address).

const XHTML = 'http://www.w3.org/1999/xhtml';

// The first address of a font face's `src`, resolved against its stylesheet.
function firstFontAddress(rule) {
  const match = /url\(\s*(['"]?)([^'")]+)\1\s*\)/.exec(rule.style.getPropertyValue('src'));
  if (!match) return null;
  return new URL(match[2], rule.parentStyleSheet?.href ?? document.baseURI).href;
}

function readAsDataAddress(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error ?? new Error('Could not read a font'));
    reader.readAsDataURL(blob);
  });
}

// The key a font face is looked up by: family without quotes, style and weight as numbers.
export function faceKey(family, style, weight) {
  const name = String(family).split(',')[0].trim().replace(/^['"]|['"]$/g, '');
  const slant = style === 'italic' || style === 'oblique' ? 'italic' : 'normal';
  const heavy = weight === 'bold' || Number(weight) >= 600 ? 'bold' : 'normal';
  return `${name}|${slant}|${heavy}`;
}

// The page's stylesheets once: every rule but the font faces as text, and each font face by key
// with its address; the font bytes are fetched when a formula first uses the face.
function readStyles() {
  const rules = [];
  const faces = new Map();
  for (const sheet of document.styleSheets) {
    let list;
    try {
      list = sheet.cssRules;
    } catch {
      continue;
    }
    for (const rule of list) {
      if (rule instanceof CSSFontFaceRule) {
        const address = firstFontAddress(rule);
        const key = faceKey(rule.style.getPropertyValue('font-family'), rule.style.getPropertyValue('font-style'), rule.style.getPropertyValue('font-weight'));
        if (address && !faces.has(key)) faces.set(key, { rule, address, text: null });
      } else {
        rules.push(rule.cssText);
      }
    }
  }
  return { css: rules.join('\n'), faces };
}

let styles = null;

async function faceText(face) {
  if (face.text === null) {
    face.text = (async () => {
      const response = await fetch(face.address);
      if (!response.ok) throw new Error(`Could not load the font ${face.address}`);
      const data = await readAsDataAddress(await response.blob());
      const style = face.rule.style;
      return `@font-face{font-family:${style.getPropertyValue('font-family')};font-style:${style.getPropertyValue('font-style') || 'normal'};font-weight:${style.getPropertyValue('font-weight') || 'normal'};src:url(${data})}`;
    })();
  }
  return face.text;
}

// The keys of the faces the element's text is drawn in.
function usedFaceKeys(element) {
  const keys = new Set();
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.data.trim() || !node.parentElement) continue;
    const style = getComputedStyle(node.parentElement);
    keys.add(faceKey(style.fontFamily, style.fontStyle, style.fontWeight));
  }
  return keys;
}

// The @font-face rules, with the font bytes inside, of every face the elements use.
async function embeddedFaces(elements) {
  if (styles === null) styles = readStyles();
  const keys = new Set();
  for (const element of elements) for (const key of usedFaceKeys(element)) keys.add(key);
  const texts = [];
  for (const key of keys) {
    const face = styles.faces.get(key);
    if (face) texts.push(await faceText(face));
  }
  return texts.join('\n');
}

function loadImage(address) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('The formula picture could not be drawn'));
    image.src = address;
  });
}

function escapeText(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// Draws each element at its laid-out size times `scale` into a canvas of its own, all from one
// SVG picture: the elements are stacked in it and cut apart afterwards.
export async function drawElements(elements, scale) {
  const fonts = await embeddedFaces(elements);
  const serializer = new XMLSerializer();
  const boxes = [];
  let top = 0;
  let width = 1;
  const parts = [];
  for (const element of elements) {
    const bounds = element.getBoundingClientRect();
    const boxWidth = Math.max(1, Math.ceil(bounds.width));
    const boxHeight = Math.max(1, Math.ceil(bounds.height));
    const clone = element.cloneNode(true);
    for (const hidden of clone.querySelectorAll('.katex-mathml')) hidden.remove();
    const color = getComputedStyle(element).color;
    parts.push(
      `<div xmlns="${XHTML}" style="position:absolute;left:0;top:${top}px;width:${boxWidth}px;height:${boxHeight}px;font-size:${getComputedStyle(element).fontSize};color:${color}">${serializer.serializeToString(clone)}</div>`,
    );
    boxes.push({ top, width: boxWidth, height: boxHeight });
    top += boxHeight;
    width = Math.max(width, boxWidth);
  }
  const height = Math.max(1, top);
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width * scale}" height="${height * scale}">` +
    `<foreignObject x="0" y="0" width="${width * scale}" height="${height * scale}">` +
    `<div xmlns="${XHTML}" style="position:relative;width:${width}px;height:${height}px;transform:scale(${scale});transform-origin:0 0">` +
    `<style>${escapeText(fonts)}\n${escapeText(styles.css)}</style>${parts.join('')}</div>` +
    `</foreignObject></svg>`;
  // A data address: a blob address would taint the canvas in WebKit.
  const picture = await loadImage(`data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`);
  // Canvases the crop reads back stay in memory, where reading them is cheap.
  return boxes.map((box) => {
    const canvas = document.createElement('canvas');
    canvas.width = box.width * scale;
    canvas.height = box.height * scale;
    canvas
      .getContext('2d', { willReadFrequently: true })
      .drawImage(picture, 0, box.top * scale, canvas.width, canvas.height, 0, 0, canvas.width, canvas.height);
    return canvas;
  });
}
