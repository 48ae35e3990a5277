// What the page tests share of driving the game's page: the board serving it,
// its probe, its frames, where a screen pixel lies in the page, the pen, and
// how its words stand on their ground.
import { spawn } from 'node:child_process';
import { join } from 'node:path';

// The game's own counters (window.zandrelProbe), as they are now.
export const probe = (page) => page.evaluate(() => ({ ...window.zandrelProbe }));

// The game's page has started its game and shown a few frames.
export const playing = (page) => page.waitForFunction(() =>
  window.zandrelProbe.state === 'playing' && window.zandrelProbe.frames > 2, { timeout: 15000 });

// Lets the game run for at least count more frames.
export async function frames(page, count) {
  const start = (await probe(page)).frames;
  await page.waitForFunction((n) => window.zandrelProbe.frames >= n, { timeout: 15000 },
    start + count);
}

// A screen pixel's centre in the page's coordinates.
export async function at(page, x, y) {
  const box = await page.$eval('#game', (canvas) => {
    const r = canvas.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  return [box.left + (x + 0.5) * box.width / 240, box.top + (y + 0.5) * box.height / 320];
}

// The board on an ephemeral port of 127.0.0.1, on SQLite in the folder,
// serving the page; more options after.
export function startBoard(program, pageDir, folder, options = []) {
  return new Promise((resolveBoard, reject) => {
    const board = spawn(program, ['--listen', '127.0.0.1:0', '--db',
      'sqlite:' + join(folder, 'board.sqlite'), '--rate', '0', '--site', pageDir, ...options]);
    let log = '';
    board.stderr.on('data', (data) => {
      log += String(data);
      const found = /listening on 127\.0\.0\.1:(\d+)/.exec(log);
      if (found) {
        resolveBoard({ url: `http://127.0.0.1:${found[1]}/`, stop: () => board.kill('SIGKILL'),
          log: () => log });
      }
    });
    board.on('error', reject);
    board.on('exit', (code) => reject(new Error('the board ended with ' + code + ': ' + log)));
  });
}

// The pen through touch events or through the mouse.
export function pen(page, touch) {
  return {
    async tap(x, y, { settle = true } = {}) {
      const [px, py] = await at(page, x, y);
      if (touch) {
        await page.touchscreen.tap(px, py);
      } else {
        await page.mouse.click(px, py);
      }
      if (settle) {
        await frames(page, 2);
      }
    },
    async stroke(points) {
      const [first, ...rest] = points;
      const [fx, fy] = await at(page, ...first);
      if (touch) {
        await page.touchscreen.touchStart(fx, fy);
      } else {
        await page.mouse.move(fx, fy);
        await page.mouse.down();
      }
      for (const point of rest) {
        const [px, py] = await at(page, ...point);
        if (touch) {
          await page.touchscreen.touchMove(px, py);
        } else {
          await page.mouse.move(px, py);
        }
      }
      if (touch) {
        await page.touchscreen.touchEnd();
      } else {
        await page.mouse.up();
      }
    },
  };
}

// The contrast of two colours (WCAG's ratio of relative luminances).
export function contrast(a, b) {
  const luminance = (rgb) => {
    const [r, g, bl] = rgb.map((v) => {
      const c = v / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// Each text of the element's descendants, with its colour and the colour of
// the first ground behind it that is not transparent, as [r, g, b].
export const inks = (page, selector) => page.$$eval(selector, (elements) => {
  const rgb = (colour) => colour.match(/[\d.]+/g).map(Number);
  const ground = (element) => {
    for (let e = element; e; e = e.parentElement) {
      const colour = rgb(getComputedStyle(e).backgroundColor);
      if (colour.length === 3 || colour[3] > 0) {
        return colour.slice(0, 3);
      }
    }
    return [255, 255, 255];
  };
  const found = [];
  for (const element of elements) {
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.textContent.trim()) {
        found.push({ text: node.textContent.trim(),
          ink: rgb(getComputedStyle(node.parentElement).color).slice(0, 3),
          ground: ground(node.parentElement) });
      }
    }
  }
  return found;
});
