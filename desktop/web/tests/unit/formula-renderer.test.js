import { describe, expect, it } from 'vitest';
import { faceKey } from '../../src/formula-renderer/foreign-object.js';
import { typesetFormula } from '../../src/formula-renderer/render.js';
import { findContentBox, isContentPixel } from '../../src/formula-renderer/content-box.js';
import { applyProgress, initialProgress } from '../../src/formula-renderer/progress.js';

// An RGBA image of the given size, transparent, with the listed pixels set.
function image(width, height, pixels) {
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (const [x, y, colour] of pixels) rgba.set(colour, (y * width + x) * 4);
  return rgba;
}

const BLACK = [0, 0, 0, 255];

describe('isContentPixel', () => {
  it.each([
    ['opaque black', [0, 0, 0, 255], true],
    ['faint but dark', [0, 0, 0, 3], true],
    ['alpha at the threshold', [0, 0, 0, 2], false],
    ['opaque white', [255, 255, 255, 255], false],
    ['near white in every colour', [250, 250, 250, 255], false],
    ['one colour below 250', [255, 249, 255, 255], true],
  ])('%s', (_, [r, g, b, a], expected) => {
    expect(isContentPixel(r, g, b, a)).toBe(expected);
  });
});

describe('findContentBox', () => {
  it('widens the drawn pixels by ceil(scale) on each side', () => {
    const rgba = image(20, 10, [
      [8, 4, BLACK],
      [11, 5, BLACK],
    ]);
    expect(findContentBox(rgba, 20, 10, 3)).toEqual({ left: 5, top: 1, right: 14, bottom: 8 });
    expect(findContentBox(rgba, 20, 10, 1.5)).toEqual({ left: 6, top: 2, right: 13, bottom: 7 });
  });

  it('clamps the margin at the border of the image', () => {
    const rgba = image(6, 4, [
      [0, 0, BLACK],
      [5, 3, BLACK],
    ]);
    expect(findContentBox(rgba, 6, 4, 3)).toEqual({ left: 0, top: 0, right: 5, bottom: 3 });
  });

  it('finds nothing in an empty or all-white image', () => {
    expect(findContentBox(image(4, 4, []), 4, 4, 3)).toBeNull();
    const white = image(4, 4, [[1, 1, [255, 255, 255, 255]], [2, 2, [251, 252, 253, 255]]]);
    expect(findContentBox(white, 4, 4, 3)).toBeNull();
  });
});

describe('applyProgress', () => {
  it('keeps the numbers of an event that brings none', () => {
    let progress = applyProgress(initialProgress(), { state: 'update', current: 5, total: 12 });
    expect(progress.text).toBe('Rendering formula 5/12');
    progress = applyProgress(progress, { state: 'start' });
    expect(progress.text).toBe('Rendering formula 5/12');
  });

  it.each([
    [{ state: 'done', current: 3, total: 3 }, 'Rendering completed. Window will close.'],
    [{ state: 'failed', current: 0, total: 2, error: 'Formula renderer initialization timeout' },
      'Failed: Formula renderer initialization timeout'],
    [{ state: 'failed' }, 'Failed: Unknown error'],
    [{ state: 'start', current: 0, total: 0 }, 'Rendering formulas…'],
    [{ state: 'update', current: '2', total: '4' }, 'Rendering formulas…'],
    [undefined, 'Rendering formulas…'],
  ])('%j reads %s', (payload, text) => {
    expect(applyProgress(initialProgress(), payload).text).toBe(text);
  });
});

describe('typesetFormula', () => {
  it.each([
    ['a plain formula', 'E=mc^2', false],
    ['a display formula with its tag', 'x\\tag{1}', true],
    ['a formula in its own red', '\\color{red}{x} + \\textcolor{#cc0000}{y}', false],
  ])('typesets %s', (_, latex, displayMode) => {
    const element = document.createElement('div');
    typesetFormula(latex, element, displayMode);
    expect(element.querySelector('.katex-html')).not.toBeNull();
  });

  it.each([
    ['an unknown command', '\\foo{bar}', false, /Undefined control sequence: \\foo/],
    ['an inline tag', 'x\\tag{1}', false, /\\tag works only in display equations/],
    ['a cut-off fraction', '\\frac{1}{', true, /KaTeX parse error/],
    ['a link', '\\href{https://a.example}{x}', false, /KaTeX refused \\href/],
    ['a picture', '\\includegraphics{a.png}', false, /KaTeX refused \\includegraphics/],
  ])('fails on %s', (_, latex, displayMode, message) => {
    expect(() => typesetFormula(latex, document.createElement('div'), displayMode)).toThrow(message);
  });
});

describe('faceKey', () => {
  it.each([
    [['KaTeX_Main', 'normal', '400'], 'KaTeX_Main|normal|normal'],
    [['"KaTeX_Math", serif', 'italic', '400'], 'KaTeX_Math|italic|normal'],
    [["'KaTeX_Main'", 'normal', 'bold'], 'KaTeX_Main|normal|bold'],
    [['KaTeX_Main', 'oblique', '700'], 'KaTeX_Main|italic|bold'],
  ])('%j is %s', (args, key) => {
    expect(faceKey(...args)).toBe(key);
  });
});
