// The page's world board switch and outbox, in a real headless Chromium,
// against a real zandrel-board on SQLite: off, nothing is sent; on, a game
// finished from then on lands on the board once, even when the board is down at
// first and the page is reloaded in between; the Board view shows it marked as
// the player's, and offline says so over the board it saw last; a full outbox
// drops its oldest game with a notice.
// usage: node outbox-test.mjs PAGE_DIR ZANDREL_BOARD   (CHROMIUM names the browser)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = resolve(process.argv[2] || join(here, '../../build-web/page'));
const boardProgram = resolve(process.argv[3] || join(here, '../../build/ports/board/zandrel-board'));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const GOLDEN = readFileSync(join(here, '../golden/one_player/zdhistory.jsonl'), 'utf8').split('\n');

function startProcess(program, args, pattern) {
  return new Promise((resolveStart, reject) => {
    const child = spawn(program, args);
    let log = '';
    const take = (data) => {
      log += String(data);
      const found = pattern.exec(log);
      if (found && !child.started) {
        child.started = true;
        resolveStart({ port: Number(found[1]), log: () => log,
          stop: () => new Promise((done) => {
            if (child.exitCode !== null || child.signalCode !== null) {
              done();
              return;
            }
            child.on('exit', done);
            child.kill('SIGKILL');
          }) });
      }
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    child.on('error', reject);
    child.on('exit', (code) => { if (!child.started) reject(new Error(program + ': ' + code + log)); });
  });
}

const startBoard = (folder, port) => startProcess(boardProgram, ['--listen', '127.0.0.1:' + port,
  '--db', 'sqlite:' + join(folder, 'board.sqlite'), '--rate', '0'], /listening on 127\.0\.0\.1:(\d+)/);
const posts = (board) => (board.log().match(/POST \/api\/games/g) || []).length;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

test('the world board switch: off sends nothing; on, a game is sent once through a board down and a reload', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'zandrel-outbox-'));
  const server = await startProcess(process.execPath,
    [join(here, '../../ports/web/serve.mjs'), pageDir, '0'], /localhost:(\d+)/);
  let board = await startBoard(folder, 0);
  const port = board.port;
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: true, userDataDir: join(folder, 'profile'),
    args: ['--no-sandbox', '--mute-audio'],
  });
  const problems = [];
  try {
    const page = await browser.newPage();
    page.on('pageerror', (e) => problems.push(e.message));
    const posted = []; // the addresses the page posted to
    page.on('request', (r) => { if (r.method() === 'POST') posted.push(r.url()); });
    const url = `http://localhost:${server.port}/`;
    await page.goto(url);
    await page.waitForFunction(() => window.zandrelProbe.state === 'playing', { timeout: 15000 });
    // A finished game in the game's history, as if just played: in its folder,
    // which the page copies to storage as it goes, and reads back at start.
    const finishNow = (id) => page.evaluate((header, line, newId) => {
      const game = JSON.parse(line);
      game.ended = new Date().toISOString();
      if (newId) {
        game.id = newId;
      }
      const text = header + '\n' + JSON.stringify(game) + '\n';
      Module.FS.writeFile('/saves/zdhistory.jsonl', text);
      localStorage.setItem('zandrel.history', text);
    }, GOLDEN[0], GOLDEN[1], id);
    const reload = async () => {
      await page.reload();
      await page.waitForFunction(() => window.zandrelProbe.state === 'playing', { timeout: 15000 });
    };
    const outbox = () => page.evaluate(() => JSON.parse(localStorage.getItem('zandrel.outbox') || '[]'));

    // Off (as it starts): nothing goes, nothing waits.
    await finishNow();
    await reload();
    await sleep(1500);
    assert.equal(posts(board), 0);
    assert.deepEqual(await outbox(), []);

    // On, with the link to the board's page for its address, while the board is down.
    await board.stop();
    await page.click('#board-button');
    assert.equal(await page.$eval('#board-sheet', (e) => e.hidden), false);
    await page.$eval('#board-on', (box) => box.click());
    const setAddress = (address) => page.$eval('#board-url', (input, text) => {
      input.value = text;
      input.dispatchEvent(new Event('change'));
    }, address);
    await setAddress(`http://127.0.0.1:${port}/board`);
    await page.$eval('#board-close', (b) => b.click());
    await finishNow();
    await reload();
    await page.waitForFunction(() => window.zandrelBoardProbe.lastStatus === 0, { timeout: 10000 });
    assert.equal((await outbox()).length, 1, 'the game waits in the outbox');

    // The board is back; the page, reloaded, sends it once.
    board = await startBoard(folder, port);
    await reload();
    await page.waitForFunction(() => window.zandrelBoardProbe.outbox === 0 &&
      window.zandrelBoardProbe.lastStatus === 201, { timeout: 15000 });
    const answers = await page.evaluate(() => window.zandrelBoard.answers());
    assert.deepEqual(answers[JSON.parse(GOLDEN[1]).id],
      { status: 201, verdict: 'accepted', rank: 1 });
    await reload();
    await sleep(1500);
    assert.equal(posts(board), 1, board.log());
    const stored = await fetch(`http://127.0.0.1:${port}/api/games/${JSON.parse(GOLDEN[1]).id}`);
    assert.equal(stored.status, 200);

    // The Board view: the board of the player's throw difficulty, the game marked as theirs.
    await page.click('#board-view-button');
    await page.waitForFunction(() => window.zandrelBoardProbe.board === 'online', { timeout: 5000 });
    const shown = await page.$$eval('#board-table tbody tr', (trs) =>
      trs.map((tr) => [tr.className, ...Array.from(tr.children, (td) => td.textContent)]));
    assert.deepEqual(shown, [['mine', '1', 'ONE', '80', shown[0][4], 'yours']]);
    // Offline it says so and shows the board it saw last.
    await page.click('#board-view-close');
    await board.stop();
    await page.click('#board-view-button');
    await page.waitForFunction(() => window.zandrelBoardProbe.board === 'offline', { timeout: 10000 });
    assert.match(await page.$eval('#board-view-state', (p) => p.textContent), /^Offline/);
    assert.equal(await page.$$eval('#board-table tbody tr', (trs) => trs.length), 1);
    await page.click('#board-view-close');

    // An address where no board answers (the page's own static server: 404):
    // the game waits, nothing is kept, it is said once, and nothing more goes
    // there until the address is right.
    board = await startBoard(folder, port);
    await setAddress(`http://localhost:${server.port}/?x=1`);
    await finishNow('00000000000000aa');
    await page.evaluate(() =>
      window.zandrelBoard.noteHistory(localStorage.getItem('zandrel.history')));
    await page.waitForFunction(() => window.zandrelBoardProbe.wrongAddress !== '', { timeout: 10000 });
    assert.equal(await page.evaluate(() => window.zandrelBoardProbe.wrongAddress),
      `http://localhost:${server.port}`);
    assert.match(await page.$eval('#board-note', (p) => p.textContent),
      /^No world board answers at http:\/\/localhost:\d+ \(it answered 404\)/);
    // Back online, the outbox is tried again, but not at that address.
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await sleep(1000);
    assert.equal(posted.filter((u) => u === `http://localhost:${server.port}/api/games`).length, 1,
      posted.join(' '));
    assert.deepEqual((await outbox()).map((e) => e.id), ['00000000000000aa']);
    assert.equal((await page.evaluate(() => window.zandrelBoard.answers()))['00000000000000aa'],
      undefined);
    await setAddress(`http://127.0.0.1:${port}/?watch=00000000000000aa`);
    await page.waitForFunction(() => window.zandrelBoardProbe.outbox === 0 &&
      window.zandrelBoardProbe.lastStatus === 201, { timeout: 15000 });
    assert.equal(posts(board), 1, board.log());
    await board.stop();

    // A full outbox takes a new game by dropping its oldest, and says so.
    const held = Array.from({ length: 200 }, (_, i) =>
      ({ id: (0x500000 + i).toString(16).padStart(16, '0'), line: GOLDEN[1] }));
    await page.evaluate((entries) =>
      localStorage.setItem('zandrel.outbox', JSON.stringify(entries)), held);
    // The game hands its history over as it writes it, with the new game.
    await finishNow('00000000007fffff');
    await page.evaluate(() =>
      window.zandrelBoard.noteHistory(localStorage.getItem('zandrel.history')));
    assert.equal(await page.evaluate(() => window.zandrelBoardProbe.dropped), 1);
    const kept = await outbox();
    assert.equal(kept.length, 200);
    assert.equal(kept[0].id, held[1].id);
    assert.equal(kept[199].id, '00000000007fffff');
    assert.deepEqual((await page.evaluate(() => window.zandrelBoard.answers()))[held[0].id],
      { status: 0, verdict: 'dropped' });
    assert.equal(await page.$eval('#board-sheet', (e) => e.hidden), false);
    assert.match(await page.$eval('#board-sheet', (e) => e.textContent),
      /The outbox holds 200 games at most: the oldest waiting one was dropped\./);
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    await board.stop();
    await server.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});
