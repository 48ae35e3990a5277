// The page in a real headless Chromium: strokes with touch and with the mouse,
// the ball rolling and the score strip changing, a dialog answered, a reload
// that resumes the match, a tab out of view saving and pausing, a second tab
// refused and then taking over, the page loading without long tasks and
// playing offline, the Stats view of the stored history, and Lighthouse's
// figures; at a phone's size and a desktop's, with no console errors.
// usage: node browser-test.mjs PAGE_DIR   (CHROMIUM names the browser, default /usr/bin/chromium)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { appendFileSync, cpSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import lighthouse from 'lighthouse';
import puppeteer from 'puppeteer-core';
import { at, frames, pen, playing, probe } from './page-driver.mjs';
import { decodePng } from './png.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = resolve(process.argv[2] || join(here, '../../build-web/page'));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

const STROKE = [[120, 248], [123, 218], [126, 188], [129, 158], [132, 128], [135, 98], [138, 71]];
const QUICK_HELP = 143;
const ABOUT = 103;

// --- the served page and a fresh browser for each test ------------------------------

// The requests it was sent, as "GET /path", are kept in requests.
function serve(dir) {
  return new Promise((resolvePort, reject) => {
    const server = spawn(process.execPath,
      [join(here, '../../ports/web/serve.mjs'), dir, '0', '--log']);
    const requests = [];
    let url = null;
    let pending = '';
    server.stdout.on('data', (data) => {
      pending += String(data);
      const lines = pending.split('\n');
      pending = lines.pop();
      for (const line of lines) {
        const found = /^serving http:\/\/localhost:(\d+)\//.exec(line);
        if (found && !url) {
          url = `http://localhost:${found[1]}/`;
          resolvePort({ url, requests, stop: () => server.kill() });
        } else if (line) {
          requests.push(line);
        }
      }
    });
    server.on('error', reject);
    server.on('exit', (code) => reject(new Error('the server ended with ' + code)));
  });
}

async function withBrowser(body, dir = pageDir) {
  const profile = mkdtempSync(join(tmpdir(), 'zandrel-browser-'));
  const server = await serve(dir);
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
  });
  const problems = [];
  const watch = (page) => {
    page.on('console', (message) => {
      if (message.type() === 'error') {
        problems.push('console: ' + message.text());
      }
    });
    page.on('pageerror', (error) => problems.push('page: ' + error.message));
    return page;
  };
  try {
    await body({ browser, url: server.url, requests: server.requests, watch, problems });
    assert.deepEqual(problems, [], 'the page reported errors');
  } finally {
    await browser.close();
    server.stop();
    rmSync(profile, { recursive: true, force: true });
  }
}

async function open(browser, watch, url, viewport) {
  const page = watch(await browser.newPage());
  await page.setViewport(viewport);
  await page.goto(url);
  await playing(page);
  return page;
}



// The RGBA bytes of a part of the presented picture, in screen pixels.
function picture(page, x, y, width, height) {
  return page.$eval('#game', (canvas, r) =>
    Array.from(canvas.getContext('2d').getImageData(r.x, r.y, r.width, r.height).data),
  { x, y, width, height });
}
const scoreStrip = (page) => picture(page, 10, 28, 110, 17);

async function startOnePlayerGame(page, touch) {
  const p = pen(page, touch);
  await frames(page, 3);
  await p.tap(165, 167); // New Game
  await p.tap(150, 165); // One Player
  await p.tap(222, 251); // Ok: the panel slides out
  await frames(page, 14);
  return p;
}

// Throws one ball and checks that it rolled and was scored.
async function throwBall(page, p) {
  const before = await scoreStrip(page);
  await p.stroke(STROKE);
  const seen = new Set();
  for (let i = 0; i < 12; ++i) {
    await frames(page, 2);
    seen.add((await probe(page)).lastFrameChecksum);
  }
  assert.ok(seen.size >= 6, 'the ball rolled: the frames changed while it ran');
  await frames(page, 40);
  assert.notDeepEqual(await scoreStrip(page), before, 'the score strip shows the ball');
}

