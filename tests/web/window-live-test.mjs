// A match with a friend made in the window and played to its end with a page
// in a real headless Chromium, through a real zandrel-board on SQLite that
// serves the built page. The window (the native program, under the X server
// this runs on, with openbox: run it under xvfb-run and
// tests/window/with_window_manager.sh) makes the match with --play-friend,
// its initials typed on its own initials page, and prints the link to send;
// a phone's page with touch opens the link, is told who invites it, types
// its initials and joins. The window's strokes are pointer input through
// XTest (xdotool). The window is killed with SIGKILL on its turn, the page
// is told it is away, and the window started again on the same data folder
// continues the match from the seat it kept. At the end the window's history
// lines, the page's and the board's over event are the same bytes.
// usage: node window-live-test.mjs PAGE_DIR ZANDREL_BOARD ZANDREL   (CHROMIUM names the browser)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import puppeteer from 'puppeteer-core';
import { CONTINUE, PHONE, STRIKE, STROKE, eventsOf, historyLines, joinByLink, live, pageThrow,
  phase, sleep, until } from './live-driver.mjs';
import { startBoard } from './page-driver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = resolve(process.argv[2] || join(here, '../../build-web/page'));
const boardProgram = resolve(process.argv[3] || join(here, '../../build/ports/board/zandrel-board'));
const gameProgram = resolve(process.argv[4] || join(here, '../../build/zandrel'));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

const SCALE = 2;
// The window's seat bowls a strike at every ball: one a frame, three in the tenth.
const WINDOW_BALLS = 12;
// The window's ball it is killed before throwing.
const KILLED_AT = 5;

const run = promisify(execFile);
const xdotool = async (...args) => (await run('xdotool', args.map(String), { timeout: 20000 })).stdout;

// The window: the game with a data folder, settings and runtime folder of
// its own, SDL's software renderer and no sound device, as the window's own
// tests run it.
class GameWindow {
  constructor(folder) {
    this.folder = folder;
    this.data = join(folder, 'data');
    this.trace = join(folder, 'trace.txt');
    for (const f of [this.data, join(folder, 'config'), join(folder, 'runtime')]) {
      mkdirSync(f, { recursive: true, mode: 0o700 });
    }
    this.said = '';
  }

  // Starts it and waits for its window to present frames.
  async start(options) {
    rmSync(this.trace, { force: true });
    this.stdout = '';
    const game = spawn(gameProgram, [...options, '--scale', String(SCALE), '--trace', this.trace,
      '--data-dir', this.data], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, XDG_CONFIG_HOME: join(this.folder, 'config'),
        XDG_RUNTIME_DIR: join(this.folder, 'runtime'), SDL_AUDIODRIVER: 'dummy',
        SDL_RENDER_DRIVER: 'software' },
    });
    this.game = game;
    this.ended = null;
    game.stdout.on('data', (d) => { this.stdout += String(d); });
    game.stderr.on('data', (d) => { this.said += String(d); });
    this.exit = new Promise((done) => game.on('exit', (code, signal) => {
      this.ended = { code, signal };
      done(this.ended);
    }));
    game.on('error', (e) => { this.ended = { error: e.message }; });
    this.id = await until('the game\'s window', async () => {
      if (this.ended) {
        throw new Error('the game ended: ' + JSON.stringify(this.ended) + ' ' + this.said);
      }
      const found = await xdotool('search', '--onlyvisible', '--pid', game.pid).catch(() => '');
      return found.trim().split('\n')[0];
    }, 20000);
    await until('a frame presented', () => / frame /.test(this.traced()), 10000);
    // Only a window manager can activate it: without one this fails.
    await xdotool('windowactivate', '--sync', this.id);
  }

  // The game's own initials page takes the keys: the first letter is typed
  // until the page takes it (its click sounds after it: the page may not be
  // open yet, and Enter elsewhere would close the game), then the others and
  // Enter for Ok.
  async typeInitials(letters) {
    const [first, ...rest] = letters;
    const taken = new RegExp(`^\\d+ key ${first}\\n\\d+ tone `, 'm');
    await until('the initials page to take a key', async () => {
      await xdotool('key', first);
      return until('the click', () => taken.test(this.traced()), 1000).catch(() => false);
    }, 20000);
    await xdotool('key', ...rest, 'Return');
  }

  traced() {
    return existsSync(this.trace) ? readFileSync(this.trace, 'utf8') : '';
  }

  // A file of its data folder, or '' while it has none.
  file(name) {
    const path = join(this.data, name);
    return existsSync(path) ? readFileSync(path, 'utf8') : '';
  }

  // The balls of a seat's game in progress its data folder keeps now.
  ballsKept(seat) {
    try {
      return JSON.parse(this.file('zdballs0.json')).seats[seat - 1].balls.length;
    } catch {
      return 0;
    }
  }

  // The history's game lines, once the last of them is whole.
  historyLines() {
    const text = this.file('zdhistory.jsonl');
    return text.endsWith('\n') ? text.split('\n').slice(1).filter((l) => l) : [];
  }

  // Pointer input on the window, at the game's screen pixels.
  async stroke(points) {
    const to = ([x, y]) => ['mousemove', '--window', this.id, SCALE * x, SCALE * y];
    const [first, ...rest] = points;
    await xdotool(...to(first), 'mousedown', 1, ...rest.flatMap((p) => ['sleep', 0.02, ...to(p)]),
      'mouseup', 1);
  }

  async tap([x, y]) {
    await xdotool('mousemove', '--window', this.id, SCALE * x + SCALE / 2, SCALE * y + SCALE / 2,
      'click', 1);
  }

  kill() {
    this.game.kill('SIGKILL');
    return this.exit;
  }
}

