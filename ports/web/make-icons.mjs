// Draws the page's icons from the game's own 64 x 64 icon bitmap, each size a
// whole multiple of it (or a whole fraction), the key colour made transparent.
// Usage: node make-icons.mjs ICON.bmp OUT_DIR SIZE...
import { deflateSync } from 'node:zlib';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const KEY = [249, 57, 198]; // red, green, blue of the transparent colour

function readBitmap(path) {
  const b = readFileSync(path);
  if (b.toString('latin1', 0, 2) !== 'BM') {
    throw new Error(path + ' is not a bitmap');
  }
  const offset = b.readUInt32LE(10);
  const width = b.readInt32LE(18);
  const rawHeight = b.readInt32LE(22);
  const bits = b.readUInt16LE(28);
  if (bits !== 24 || b.readUInt32LE(30) !== 0) {
    throw new Error(path + ': only uncompressed 24-bit bitmaps are drawn');
  }
  const height = Math.abs(rawHeight);
  const stride = Math.ceil(width * 3 / 4) * 4;
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    const row = offset + (rawHeight > 0 ? height - 1 - y : y) * stride;
    for (let x = 0; x < width; ++x) {
      const blue = b[row + x * 3], green = b[row + x * 3 + 1], red = b[row + x * 3 + 2];
      const o = (y * width + x) * 4;
      const key = red === KEY[0] && green === KEY[1] && blue === KEY[2];
      rgba[o] = red; rgba[o + 1] = green; rgba[o + 2] = blue; rgba[o + 3] = key ? 0 : 255;
    }
  }
  return { width, height, rgba };
}

const CRC_TABLE = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) {
    c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) {
    c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  }
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function png(width, height, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per channel
  header[9] = 6; // RGBA
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; ++y) {
    rgba.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const [iconPath, outDir, ...sizes] = process.argv.slice(2);
const icon = readBitmap(iconPath);
for (const size of sizes.map(Number)) {
  const out = Buffer.alloc(size * size * 4);
  for (let y = 0; y < size; ++y) {
    const sy = Math.floor(y * icon.height / size);
    for (let x = 0; x < size; ++x) {
      const sx = Math.floor(x * icon.width / size);
      icon.rgba.copy(out, (y * size + x) * 4, (sy * icon.width + sx) * 4, (sy * icon.width + sx) * 4 + 4);
    }
  }
  writeFileSync(join(outDir, 'icon-' + size + '.png'), png(size, size, out));
}