// The Stats view's frame and the figures its cards show, as "label: value".
async function statsCards(page) {
  await page.waitForFunction(() => window.zandrelProbe.view === 'stats', { timeout: 5000 });
  const frame = await (await page.$('#stats-frame')).contentFrame();
  await frame.waitForSelector('h1', { timeout: 5000 });
  return {
    frame,
    text: await frame.$eval('body', (b) => b.innerText),
    cards: await frame.$$eval('.card', (cards) => Object.fromEntries(cards.map((c) =>
      [c.lastChild.textContent, c.querySelector('b').textContent]))),
  };
}

// The history the page keeps in its storage, as text: an entry of its own, one
// character a byte (a page before it kept it with the other files).
const storedHistory = (page) => page.evaluate(() => {
  const history = localStorage.getItem('zandrel.history');
  if (history !== null) {
    return history;
  }
  const saves = JSON.parse(localStorage.getItem('zandrel.saves') || '{}');
  return saves['zdhistory.jsonl'] ? atob(saves['zdhistory.jsonl']) : '';
});

const GOLDEN_HISTORY = join(here, '../golden/one_player/zdhistory.jsonl');

const PHONE = { width: 360, height: 640, isMobile: true, hasTouch: true, deviceScaleFactor: 1 };
const DESKTOP = { width: 1280, height: 800, deviceScaleFactor: 1 };

async function canvasSize(page) {
  return page.$eval('#game', (c) => [c.getBoundingClientRect().width, c.getBoundingClientRect().height]);
}

// P holds the game (no frames, the notice says so) and P lets it go on.
async function pauseAndGoOn(page) {
  await page.keyboard.press('p');
  const held = (await probe(page)).frames;
  await new Promise((done) => setTimeout(done, 400));
  assert.equal((await probe(page)).frames, held, 'no frames while paused');
  assert.match(await page.$eval('#notice', (n) => n.textContent), /Paused/);
  await page.keyboard.press('p');
  await frames(page, 3);
}

// --- the tests ----------------------------------------------------------------------------

test('at a phone size, a stroke with a finger throws and a tap answers Quick Help', async () => {
  await withBrowser(async ({ browser, url, watch }) => {
    const page = await open(browser, watch, url, PHONE);
    // Smaller than twice the picture: the largest size that fits.
    assert.deepEqual(await canvasSize(page), [360, 480]);
    // The default 50 ms tick on a fixed schedule: never more frames than due
    // (a late wake-up is caught up, not added), and not far fewer.
    const run = await page.evaluate(async () => {
      const pause = (ms) => new Promise((done) => setTimeout(done, ms));
      await pause(100);
      const frames = window.zandrelProbe.frames;
      const start = performance.now();
      await pause(2000);
      return { frames: window.zandrelProbe.frames - frames, ms: performance.now() - start };
    });
    assert.ok(run.frames <= Math.floor(run.ms / 50) + 1, `${run.frames} frames in ${run.ms} ms`);
    assert.ok(run.frames >= run.ms / 50 / 2, `${run.frames} frames in ${run.ms} ms`);
    const p = await startOnePlayerGame(page, true);
    await throwBall(page, p);

    // Strokes too short to throw: Quick Help comes up after the third.
    await frames(page, 30);
    // No frames are drawn while a dialog is up, so the taps do not wait for any.
    for (let i = 0; i < 3 && (await probe(page)).dialog === null; ++i) {
      await p.tap(120, 248, { settle: false });
      await new Promise((done) => setTimeout(done, 300));
    }
    await page.waitForFunction((id) => window.zandrelProbe.dialog === id, { timeout: 5000 },
      QUICK_HELP);
    assert.match(await page.$eval('.dialog', (d) => d.textContent), /Quick Help.*too short or too fast/s);
    const box = await page.$eval('.dialog .ok', (b) => {
      const r = b.getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    });
    await page.touchscreen.tap(...box);
    await page.waitForFunction(() => window.zandrelProbe.dialog === null, { timeout: 5000 });
    await frames(page, 3);
  });
});

