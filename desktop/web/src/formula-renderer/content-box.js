// Where a rasterised formula has drawn pixels: the crop of the renderer page, free of the DOM.

// A pixel counts as drawn when it is not (nearly) transparent and not (nearly) white.
export function isContentPixel(red, green, blue, alpha) {
  return alpha > 2 && (red < 250 || green < 250 || blue < 250);
}

// The box {left, top, right, bottom} (inclusive pixel indices) around every content pixel of the
// RGBA bytes, widened by ceil(scale) pixels on each side and kept inside the image; null when no
// pixel is content.
export function findContentBox(rgba, width, height, scale) {
  let left = width;
  let top = height;
  let right = -1;
  let bottom = -1;
  for (let y = 0; y < height; y += 1) {
    let offset = y * width * 4;
    for (let x = 0; x < width; x += 1, offset += 4) {
      if (!isContentPixel(rgba[offset], rgba[offset + 1], rgba[offset + 2], rgba[offset + 3])) continue;
      if (x < left) left = x;
      if (x > right) right = x;
      if (y < top) top = y;
      bottom = y;
    }
  }
  if (right < 0) return null;
  const margin = Math.ceil(1 * scale);
  return {
    left: Math.max(0, left - margin),
    top: Math.max(0, top - margin),
    right: Math.min(width - 1, right + margin),
    bottom: Math.min(height - 1, bottom + margin),
  };
}