test('a match made in the window is played to its end with a page, the window killed on its turn', { timeout: 900000 }, async () => {
  assert.ok(process.env.DISPLAY, 'no X display: run under xvfb-run and with_window_manager.sh');
  const folder = mkdtempSync(join(tmpdir(), 'zandrel-window-live-'));
  // A seat without its stream for 3 s is away.
  const board = await startBoard(boardProgram, pageDir, folder, ['--away-after', '3']);
  const matchOf = async (id) => (await fetch(board.url + 'api/matches/' + id)).json();
  const win = new GameWindow(join(folder, 'window'));
  let browser = null;
  const problems = [];
  try {
    browser = await puppeteer.launch({
      executablePath: chromium,
      headless: true,
      userDataDir: join(folder, 'profile'),
      args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
    });

    // The window makes the match: the player's initials first.
    const address = board.url.replace(/\/$/, '');
    await win.start(['--play-friend', address]);
    await win.typeInitials('abc');
    await until('the link on standard output', () => win.stdout.includes('\n'), 15000)
      .catch((e) => { throw new Error(e.message + ': ' + win.said); });
    const link = win.stdout.trim();
    assert.match(link, /^http:\/\/127\.0\.0\.1:\d+\/\?match=[0-9a-f]{16}&join=[A-Za-z0-9_-]{22}$/);
    const id = new URL(link).searchParams.get('match');
    assert.equal((await matchOf(id)).state, 'waiting');

    // The phone opens it, is told who invites it, and joins.
    const context = await browser.createBrowserContext();
    const phone = await context.newPage();
    phone.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
    phone.on('pageerror', (e) => problems.push(e.message));
    await phone.setViewport(PHONE);
    const touch = await joinByLink(phone, link, 'xyz');
    assert.deepEqual((await live(phone)).initials, ['ABC', 'XYZ']);
    assert.equal((await matchOf(id)).state, 'playing');

    // The window's ball n: its stroke drawn until the board holds the ball
    // (one drawn while the lane is not yet ready for it reaches nothing;
    // when the lane waits for the continue, the tap gives it).
    async function windowThrow(n) {
      for (let attempt = 0; attempt < 8; ++attempt) {
        if (attempt > 0) {
          await win.tap(CONTINUE);
        }
        await win.stroke(STRIKE);
        const held = await until('the board to hold ball ' + n,
          async () => (await matchOf(id)).balls.length >= n, 3000).catch(() => false);
        if (held) {
          return;
        }
      }
      throw new Error('ball ' + n + ' never reached the board: ' + win.said);
    }

    let windowBalls = 0;
    let n = 1;
    for (; ; ++n) {
      const m = await until('ball ' + n + ' to be due', async () => {
        const found = await matchOf(id);
        return found.state !== 'playing' || found.next.n === n ? found : null;
      }, 120000);
      if (m.state !== 'playing') {
        assert.equal(m.state, 'over');
        break;
      }
      if (m.next.seat === 2) {
        await pageThrow(phone, touch, STROKE, 'the phone\'s lane to wait for ball ' + n);
        await until('the board to hold ball ' + n, async () => (await matchOf(id)).balls.length >= n,
          20000);
        continue;
      }
      ++windowBalls;
      if (windowBalls === KILLED_AT) {
        // Killed on its turn, with no shutdown: the page is told it is away,
        // and the window started again continues from the seat it kept.
        assert.ok(win.file('zdlive.json').includes(id), 'the seat is kept');
        assert.equal((await win.kill()).signal, 'SIGKILL');
        await until('the phone to be told the window is away',
          async () => (await live(phone)).notice === 'ABC is away', 20000);
        await win.start([]);
      }
      if (windowBalls === WINDOW_BALLS) {
        // The tenth frame's third ball waits for the player's continue, once
        // the second has rolled and its strike is celebrated.
        await until('the tenth frame\'s second ball kept', () => win.ballsKept(1) === 11, 20000);
        await sleep(2500);
        await win.tap(CONTINUE);
        await sleep(500);
      }
      await windowThrow(n);
    }
    assert.equal(n - 1, WINDOW_BALLS + 20, 'twelve strikes and ten frames of two balls');
    assert.equal(win.stdout, '', 'the window started again made no match of its own');

    // Both devices come to the end with the board's lines of the two games.
    const over = (await eventsOf(board, id)).filter((e) => e.event === 'over');
    assert.equal(over.length, 1);
    const lines = JSON.parse(over[0].data).games;
    assert.equal(lines.length, 2);
    const windowLines = await until('the window\'s history lines',
      () => win.historyLines().length === 2 && win.historyLines(), 30000);
    await phase(phone, 'over', 60000);
    assert.deepEqual([...windowLines].sort(), [...lines].sort());
    assert.deepEqual((await historyLines(phone)).sort(), [...lines].sort());
    const games = lines.map((line) => JSON.parse(line));
    assert.deepEqual(games.map((g) => [g.type, g.seat, g.score]), [['two', 1, 300], ['two', 2, 80]]);

    // Closed now, the window keeps the match no more.
    await xdotool('windowactivate', '--sync', win.id);
    await xdotool('key', 'ctrl+q');
    assert.deepEqual(await Promise.race([win.exit, sleep(10000).then(() => 'still running')]),
      { code: 0, signal: null }, win.said);
    assert.equal(win.file('zdlive.json'), '');
    assert.deepEqual(problems, []);
  } finally {
    if (win.game && !win.ended) {
      win.game.kill('SIGKILL');
    }
    await browser?.close();
    board.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});