test('at a desktop size, a mouse stroke throws, Enter answers About, a reload and the close box resume', async () => {
  await withBrowser(async ({ browser, url, watch }) => {
    const page = await open(browser, watch, url, DESKTOP);
    // The largest whole factor that fits above the bar.
    assert.deepEqual(await canvasSize(page), [480, 640]);
    const p = await startOnePlayerGame(page, false);
    await throwBall(page, p);
    const scored = await scoreStrip(page);

    await page.keyboard.down('Control');
    await page.keyboard.press('a');
    await page.keyboard.up('Control');
    await page.waitForFunction((id) => window.zandrelProbe.dialog === id, { timeout: 5000 }, ABOUT);
    const ticking = (await probe(page)).frames;
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.zandrelProbe.dialog === null, { timeout: 5000 });
    await frames(page, 3);
    assert.ok((await probe(page)).frames > ticking);

    await pauseAndGoOn(page);

    await page.reload();
    await playing(page);
    await frames(page, 20);
    assert.deepEqual(await scoreStrip(page), scored, 'the match goes on where it was');
    const saves = await page.evaluate(() => Object.keys(JSON.parse(localStorage.getItem('zandrel.saves'))));
    // The match's balls are kept with it, for the history of finished games.
    assert.deepEqual(saves.sort(), ['zdballs0.json', 'zdhs0.dat', 'zdprefs0.dat', 'zdsave0.dat']);

    // The close box ends the game after its final wait; a tap plays on.
    await pen(page, false).tap(228, 10, { settle: false });
    await page.waitForFunction(() => window.zandrelProbe.state === 'over', { timeout: 10000 });
    assert.match(await page.$eval('#notice', (n) => n.textContent), /Tap to play/);
    const [x, y] = await at(page, 120, 160);
    await page.mouse.click(x, y);
    await playing(page);
    await frames(page, 20);
    assert.deepEqual(await scoreStrip(page), scored, 'the match goes on after the close box');
  });
});

test('on a phone of 3 device pixels to the CSS pixel the lane is as wide as the screen, and the page zooms', async () => {
  await withBrowser(async ({ browser, url, watch }) => {
    const phone = { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 };
    const page = await open(browser, watch, url, phone);
    // 1170 device pixels for 240 screen pixels: 4 or 5 each, nearest neighbour.
    assert.deepEqual(await canvasSize(page), [390, 520]);
    for (const [name, height] of await page.$$eval('#bar button:not([hidden])', (buttons) =>
      buttons.map((b) => [b.id, b.getBoundingClientRect().height]))) {
      assert.ok(height >= 44, `${name} is ${height} CSS pixels tall`);
    }
    await frames(page, 3);
    const box = await page.$eval('#game', (c) => {
      const r = c.getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    });
    const shot = decodePng(Buffer.from(await page.screenshot({ clip: box, type: 'png' })));
    assert.equal(shot.width, 1170);
    // Along a row through the score strip each run of one colour is as long
    // as its screen pixels make it, at 4 or 5 device pixels each.
    const y = 36;
    const screen = await picture(page, 0, y, 240, 1);
    const runs = (colours) => {
      const out = [];
      for (const c of colours) {
        const last = out[out.length - 1];
        if (last && c.every((v, i) => Math.abs(v - last.colour[i]) <= 2)) {
          last.length += 1;
        } else {
          out.push({ colour: c, length: 1 });
        }
      }
      return out;
    };
    const wanted = runs(Array.from({ length: 240 }, (_, x) => screen.slice(x * 4, x * 4 + 3)));
    const row = Math.floor((y + 0.5) * 1560 / 320);
    const seen = runs(Array.from({ length: 1170 }, (_, x) =>
      Array.from(shot.rgb.subarray((row * 1170 + x) * 3, (row * 1170 + x) * 3 + 3))));
    assert.ok(wanted.length > 10, 'a row with detail');
    assert.equal(seen.length, wanted.length, 'the same runs of colour');
    wanted.forEach((run, i) => {
      assert.ok(seen[i].length >= 4 * run.length && seen[i].length <= 5 * run.length,
        `run ${i}: ${run.length} screen pixels as ${seen[i].length} device pixels`);
    });

    // Zoom is not blocked; only the game's picture keeps touches for strokes.
    const viewport = await page.$eval('meta[name=viewport]', (m) => m.content);
    assert.doesNotMatch(viewport, /user-scalable|maximum-scale/);
    assert.deepEqual(await page.evaluate(() => ['html', 'body', '#bar', '#screen'].map((q) =>
      getComputedStyle(document.querySelector(q)).touchAction)), ['auto', 'auto', 'auto', 'none']);
  });
});

