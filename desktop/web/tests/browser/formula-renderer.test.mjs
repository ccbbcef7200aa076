import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { artifactsDir, startHarness } from './harness.mjs';

// Each formula's picture from the renderer page is compared with KaTeX's own layout of the same
// formula, drawn by the browser at the capture's scale: glyph by glyph (runs of inked columns),
// the top and bottom ink rows must agree, so a misplaced relation sign, a subscript that is not
// lowered, a clipped superscript or a tag drawn over the formula shows.
const CASES = [
  { name: 'relation and superscript', latex: 'E=mc^2', block: false, glyphs: 5 },
  { name: 'subscript under superscript', latex: 'a_{i}^{2}', block: false, glyphs: 2 },
  { name: 'fraction', latex: '\\frac{a}{b}', block: false, glyphs: 1 },
  { name: 'display with a tag', latex: 'x\\tag{1}', block: true, glyphs: 4 },
];
const SCALE = 3;
const ROW_TOLERANCE = 4; // device pixels: a little over one CSS pixel at scale 3

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness.stop());

// The glyph columns of a PNG (as Base64) cropped to its ink: [{left, right, top, bottom}] with rows
// counted from the top of the ink.
async function glyphRuns(page, base64) {
  return page.evaluate(async (data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const { data: rgba, width, height } = context.getImageData(0, 0, canvas.width, canvas.height);
    const inked = (x, y) => {
      const i = (y * width + x) * 4;
      return rgba[i + 3] > 128 && Math.max(rgba[i], rgba[i + 1], rgba[i + 2]) < 160;
    };
    const columns = [];
    let inkTop = height;
    for (let x = 0; x < width; x += 1) {
      let top = -1;
      let bottom = -1;
      for (let y = 0; y < height; y += 1) {
        if (!inked(x, y)) continue;
        if (top < 0) top = y;
        bottom = y;
      }
      columns.push(top < 0 ? null : { top, bottom });
      if (top >= 0) inkTop = Math.min(inkTop, top);
    }
    const runs = [];
    for (let x = 0; x < width; x += 1) {
      const column = columns[x];
      if (!column) continue;
      const last = runs.at(-1);
      if (last && last.right === x - 1) {
        last.right = x;
        last.top = Math.min(last.top, column.top - inkTop);
        last.bottom = Math.max(last.bottom, column.bottom - inkTop);
      } else {
        runs.push({ left: x, right: x, top: column.top - inkTop, bottom: column.bottom - inkTop });
      }
    }
    return { width, height, runs };
  }, base64);
}

// KaTeX's own layout of the formula at the page's scale, as a PNG in Base64: the renderer page's
// stylesheet, the same font size and padding, and a display formula as wide as KaTeX wants it.
async function katexLayout(reference, rendererCss, html, block) {
  await reference.setContent(
    `<!DOCTYPE html><html><head><link rel="stylesheet" href="${rendererCss}"></head>` +
      `<body style="margin:0;background:#fff;overflow:visible"><div id="formula" style="font-size:22px;padding:24px;` +
      `${block ? 'width:600px' : 'display:inline-block;white-space:nowrap'};color:#0f172a">${html}</div></body></html>`,
  );
  await reference.evaluate(() => document.fonts.ready);
  const shot = await reference.locator('#formula').screenshot({ omitBackground: true });
  return shot.toString('base64');
}

async function renderedReply(page, requestId) {
  const handle = await page.waitForFunction(
    (id) => window.__stub.emitted.find((event) => event.name === 'formula-rendered' && event.payload.request_id === id),
    requestId,
  );
  return (await handle.jsonValue()).payload;
}

test('formula pictures keep KaTeX layout row for row', async () => {
  const page = await harness.openPage('formula-renderer.html');
  await page.waitForFunction(() => window.__stub.emitted.some((event) => event.name === 'formula-renderer-ready'));
  const rendererCss = await page.evaluate(() => [...document.styleSheets].map((sheet) => sheet.href).find(Boolean));
  const reference = await harness.openPage('formula-renderer.html', { scale: SCALE });
  await mkdir(artifactsDir, { recursive: true });

  for (const [index, { name, latex, block, glyphs }] of CASES.entries()) {
    const requestId = `request-${index}`;
    await page.evaluate(
      ([id, text, isBlock]) => window.__stub.deliver('render-formula', { request_id: id, latex: text, is_block: isBlock }),
      [requestId, latex, block],
    );
    const reply = await renderedReply(page, requestId);
    assert.equal(reply.success, true, `${name}: ${reply.error}`);
    // The preview holds KaTeX's markup of the same formula.
    const html = await page.locator('#preview .formula').innerHTML();
    const expected = await glyphRuns(page, await katexLayout(reference, rendererCss, html, block));
    const picture = await glyphRuns(page, reply.base64);
    await writeFile(join(artifactsDir, `formula-${index}.png`), Buffer.from(reply.base64, 'base64'));

    assert.equal(expected.runs.length, glyphs, `${name}: KaTeX's own layout has ${glyphs} glyph runs`);
    assert.equal(picture.runs.length, expected.runs.length, `${name}: glyph runs ${JSON.stringify(picture.runs)}`);
    picture.runs.forEach((run, glyph) => {
      const want = expected.runs[glyph];
      for (const edge of ['top', 'bottom'])
        assert.ok(
          Math.abs(run[edge] - want[edge]) <= ROW_TOLERANCE,
          `${name}, glyph ${glyph}: ${edge} ink row ${run[edge]}, KaTeX's own ${want[edge]}`,
        );
      assert.ok(
        Math.abs(run.right - run.left - (want.right - want.left)) <= ROW_TOLERANCE,
        `${name}, glyph ${glyph}: ${run.right - run.left + 1} columns wide, KaTeX's own ${want.right - want.left + 1}`,
      );
    });
  }
});

test('a formula KaTeX cannot typeset comes back as a failure, and the page goes on', async () => {
  const page = await harness.openPage('formula-renderer.html');
  await page.waitForFunction(() => window.__stub.emitted.some((event) => event.name === 'formula-renderer-ready'));
  const cases = [
    ['\\foo{bar}', false, /Undefined control sequence/],
    ['x\\tag{1}', false, /\\tag works only in display equations/],
    ['\\href{https://a.example}{x}', false, /KaTeX refused \\href/],
    ['\\includegraphics{a.png}', false, /KaTeX refused \\includegraphics/],
    ['x^2', false, null],
  ];
  // Delivered at once: the page draws them together and still answers each alone.
  await page.evaluate((list) => {
    list.forEach(([latex, isBlock], index) => window.__stub.deliver('render-formula', { request_id: `r${index}`, latex, is_block: isBlock }));
  }, cases);
  for (const [index, [latex, , error]] of cases.entries()) {
    const reply = await renderedReply(page, `r${index}`);
    if (error) {
      assert.equal(reply.success, false, latex);
      assert.match(reply.error, error, latex);
      assert.equal(reply.base64, undefined);
    } else {
      assert.equal(reply.success, true, `${latex}: ${reply.error}`);
      assert.ok(reply.width > 30 && reply.height > 30, `${latex}: ${reply.width}x${reply.height}`);
    }
  }
});
