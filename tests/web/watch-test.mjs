// Watching a board's game in the page, in a real headless Chromium, against a
// real zandrel-board on SQLite that serves the built page: a player's match in
// progress, then ?watch=ID plays the board's game to the same pins and score,
// storage is not touched, the address forgets the watch once it has finished,
// and Stop returns to the player's match exactly; the Stats view's games,
// legible beside their buttons, are watched from the page's own history; an
// id the board does not hold is refused with its reason.
// usage: node watch-test.mjs PAGE_DIR ZANDREL_BOARD   (CHROMIUM names the browser)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { at, contrast, frames, inks, pen, playing, probe, startBoard } from './page-driver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = resolve(process.argv[2] || join(here, '../../build-web/page'));
const boardProgram = resolve(process.argv[3] || join(here, '../../build/ports/board/zandrel-board'));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

const STROKE = [[120, 248], [123, 218], [126, 188], [129, 158], [132, 128], [135, 98], [138, 71]];
const DESKTOP = { width: 1280, height: 800, deviceScaleFactor: 1 };
const [HEADER, LINE] = readFileSync(join(here, '../golden/one_player/zdhistory.jsonl'), 'utf8')
  .split('\n');

const storage = (page) => page.evaluate(() =>
  JSON.stringify([localStorage.getItem('zandrel.saves'), localStorage.getItem('zandrel.history')]));

test('a board\'s game is watched to its score and Stop returns to the player\'s match as it was', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'zandrel-watch-'));
  const board = await startBoard(boardProgram, pageDir, folder);
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: join(folder, 'profile'),
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
  });
  const problems = [];
  try {
    const posted = await fetch(board.url + 'api/games', { method: 'POST', body: LINE });
    assert.equal(posted.status, 201);
    const { id } = await posted.json();

    const page = await browser.newPage();
    page.on('console', (m) => {
      if (m.type() === 'error') {
        // A resource's failure is named by its status and address.
        const found = /status of (\d+)/.exec(m.text());
        problems.push(found ? found[1] + ' ' + m.location().url : m.text());
      }
    });
    page.on('pageerror', (e) => problems.push(e.message));
    await page.setViewport(DESKTOP);
    await page.goto(board.url);
    await playing(page);
    // The player's match: one ball thrown, then the page reloaded on the
    // board's link, which resumes it from storage and watches the game.
    const mouse = pen(page, false);
    await frames(page, 3);
    await mouse.tap(165, 167); // New Game
    await mouse.tap(150, 165); // One Player
    await mouse.tap(222, 251); // Ok
    await frames(page, 14);
    await mouse.stroke(STROKE);
    await frames(page, 60);
    await page.goto(board.url + '?watch=' + id.toUpperCase() + '&speed=8');
    await playing(page);
    await frames(page, 20);
    const before = await storage(page);

    await page.waitForFunction(() => window.zandrelProbe.watch &&
      window.zandrelProbe.watch.state === 'watching', { timeout: 15000 });
    assert.equal(await page.$eval('#stop-button', (b) => b.hidden), false);
    // The viewer's pen does not reach the watched game.
    await page.mouse.click(...await at(page, 120, 200));
    await page.waitForFunction(() => window.zandrelProbe.watch.state !== 'watching',
      { timeout: 120000 });
    const watch = (await probe(page)).watch;
    assert.equal(watch.state, 'finished', watch.text);
    assert.equal(new URL(page.url()).search, '', 'a reload after the watch does not watch again');
    const seen = JSON.parse(watch.text);
    const line = JSON.parse(LINE);
    assert.equal(seen.score, line.score);
    assert.deepEqual(seen.balls.map((b) => [b.standing, b.down]),
      line.balls.map((b) => [b.standing, b.down]));
    assert.equal(await storage(page), before, 'the watch wrote nothing to storage');

    await page.click('#stop-button');
    await page.waitForFunction(() => window.zandrelProbe.watch.state === 'stopped',
      { timeout: 5000 });
    assert.equal(await page.$eval('#stop-button', (b) => b.hidden), true);
    assert.equal(new URL(page.url()).search, '', 'a reload does not watch again');
    await frames(page, 20);
    assert.equal(await storage(page), before);
    // Saved now, the player's match is the one from before, byte for byte.
    await page.evaluate(() => Module._webSaveNow());
    assert.equal(await storage(page), before, 'the player\'s match is as it was');

    // The Stats view lists the page's own games, each to watch again.
    await page.evaluate((header, text) => {
      Module.FS.writeFile('/saves/zdhistory.jsonl', header + '\n' + text + '\n');
    }, HEADER, LINE);
    await page.click('#stats-button');
    await page.waitForFunction(() => window.zandrelProbe.view === 'stats', { timeout: 5000 });
    const listed = await page.$$eval('#stats-games li', (items) => items.map((li) => li.textContent));
    assert.deepEqual(listed, ['Watch1 Jan 2000 ONE 80 one player']);
    // Each game's words stand out from their ground, as its button does.
    const words = await inks(page, '#stats-games li, #stats-watch h2');
    assert.deepEqual(words.map((w) => w.text),
      ['Watch your games again', 'Watch', '1 Jan 2000', 'ONE', '80', 'one player']);
    for (const { text, ink, ground } of words) {
      assert.ok(contrast(ink, ground) >= 4.5, `${text}: ${ink} on ${ground}`);
    }
    const button = await page.$eval('#stats-games button', (b) => b.getBoundingClientRect().toJSON());
    assert.ok(button.width >= 44 && button.height >= 44, JSON.stringify(button));
    await page.click('#stats-games button');
    await page.waitForFunction(() => window.zandrelProbe.view === 'game' &&
      window.zandrelProbe.watch.state === 'watching', { timeout: 10000 });
    await page.keyboard.press('Backspace');
    await page.waitForFunction(() => window.zandrelProbe.watch.state === 'stopped',
      { timeout: 5000 });

    // An id the board does not hold: refused with the reason, the address
    // forgotten. (The browser itself still logs the board's 404 answer.)
    const missing = board.url + 'api/games/' + 'f'.repeat(16);
    await page.goto(board.url + '?watch=' + 'f'.repeat(16));
    await page.waitForFunction(() => window.zandrelProbe.watch &&
      window.zandrelProbe.watch.state === 'refused', { timeout: 15000 });
    assert.equal((await probe(page)).watch.text, 'no such game on the board');
    assert.match(await page.$eval('#notice-text', (p) => p.textContent), /no such game on the board/);
    assert.equal(new URL(page.url()).search, '');
    assert.deepEqual(problems.filter((p) => p !== '404 ' + missing), []);
  } finally {
    await browser.close();
    board.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});