test('on the initials page the keys type, M, P and S among them, and Enter presses Ok', async () => {
  await withBrowser(async ({ browser, url, watch }) => {
    const page = await open(browser, watch, url, DESKTOP);
    const p = pen(page, false);
    await frames(page, 3);
    await p.tap(165, 167); // New Game
    await p.tap(150, 165); // One Player: the initials page
    await page.waitForFunction(() => window.zandrelProbe.typing, { timeout: 5000 });
    const before = (await probe(page)).tones;
    for (const key of ['m', 'p', 's', 'Backspace', '-']) {
      await page.keyboard.press(key);
    }
    await frames(page, 3);
    const typed = await probe(page);
    assert.equal(typed.muted, false, 'M typed a letter');
    assert.equal(typed.paused, false, 'P typed a letter');
    assert.equal(typed.view, 'game', 'S typed a letter');
    assert.equal(typed.tones - before, 5, 'each key clicks as its tap does');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !window.zandrelProbe.typing, { timeout: 5000 });
    await frames(page, 14);
    assert.equal((await probe(page)).state, 'playing', 'Enter started the game instead of ending it');
    await page.keyboard.press('m');
    assert.equal((await probe(page)).muted, true, 'on the lane M is the sound key again');
  });
});

test('a second window is refused while the first plays and takes over when it is free', async () => {
  await withBrowser(async ({ browser, url, watch }) => {
    const first = await open(browser, watch, url, DESKTOP);
    // A window of its own, so that the first stays in view and keeps playing.
    const opened = browser.waitForTarget((target) => target.opener() === first.target());
    await first.evaluate(() => window.open(location.href, 'second', 'popup,width=400,height=700'));
    const second = watch(await (await opened).page());
    await second.waitForFunction(() => window.zandrelProbe.state === 'refused', { timeout: 10000 });
    assert.match(await second.$eval('#notice', (n) => n.textContent), /open in another tab/);
    assert.equal((await probe(second)).frames, 0, 'the refused window drew nothing');
    assert.equal((await probe(first)).state, 'playing');

    // Enter ends the first window's game, which saves and lets go.
    await first.keyboard.press('Enter');
    await first.waitForFunction(() => window.zandrelProbe.state !== 'playing', { timeout: 10000 });
    const [x, y] = await at(second, 120, 160);
    await second.mouse.click(x, y);
    await playing(second);
  });
});

test('a tab out of view saves and pauses, goes on where it was, and hands the game to a new tab', async () => {
  await withBrowser(async ({ browser, url, watch }) => {
    const first = await open(browser, watch, url, DESKTOP);
    const p = await startOnePlayerGame(first, false);
    await throwBall(first, p);
    await frames(first, 10);
    const scored = await scoreStrip(first);
    const before = await probe(first);

    // Another tab in front hides the first: saved at once, and paused.
    const blank = await browser.newPage();
    await first.waitForFunction(() => window.zandrelProbe.paused, { timeout: 5000 });
    const hidden = await probe(first);
    assert.equal(await first.evaluate(() => document.visibilityState), 'hidden');
    assert.equal(hidden.state, 'playing', 'the game is not ended');
    assert.ok(hidden.savedAt > before.savedAt, 'saved when put out of view');
    await new Promise((done) => setTimeout(done, 400));
    assert.equal((await probe(first)).frames, hidden.frames, 'nothing moves out of view');

    // Back in view: the paused picture, and a tap goes on.
    await first.bringToFront();
    assert.match(await first.$eval('#notice', (n) => n.hidden ? '' : n.textContent), /Paused/);
    assert.equal((await probe(first)).lastFrameChecksum, before.lastFrameChecksum);
    await pen(first, false).tap(120, 160);
    await frames(first, 5);
    assert.equal((await probe(first)).paused, false);
    assert.deepEqual(await scoreStrip(first), scored, 'the match goes on where it was');
    await blank.close();

    // A new tab hides it again, asks for the game and gets it with the match.
    const second = await open(browser, watch, url, DESKTOP);
    assert.equal(await first.evaluate(() => document.visibilityState), 'hidden');
    assert.notEqual((await probe(first)).state, 'playing');
    await frames(second, 20);
    assert.deepEqual(await scoreStrip(second), scored, 'the match goes on in the new tab');
  });
});

