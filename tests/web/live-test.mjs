// Playing a friend in the page, in a real headless Chromium, through a real
// zandrel-board on SQLite that serves the built page: a desktop with a mouse
// opens a match from the Play a friend sheet and sends its link; a phone with
// touch opens the link, is told who invites it, types its initials and
// joins; the two play the whole match, each on its own lane. On the way the
// phone is out of view while the desktop throws, its network is cut while the
// desktop throws and again while the phone throws itself, the desktop is
// reloaded on its turn, the join link opened again watches, and a third
// browser watches the match from its watch link. At the end each page's history has
// the board's own lines of both games, byte for byte, and no live game was
// posted by the page's outbox.
// usage: node live-test.mjs PAGE_DIR ZANDREL_BOARD   (CHROMIUM names the browser)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { PHONE, STRIKE, STROKE, eventsOf, historyLines, joinByLink, live, pageThrow, phase,
  sleep, typeInitials, until } from './live-driver.mjs';
import { pen, playing, startBoard } from './page-driver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = resolve(process.argv[2] || join(here, '../../build-web/page'));
const boardProgram = resolve(process.argv[3] || join(here, '../../build/ports/board/zandrel-board'));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

const DESKTOP = { width: 1280, height: 800, deviceScaleFactor: 1 };

test('two pages play a live match through the board, across a cut network and a reload, watched to its end', { timeout: 900000 }, async () => {
  const folder = mkdtempSync(join(tmpdir(), 'zandrel-live-'));
  const board = await startBoard(boardProgram, pageDir, folder);
  const origin = board.url.replace(/\/$/, '');
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: join(folder, 'profile'),
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
  });
  const problems = [];
  const watch = (page, who) => {
    page.on('console', (m) => {
      if (m.type() === 'error' && !/net::ERR_INTERNET_DISCONNECTED/.test(m.text())) {
        problems.push(who + ': ' + m.text());
      }
    });
    page.on('pageerror', (e) => problems.push(who + ': ' + e.message));
    return page;
  };
  const matchOf = async (id) => (await fetch(board.url + 'api/matches/' + id)).json();
  try {
    const desktopContext = await browser.createBrowserContext();
    await desktopContext.overridePermissions(origin, ['clipboard-read', 'clipboard-write',
      'clipboard-sanitized-write']);
    const desktop = watch(await desktopContext.newPage(), 'desktop');
    await desktop.setViewport(DESKTOP);
    await desktop.goto(board.url);
    await playing(desktop);
    const mouse = pen(desktop, false);

    // The sheet: the board's address (the page's origin by default), the
    // match's settings, the World board switch and Start, each big enough
    // for a finger.
    await desktop.click('#friend-button');
    const sheet = await desktop.evaluate(() => ({
      hidden: document.getElementById('friend-sheet').hidden,
      url: document.getElementById('friend-url').value,
      settings: document.getElementById('friend-settings').textContent,
      sizes: ['friend-button', 'friend-start', 'friend-close', 'friend-board'].map((id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        return [id, Math.round(r.width), Math.round(r.height)];
      }),
    }));
    assert.equal(sheet.hidden, false);
    assert.equal(sheet.url, origin);
    assert.match(sheet.settings, /^Lane oil [1-8], throw difficulty [1-8]/);
    for (const [id, width, height] of sheet.sizes) {
      assert.ok(width >= 44 && height >= 44, `${id}: ${width} x ${height}`);
    }
    await desktop.click('#friend-start');
    await typeInitials(desktop, 'abc');
    await phase(desktop, 'waiting');
    const created = await live(desktop);
    assert.equal(created.seat, 1);
    const id = new URL(created.link).searchParams.get('match');
    assert.match(created.link, /^http:\/\/127\.0\.0\.1:\d+\/\?match=[0-9a-f]{16}&join=[A-Za-z0-9_-]{22}$/);
    assert.match(created.ownLink, /#seat=1&token=[A-Za-z0-9_-]{43}$/);
    // The link to send and the player's own, each with Copy.
    const shown = await desktop.evaluate(() => ({
      hidden: document.getElementById('friend-link').hidden,
      join: document.getElementById('friend-join').value,
      own: document.getElementById('friend-own').value,
      sizes: ['friend-copy', 'friend-copy-own', 'friend-leave', 'friend-link-close'].map((b) => {
        const r = document.getElementById(b).getBoundingClientRect();
        return [b, Math.round(r.width), Math.round(r.height)];
      }),
    }));
    assert.deepEqual([shown.hidden, shown.join, shown.own], [false, created.link, created.ownLink]);
    for (const [b, width, height] of shown.sizes) {
      assert.ok(width >= 44 && height >= 44, `${b}: ${width} x ${height}`);
    }
    await desktop.click('#friend-copy');
    assert.equal(await desktop.evaluate(() => navigator.clipboard.readText()), created.link);
    await desktop.click('#friend-link-close');

    // The phone, with the World board switch on: its own games would go to
    // the outbox, but a live match's never do.
    const phoneContext = await browser.createBrowserContext();
    const phone = watch(await phoneContext.newPage(), 'phone');
    await phone.setViewport(PHONE);
    await phone.goto(board.url);
    await phone.evaluate((url) => localStorage.setItem('zandrel.board',
      JSON.stringify({ on: true, url, since: '' })), origin);
    const touch = await joinByLink(phone, created.link, 'xyz');
    await phase(desktop, 'playing');
    assert.equal(new URL(phone.url()).search, '', 'a reload continues the seat, never joins again');
    assert.deepEqual((await live(phone)).initials, ['ABC', 'XYZ']);
    assert.equal(await desktop.$eval('#friend-sheet', (s) => s.hidden), true);

    // The watcher, from the match's watch link.
    const watcherContext = await browser.createBrowserContext();
    const watcher = watch(await watcherContext.newPage(), 'watcher');
    await watcher.setViewport(DESKTOP);
    await watcher.goto(board.url + '?watch=match:' + id);
    await playing(watcher);
    await watcher.waitForFunction(() => window.zandrelLiveProbe.watching, { timeout: 20000 });
    // The join link opened once seat 2 is taken watches instead.
    const lateContext = await browser.createBrowserContext();
    const late = watch(await lateContext.newPage(), 'late');
    await late.setViewport(DESKTOP);
    await late.goto(created.link);
    await playing(late);
    await late.waitForFunction(() => window.zandrelLiveProbe.watching, { timeout: 20000 });
    assert.equal((await live(late)).seat, 0);
    await lateContext.close();

    // Plays the seat's ball n once the board says it is due and the lane
    // waits for it (taking the continue when the lane waits for that), and
    // returns once the board holds it (unless offline).
    const seats = { 1: { page: desktop, pen: mouse, stroke: STRIKE },
      2: { page: phone, pen: touch, stroke: STROKE } };
    async function throwBall(n, { sent = true } = {}) {
      const m = await until('ball ' + n + ' to be due', async () => {
        const found = await matchOf(id);
        return found.next && found.next.n === n ? found : null;
      });
      const { page, pen: p, stroke } = seats[m.next.seat];
      await pageThrow(page, p, stroke, 'seat ' + m.next.seat + '\'s lane to wait for ball ' + n);
      if (sent) {
        await until('the board to hold ball ' + n,
          async () => (await matchOf(id)).balls.length >= n, 20000);
      }
      return m.next.seat;
    }

    let n = 1;
    for (; n <= 3; ++n) {
      await throwBall(n);
    }
    // Ball 4 is the desktop's: the phone is out of view meanwhile (another
    // tab in front), and a hidden page keeps following a live match: it does
    // not pause, and the ball reaches it.
    const front = await phoneContext.newPage();
    await front.bringToFront();
    await phone.waitForFunction(() => document.visibilityState === 'hidden', { timeout: 10000 });
    const seenBefore = (await live(phone)).events;
    await throwBall(4);
    await until('the hidden phone to hear ball 4', async () => (await live(phone)).events > seenBefore);
    assert.equal(await phone.evaluate(() => window.zandrelProbe.paused), false);
    await phone.bringToFront();
    await front.close();
    for (n = 5; n <= 6; ++n) {
      await throwBall(n);
    }
    // Ball 7 is the desktop's: the phone is offline while it is thrown, then
    // back, and plays it in order before its own.
    assert.equal((await matchOf(id)).next.seat, 1);
    const lostBefore = (await live(phone)).lost;
    await phone.setOfflineMode(true);
    await until('the phone to see its stream lost',
      async () => (await live(phone)).lost > lostBefore, 30000);
    await throwBall(7);
    await sleep(2000);
    assert.equal((await live(phone)).connected, false);
    assert.equal((await live(phone)).notice, 'Reconnecting');
    await phone.setOfflineMode(false);
    await phone.waitForFunction(() => window.zandrelLiveProbe.connected, { timeout: 30000 });
    for (n = 8; n <= 10; ++n) {
      await throwBall(n);
    }
    // Ball 11 is the phone's, thrown offline: it waits in the phone and goes
    // once the network is back.
    assert.equal((await matchOf(id)).next.seat, 2);
    await phone.setOfflineMode(true);
    await throwBall(11, { sent: false });
    await phone.waitForFunction(() => window.zandrelLiveProbe.unsent === 1, { timeout: 10000 });
    await sleep(2000);
    assert.equal((await matchOf(id)).balls.length, 10, 'an offline throw waits in the device');
    await phone.setOfflineMode(false);
    await until('the board to hold ball 11', async () => (await matchOf(id)).balls.length >= 11,
      60000);
    for (n = 12; n <= 12; ++n) {
      await throwBall(n);
    }
    // Ball 13 is the desktop's: it is reloaded on its turn and continues the seat.
    assert.equal((await matchOf(id)).next.seat, 1);
    // The seat is kept with the saved files in the page's storage.
    assert.ok(await desktop.evaluate(() =>
      'zdlive.json' in JSON.parse(localStorage.getItem('zandrel.saves'))));
    await desktop.reload();
    await playing(desktop);
    await phase(desktop, 'playing', 30000);
    assert.equal((await live(desktop)).seat, 1);
    // A game of the player's own would take the match's place: the page asks
    // first, and Cancel plays the match on.
    const asked = new Promise((answered) => desktop.once('dialog', async (dialog) => {
      await dialog.dismiss();
      answered(dialog.message());
    }));
    await sleep(2000);
    for (const [x, y] of [[214, 105], [190, 167], [180, 163], [222, 252]]) {
      await mouse.tap(x, y); // the menu, New Game, One Player, Ok
      await sleep(600);
    }
    assert.match(await Promise.race([asked, sleep(15000).then(() => 'no question')]),
      /Leave your match with a friend/);
    await sleep(800);
    assert.equal((await live(desktop)).phase, 'playing');
    assert.deepEqual((await live(desktop)).initials, ['ABC', 'XYZ']);
    for (n = 13; ; ++n) {
      const m = await matchOf(id);
      if (m.state !== 'playing') {
        assert.equal(m.state, 'over');
        break;
      }
      await throwBall(n);
    }
    assert.equal(n - 1, 32, 'twelve strikes and ten frames of two balls');

    // Both pages and the watcher come to the end; each page's history ends
    // with the board's lines of the two games, byte for byte.
    await phase(desktop, 'over', 60000);
    await phase(phone, 'over', 60000);
    await phase(watcher, 'over', 60000);
    const over = (await eventsOf(board, id)).filter((e) => e.event === 'over');
    assert.equal(over.length, 1);
    const lines = JSON.parse(over[0].data).games;
    assert.equal(lines.length, 2);
    assert.deepEqual((await historyLines(desktop)).slice(-2).sort(), [...lines].sort());
    assert.deepEqual((await historyLines(phone)).slice(-2).sort(), [...lines].sort());
    const games = lines.map((line) => JSON.parse(line));
    assert.deepEqual(games.map((g) => [g.type, g.seat]), [['two', 1], ['two', 2]]);
    assert.equal(games[0].score, 300);

    // The live games never joined the phone's outbox: nothing was posted to
    // the board's games, and both are kept as played live. The phone's game
    // is on the world board as its seat chose, the desktop's is not.
    const outbox = await phone.evaluate(() => ({
      waiting: JSON.parse(localStorage.getItem('zandrel.outbox') || '[]').length,
      answers: JSON.parse(localStorage.getItem('zandrel.answers') || '{}'),
    }));
    assert.equal(outbox.waiting, 0);
    for (const g of games) {
      assert.equal(outbox.answers[g.id] && outbox.answers[g.id].verdict, 'live', g.id);
    }
    assert.doesNotMatch(board.log(), /POST \/api\/games /);
    assert.equal((await fetch(board.url + 'api/games/' + games[1].id)).status, 200);
    assert.equal((await fetch(board.url + 'api/games/' + games[0].id)).status, 404);
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    board.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});