// The board serves the page's files gzipped, each with its tag: the first
// visit moves the compressed bytes, and the browser's check of the offline
// copy's worker on the next visit is answered 304, no byte sent again.
test('the board serves the page gzipped, and the worker\'s check of itself is a 304', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'zandrel-watch-'));
  const board = await startBoard(boardProgram, pageDir, folder);
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: true, userDataDir: join(folder, 'profile'),
    args: ['--no-sandbox', '--mute-audio'],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport(DESKTOP);
    await page.goto(board.url);
    await playing(page);
    const sizes = await page.evaluate(() => performance.getEntriesByType('resource')
      .concat(performance.getEntriesByType('navigation'))
      .map((e) => [new URL(e.name).pathname, e.encodedBodySize, e.decodedBodySize]));
    for (const name of ['/', '/page.js', '/board.js', '/sheets.css', '/zandrel.js', '/zandrel.wasm']) {
      const found = sizes.find(([path]) => path === name);
      assert.ok(found, name + ' was not loaded: ' + JSON.stringify(sizes));
      assert.ok(found[1] > 0 && found[1] < found[2] * 0.6, `${name}: ${found[1]} of ${found[2]} bytes sent`);
    }
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null ||
      caches.keys().then((names) => names.length === 1), { timeout: 15000 });
    assert.doesNotMatch(board.log(), /GET \/sw\.js 304/);
    await page.reload();
    await playing(page);
    await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
    assert.match(board.log(), /GET \/sw\.js 304 /);
  } finally {
    await browser.close();
    board.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});