test('saves the browser refuses are reported in the page', async () => {
  await withBrowser(async ({ browser, url, watch }) => {
    const page = watch(await browser.newPage());
    await page.evaluateOnNewDocument(() => {
      Storage.prototype.setItem = () => {
        throw new DOMException('the storage is full', 'QuotaExceededError');
      };
    });
    await page.setViewport(DESKTOP);
    await page.goto(url);
    await playing(page);
    await page.keyboard.press('Enter'); // ends the game, which saves
    await page.waitForFunction(() => window.zandrelProbe.saveError !== null, { timeout: 10000 });
    assert.match(await page.$eval('#storage-note', (n) => n.hidden ? '' : n.textContent),
      /could not be saved.*the storage is full/);
  });
});

test('a history grown past the storage keeps its old copy, is reported, and the match is still saved', async () => {
  const history = readFileSync(GOLDEN_HISTORY, 'latin1');
  await withBrowser(async ({ browser, url, watch }) => {
    const page = await open(browser, watch, url, DESKTOP);
    await page.evaluate((text) => localStorage.setItem('zandrel.history', text), history);
    await page.reload();
    await playing(page);
    const p = await startOnePlayerGame(page, false);
    await throwBall(page, p);
    const scored = await scoreStrip(page);
    // Games enough to pass the browser's 5 million characters (about 1,400 of these).
    await page.evaluate((text) => {
      const game = text.slice(text.indexOf('\n') + 1);
      Module.FS.writeFile('/saves/zdhistory.jsonl', text + game.repeat(1400));
    }, history);
    await page.keyboard.press('Enter'); // ends the game, which saves
    await page.waitForFunction(() => window.zandrelProbe.state === 'over', { timeout: 10000 });
    assert.match(await page.$eval('#storage-note', (n) => n.hidden ? '' : n.textContent),
      /history of games could not be saved/);
    assert.equal(await storedHistory(page), history, 'the old copy is kept');

    await page.reload();
    await playing(page);
    await frames(page, 20);
    assert.deepEqual(await scoreStrip(page), scored, 'the match was saved all the same');
  });
});

test('a page killed after a few balls resumes at its last finished ball, each ball stored alone', async () => {
  const history = readFileSync(GOLDEN_HISTORY, 'latin1');
  await withBrowser(async ({ browser, url, watch }) => {
    let page = await open(browser, watch, url, DESKTOP);
    await page.evaluate((text) => localStorage.setItem('zandrel.history', text), history);
    await page.reload();
    await playing(page);
    // The game's own copy of the history differs from the stored one: a ball's
    // save stores the saves entry alone, never the history.
    await page.evaluate((text) => Module.FS.writeFile('/saves/zdhistory.jsonl',
      text + text.slice(text.indexOf('\n') + 1)), history);
    const p = await startOnePlayerGame(page, false);
    const storedMatch = () => page.evaluate(() =>
      JSON.parse(localStorage.getItem('zandrel.saves'))['zdsave0.dat']);
    for (let ball = 0; ball < 2; ++ball) {
      const before = await storedMatch();
      await throwBall(page, p);
      assert.notEqual(await storedMatch(), before, 'the ball was stored as it was scored');
    }
    const scored = await scoreStrip(page);
    assert.equal(await storedHistory(page), history, 'the history entry was left as it was');
    // The page's process dies at once, as a kill or the system running out
    // of memory ends it: no event reaches the page, nothing more is saved.
    const session = await page.target().createCDPSession();
    const crashed = new Promise((done) => page.once('error', done));
    session.send('Page.crash').catch(() => {}); // answered never: the page is gone
    await crashed;
    page = await open(browser, watch, url, DESKTOP);
    await frames(page, 20);
    assert.deepEqual(await scoreStrip(page), scored, 'the match goes on at its last ball');
  });
});

