// What the tests of a live match share of driving a page's seat and of the
// board they play through: the board started on 127.0.0.1 serving the page,
// the pen on the page, the live probe, the initials, the history and the
// board's events.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { at, frames } from './page-driver.mjs';

// Seat 1 bowls a strike at every ball, straight up the lane; seat 2 a stroke
// that knocks down 8 pins and then none in every frame.
export const STRIKE = [[149, 248], [149, 218], [149, 188], [149, 158], [149, 128], [149, 98], [149, 71]];
export const STROKE = [[120, 248], [123, 218], [126, 188], [129, 158], [132, 128], [135, 98], [138, 71]];
export const CONTINUE = [120, 146];
export const PHONE = { width: 360, height: 800, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

export async function until(what, check, timeout = 30000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) {
      return value;
    }
    if (Date.now() > deadline) {
      throw new Error('timed out waiting for ' + what);
    }
    await sleep(100);
  }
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
    async tap(x, y) {
      const [px, py] = await at(page, x, y);
      if (touch) {
        await page.touchscreen.tap(px, py);
      } else {
        await page.mouse.click(px, py);
      }
      await frames(page, 2);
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

export const live = (page) => page.evaluate(() => ({ ...window.zandrelLiveProbe }));
export const playing = (page) => page.waitForFunction(() =>
  window.zandrelProbe.state === 'playing' && window.zandrelProbe.frames > 2, { timeout: 15000 });
export const phase = (page, name, timeout = 20000) => page.waitForFunction(
  (p) => window.zandrelLiveProbe.phase === p, { timeout }, name);

// The game's initials page takes the keys: three letters and Enter for Ok.
export async function typeInitials(page, letters) {
  await page.waitForFunction(() => window.zandrelProbe.typing, { timeout: 20000 });
  for (const letter of letters) {
    await page.keyboard.press(letter);
  }
  await frames(page, 2);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !window.zandrelProbe.typing, { timeout: 10000 });
}

// Plays the page's ball once its lane waits for it, taking the continue
// when the lane waits for that.
export async function pageThrow(page, p, stroke, what) {
  await until(what, async () => {
    const s = await live(page);
    if (s.awaiting === 'continue') {
      await p.tap(...CONTINUE);
      return false;
    }
    return s.awaiting === 'throw' && s.phase === 'playing';
  }, 60000);
  await p.stroke(stroke);
}

// The lines of a page's history after its header.
export const historyLines = (page) => page.evaluate(() =>
  (localStorage.getItem('zandrel.history') || '').split('\n').slice(1).filter((l) => l));

// Every event of a match that is over, as its stream sends them before it closes.
export async function eventsOf(board, id) {
  const text = await (await fetch(board.url + 'api/matches/' + id + '/events')).text();
  return text.split('\n\n').filter((block) => /^event:/m.test(block)).map((block) => ({
    event: /^event: ?(.*)$/m.exec(block)[1],
    data: block.split('\n').filter((l) => l.startsWith('data:'))
      .map((l) => l.replace(/^data: ?/, '')).join('\n'),
  }));
}