// Loads the page in a new tab of context, watching from inside it the page's
// own tasks until its game has drawn three frames (the driver's scripts come
// only after that), and whether the module was compiled as it downloaded.
async function watchedLoad(context, watch, url) {
  const page = watch(await context.newPage());
  await page.evaluateOnNewDocument(() => {
    window.loading = { longTasks: [], streamed: 0, readyAt: null };
    new PerformanceObserver((list) => {
      for (const task of list.getEntries()) {
        window.loading.longTasks.push([Math.round(task.startTime), Math.round(task.duration)]);
      }
    }).observe({ type: 'longtask', buffered: true });
    const streaming = WebAssembly.instantiateStreaming;
    WebAssembly.instantiateStreaming = (...args) => {
      window.loading.streamed += 1;
      return streaming.apply(WebAssembly, args);
    };
    const ready = () => {
      if (window.zandrelProbe && window.zandrelProbe.frames > 2) {
        window.loading.readyAt = performance.now();
      } else {
        requestAnimationFrame(ready);
      }
    };
    requestAnimationFrame(ready);
  });
  await page.setViewport(PHONE);
  await page.goto(url);
  for (let i = 0; i < 60 && !(await page.evaluate(() => window.loading.readyAt)); ++i) {
    await new Promise((done) => setTimeout(done, 250));
  }
  const loading = await page.evaluate(() => window.loading);
  assert.ok(loading.readyAt, 'the game plays');
  loading.longTasks = loading.longTasks.filter(([start]) => start < loading.readyAt);
  return { page, loading };
}

test('the page compiles as it downloads, downloads each file once and plays without a network', async (t) => {
  await withBrowser(async ({ browser, url, requests, watch }) => {
    const { page, loading } = await watchedLoad(browser, watch, url);
    assert.equal(loading.streamed, 1, 'the game is compiled as it downloads');
    await playing(page);
    await page.evaluate(() => navigator.serviceWorker.ready);
    const caches = await page.evaluate(() => caches.keys());
    assert.equal(caches.length, 1);
    assert.match(caches[0], /^zandrel-[0-9a-f]{16}$/);

    // The offline copy is filled from what the page loaded: each file once.
    const manifest = await page.evaluate(async () =>
      (await caches.match('manifest.webmanifest')).json());
    const maskable = manifest.icons.filter((icon) => icon.purpose === 'maskable');
    assert.deepEqual(maskable.map((icon) => icon.sizes).sort(), ['192x192', '512x512']);
    const files = readdirSync(pageDir);
    for (const icon of manifest.icons) {
      assert.ok(files.includes(icon.src), icon.src + ' is in the page');
    }
    const counts = {};
    for (const line of requests) {
      counts[line] = (counts[line] || 0) + 1;
    }
    assert.deepEqual(Object.entries(counts).filter(([, n]) => n > 1), [], 'downloaded twice');
    for (const name of files) {
      assert.ok(counts['GET /' + (name === 'index.html' ? '' : name)] === 1,
        name + ' was downloaded once: ' + requests.join(', '));
    }

    // The tasks over 50 ms while the page loads are a speed figure: reported
    // here, not asserted, since a machine busy with other work stretches them.
    t.diagnostic('tasks over 50 ms while the page loaded (start, ms): ' +
      (loading.longTasks.length ? JSON.stringify(loading.longTasks) : 'none'));

    await page.setOfflineMode(true);
    await pauseAndGoOn(page);

    await page.reload();
    await playing(page);
    await frames(page, 5);
  });
});

test('a new build replaces the offline copy with its own files, not the browser cache\'s old ones', async () => {
  // A copy of the page, changed and given its worker again as a new build is.
  const site = mkdtempSync(join(tmpdir(), 'zandrel-site-'));
  try {
    cpSync(pageDir, site, { recursive: true });
    await withBrowser(async ({ browser, url, watch }) => {
      const page = await open(browser, watch, url, DESKTOP);
      await page.evaluate(() => navigator.serviceWorker.ready);
      const [first] = await page.evaluate(() => caches.keys());

      appendFileSync(join(site, 'page.css'), '\n/* the next build */\n');
      execFileSync(process.execPath, [join(here, '../../ports/web/make-worker.mjs'),
        join(here, '../../ports/web/page/sw.js'), site]);
      await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
      await page.waitForFunction((old) => caches.keys().then((names) =>
        names.length === 1 && names[0] !== old), { timeout: 15000 }, first);
      const css = await page.evaluate(async () => (await caches.match('page.css')).text());
      assert.match(css, /the next build/, 'the new cache holds the new file');
    }, site);
  } finally {
    rmSync(site, { recursive: true, force: true });
  }
});

test('the Stats view shows the stored history, no games yet without one, and holds the game', async () => {
  // A history the native runner wrote for tests/scripts/one_player.txt: one game of 80.
  const history = readFileSync(GOLDEN_HISTORY, 'latin1');
  await withBrowser(async ({ browser, url, watch }) => {
    const page = await open(browser, watch, url, DESKTOP);
    await page.keyboard.press('s');
    const empty = await statsCards(page);
    assert.match(empty.text, /No games yet/);
    const held = (await probe(page)).frames;
    await new Promise((done) => setTimeout(done, 400));
    assert.equal((await probe(page)).frames, held, 'the game is held while Stats is shown');
    assert.equal(await page.$eval('#game-view', (v) => v.hidden), true);
    await page.click('#stats-button'); // back to the game, which goes on
    assert.equal((await probe(page)).view, 'game');
    await frames(page, 3);
    assert.equal((await probe(page)).paused, false);

    // The game ended, the history in the storage is read as it is now.
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.zandrelProbe.state === 'over', { timeout: 10000 });
    await page.evaluate((text) => {
      const saves = JSON.parse(localStorage.getItem('zandrel.saves'));
      saves['zdhistory.jsonl'] = btoa(text);
      localStorage.setItem('zandrel.saves', JSON.stringify(saves));
    }, history);
    await page.click('#stats-button');
    const one = await statsCards(page);
    assert.equal(one.cards.games, '1');
    assert.equal(one.cards['high game'], '80');
    assert.equal(one.cards.average, '80.00');
    assert.ok(await one.frame.evaluate(() => Chart.getChart('scores') !== undefined),
      'the scores are charted');
    await page.keyboard.press('Escape');
    assert.equal((await probe(page)).view, 'game');

    // A game played on that history leaves it as it was.
    const [x, y] = await at(page, 120, 160);
    await page.mouse.click(x, y);
    await playing(page);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.zandrelProbe.state === 'over', { timeout: 10000 });
    assert.equal(await storedHistory(page), history);
  });
});

test('the Stats view fits a phone and says what its figures and charts need', async () => {
  // Two games: the one the native runner recorded, and the same again.
  const history = readFileSync(GOLDEN_HISTORY, 'latin1');
  const game = history.slice(history.indexOf('\n') + 1);
  const two = history + game.replace(/"id":"[0-9a-f]{16}"/, '"id":"00000000000000aa"');
  await withBrowser(async ({ browser, url, watch }) => {
    const page = await open(browser, watch, url, PHONE);
    await page.evaluate((text) => localStorage.setItem('zandrel.history', text), two);
    await page.reload();
    await playing(page);
    await page.keyboard.press('s');
    const { frame, text, cards } = await statsCards(page);
    assert.equal(cards.games, '2');
    assert.match(text, /rates over time from the tenth game on/);
    assert.match(text, /[Ff]irst-ball average: .*every ball .*full rack, the tenth frame's included/);
    const layout = await frame.evaluate(() => {
      const width = document.documentElement.clientWidth;
      const cards = Array.from(document.querySelectorAll('.card'), (c) => c.getBoundingClientRect());
      const chart = document.getElementById('scores').getBoundingClientRect();
      return {
        width,
        scrolls: document.documentElement.scrollWidth > width,
        left: Math.min(...cards.map((c) => c.left)),
        right: Math.max(...cards.map((c) => c.right)),
        rows: new Set(cards.map((c) => Math.round(c.top))).size,
        chart: chart.width,
      };
    });
    assert.equal(layout.scrolls, false, 'nothing is wider than the phone');
    assert.ok(layout.left >= 8 && layout.right <= layout.width - 8, 'margins at both sides');
    assert.ok(layout.rows >= 3, 'the cards wrap');
    assert.ok(layout.chart >= layout.width - 48, `a chart ${layout.chart} wide in ${layout.width}`);
    // The scores' line is drawn between the two games, halfway along it.
    const between = await frame.evaluate(() => {
      const chart = Chart.getChart('scores');
      const [a, b] = chart.getDatasetMeta(0).data;
      const ratio = chart.canvas.width / chart.canvas.getBoundingClientRect().width;
      const pixel = chart.ctx.getImageData(Math.round((a.x + b.x) / 2 * ratio),
        Math.round((a.y + b.y) / 2 * ratio), 1, 1).data;
      return Array.from(pixel);
    });
    assert.ok(between[3] > 0 && between[2] > between[0] + 60, `the line is there: ${between}`);
    assert.equal(await frame.$('#rates'), null, 'no rates chart before the tenth game');
  });
});

test('Lighthouse: mobile performance, accessibility, best practices and installability', { timeout: 90000 },
  async (t) => {
    await withBrowser(async ({ browser, url }) => {
      const run = async () => {
        const started = Date.now();
        const { lhr } = await lighthouse(url, {
          port: Number(new URL(browser.wsEndpoint()).port),
          output: 'json',
          logLevel: 'error',
          formFactor: 'mobile',
          onlyCategories: ['performance', 'accessibility', 'best-practices', 'pwa'],
          maxWaitForLoad: 20000,
          maxWaitForFcp: 15000,
        });
        const score = (id) => Math.round(lhr.categories[id].score * 100);
        t.diagnostic(`Lighthouse in ${Date.now() - started} ms: performance ${score('performance')}, ` +
          `accessibility ${score('accessibility')}, best practices ${score('best-practices')}, ` +
          `installable ${lhr.audits['installable-manifest'].score}`);
        return { lhr, score };
      };
      // Performance is simulated from the tasks as timed on this machine: one
      // busy with other work gets up to three runs, as Lighthouse itself
      // advises for a figure that varies from run to run.
      let { lhr, score } = await run();
      for (let retry = 0; retry < 2 && score('performance') < 95; ++retry) {
        ({ lhr, score } = await run());
      }
      const failed = (id) => lhr.categories[id].auditRefs
        .map((ref) => lhr.audits[ref.id])
        .filter((audit) => audit.score !== null && audit.score < 1 && audit.scoreDisplayMode !== 'informative')
        .map((audit) => audit.id + ' ' + (audit.displayValue || audit.explanation || audit.score));
      assert.ok(score('performance') >= 95, 'performance: ' + failed('performance').join('; '));
      assert.equal(score('accessibility'), 100, failed('accessibility').join('; '));
      assert.equal(score('best-practices'), 100, failed('best-practices').join('; '));
      for (const id of ['installable-manifest', 'maskable-icon', 'viewport', 'splash-screen',
        'themed-omnibox']) {
        assert.equal(lhr.audits[id].score, 1, id + ': ' + failed('pwa').join('; '));
      }
    });
  });

// A whole game in the page takes about a minute of ticks: run with
// ZANDREL_WHOLE_GAME=1. CI reads a stored history instead (above).
test('a game finished in the page lands in the history once and in the Stats view',
  { skip: process.env.ZANDREL_WHOLE_GAME !== '1' && 'set ZANDREL_WHOLE_GAME=1' }, async () => {
    await withBrowser(async ({ browser, url, watch }) => {
      const page = await open(browser, watch, url, DESKTOP);
      const p = await startOnePlayerGame(page, false);
      // As tests/scripts/one_player.txt plays it: up to three strokes a frame
      // (one thrown while the continue picture waits does nothing), then continue.
      for (let frame = 1; frame <= 10; ++frame) {
        for (let ball = 0; ball < 3; ++ball) {
          await p.stroke(STROKE);
          await frames(page, 40);
        }
        await p.tap(120, 146);
        await frames(page, 24);
      }
      await p.tap(120, 146); // closes the card
      await frames(page, 12);
      const games = (text) => text.split('\n').filter((line) => line.startsWith('{"id"'));
      // Stored as soon as the last ball was scored, while the page still plays.
      assert.equal(games(await storedHistory(page)).length, 1, 'stored before the page goes');
      await page.keyboard.press('Enter'); // ends the game, which saves
      await page.waitForFunction(() => window.zandrelProbe.state === 'over', { timeout: 10000 });
      const once = games(await storedHistory(page));
      assert.equal(once.length, 1, 'the finished game is in the history');
      const { score, ended } = JSON.parse(once[0]);
      // Dated by the browser's own clock, as the window dates its games.
      assert.equal(ended.slice(0, 10), new Date().toISOString().slice(0, 10));

      // Played on and ended again, and after a reload: still once.
      const [x, y] = await at(page, 120, 160);
      await page.mouse.click(x, y);
      await playing(page);
      await frames(page, 20);
      await page.reload();
      await playing(page);
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.zandrelProbe.state === 'over', { timeout: 10000 });
      assert.deepEqual(games(await storedHistory(page)), once);
      await page.keyboard.press('s');
      const stats = await statsCards(page);
      assert.equal(stats.cards.games, '1');
      assert.equal(stats.cards['high game'], String(score));
    });
  });
