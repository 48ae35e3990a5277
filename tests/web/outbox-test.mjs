// The page's world board switch and outbox, in a real headless Chromium,
// against a real zandrel-board on SQLite, the page on a host of its own: there
// the Board view says that no board answers at the page's address; off, nothing
// is sent; on, a game finished from then on lands on the board once, even when
// the board is down at first and the page is reloaded in between, and while it
// waits the Board button counts it and the view says why; the Board view shows
// it marked as the player's with its link, which watches it from the board of
// the Settings sheet; a board gone and a browser offline say which; an
// address where no board answers is said once, keeps nothing and gets nothing
// more until it is right; a full outbox drops its oldest game with a notice in the sheet, filled as stored;
// and every control of the sheets takes a finger. Lighthouse's accessibility
// and best-practice audits all pass with each of the sheets open on a phone.
// usage: node outbox-test.mjs PAGE_DIR ZANDREL_BOARD   (CHROMIUM names the browser)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { snapshot } from 'lighthouse';
import puppeteer from 'puppeteer-core';
import { contrast, inks } from './page-driver.mjs';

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

// The Board view's rows, each as its class and its cells' text, and its links.
const boardRows = (page) => page.$$eval('#board-table tbody tr', (trs) => trs.map((tr) =>
  [tr.className, ...Array.from(tr.children, (td) => td.textContent)]));
const boardLinks = (page) => page.$$eval('#board-table tbody a', (links) =>
  links.map((a) => a.getAttribute('href')));
const viewText = (page, id) => page.$eval(id, (e) => e.textContent);

// The size of each control named, as a finger meets it.
const sizes = (page, selectors) => page.evaluate((all) => all.map((selector) => {
  const box = document.querySelector(selector).getBoundingClientRect();
  return [selector, box.width, box.height];
}), selectors);
function assertFingerSized(found) {
  for (const [selector, width, height] of found) {
    assert.ok(width >= 44 && height >= 44, `${selector}: ${width} x ${height}`);
  }
}

// Every word shown in the element stands on its ground at 4.5:1 or more.
async function assertLegible(page, selector) {
  const words = await inks(page, selector);
  assert.ok(words.length > 0, selector + ' shows no words');
  for (const { text, ink, ground } of words) {
    assert.ok(contrast(ink, ground) >= 4.5, `${selector}: "${text}" ${ink} on ${ground}`);
  }
}

// A folder of the test's own, the page served from a host of its own (no
// board at its origin), a board on an ephemeral port, and the browser.
async function start() {
  const folder = mkdtempSync(join(tmpdir(), 'zandrel-outbox-'));
  const server = await startProcess(process.execPath,
    [join(here, '../../ports/web/serve.mjs'), pageDir, '0'], /localhost:(\d+)/);
  const board = await startBoard(folder, 0);
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: true, userDataDir: join(folder, 'profile'),
    args: ['--no-sandbox', '--mute-audio'],
  });
  return { folder, server, board, browser };
}

async function stop({ folder, server, board, browser }) {
  await browser.close();
  await board.stop();
  await server.stop();
  rmSync(folder, { recursive: true, force: true });
}

test('the world board switch: off sends nothing; on, a game is sent once through a board down and a reload', async () => {
  const started = await start();
  const { folder, server, browser } = started;
  let { board } = started;
  const port = board.port;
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

    // On a host of its own no board answers at the page's address: the
    // Board view says so, not that the browser is offline, and leads to Settings.
    await page.click('#board-view-button');
    await page.waitForFunction(() => window.zandrelBoardProbe.board === 'none', { timeout: 5000 });
    assert.equal(await viewText(page, '#board-view-state'),
      `No board answers at http://localhost:${server.port}. Its address is in Settings.`);
    assert.deepEqual(await boardRows(page), []);
    assertFingerSized(await sizes(page, ['#board-view-close', '#board-view-settings']));
    await page.click('#board-view-settings');
    assert.equal(await page.$eval('#board-sheet', (e) => e.hidden), false);
    assert.equal(await page.$eval('#board-url', (e) => e.value), `http://localhost:${server.port}`);
    assertFingerSized(await sizes(page, ['#board-on', '#board-url', '#board-close']));
    await assertLegible(page, '#board-sheet');
    // The board's address typed there (its keys type, they do not pause,
    // mute, show Stats or end the game), the view reads that board at once.
    await page.click('#board-url', { clickCount: 3 });
    await page.keyboard.type(`http://127.0.0.1:${port}`);
    await page.keyboard.type(' Spam');
    for (let i = 0; i < 5; ++i) {
      await page.keyboard.press('Backspace');
    }
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.zandrelBoardProbe.board === 'online', { timeout: 5000 });
    assert.deepEqual(await page.evaluate(() => { const p = window.zandrelProbe;
      return [p.state, p.view, p.paused, p.muted]; }), ['playing', 'game', false, false]);
    assert.equal(await page.$eval('#board-url', (input) => input.value), `http://127.0.0.1:${port}`);
    assert.equal(await viewText(page, '#board-view-state'), 'Throw difficulty 1: no games yet.');
    assert.equal(await page.$eval('#board-view-settings', (b) => b.hidden), true);
    await page.click('#board-close');
    await page.click('#board-view-close');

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
    // The Board button counts it, and the sheets say why it waits, by its day and score.
    await page.waitForFunction(() => document.getElementById('board-count').textContent === '1');
    const day = await page.evaluate(() => window.zandrelBoard.day(new Date().toISOString()));
    assert.match(day, /^\d{1,2} [A-Z][a-z]{2}$/);
    await page.click('#board-view-button');
    await page.waitForFunction(() => window.zandrelBoardProbe.board === 'none', { timeout: 10000 });
    assert.deepEqual(await page.$$eval('#board-verdicts li', (items) => items.map((i) => i.textContent)),
      [day + ', 80: waiting: the board does not answer']);
    await page.click('#board-view-close');
    await page.click('#board-button');
    assert.equal(await viewText(page, '#board-outbox'),
      'One game waits to be sent: the board does not answer.');
    await page.click('#board-close');

    // The board is back; the page, reloaded, sends it once.
    board = await startBoard(folder, port);
    await reload();
    await page.waitForFunction(() => window.zandrelBoardProbe.outbox === 0 &&
      window.zandrelBoardProbe.lastStatus === 201, { timeout: 15000 });
    const answers = await page.evaluate(() => window.zandrelBoard.answers());
    assert.deepEqual(answers[JSON.parse(GOLDEN[1]).id],
      { status: 201, verdict: 'accepted', rank: 1, throw_difficulty: 1, score: 80 });
    await reload();
    await sleep(1500);
    assert.equal(posts(board), 1, board.log());
    const stored = await fetch(`http://127.0.0.1:${port}/api/games/${JSON.parse(GOLDEN[1]).id}`);
    assert.equal(stored.status, 200);

    // The Board view: the board of the player's throw difficulty, with the
    // columns /board has, the day the board received the game, the game
    // marked as theirs and linked to watch it; the count is gone.
    const id = JSON.parse(GOLDEN[1]).id;
    await page.click('#board-view-button');
    await page.waitForFunction(() => window.zandrelBoardProbe.board === 'online', { timeout: 5000 });
    assert.deepEqual(await page.$$eval('#board-table th', (ths) => ths.map((th) => th.textContent)),
      ['Rank', 'Initials', 'Score', 'Received']);
    const today = new Date().toISOString().slice(0, 10);
    assert.deepEqual(await boardRows(page), [['mine', '1', 'ONE (yours)', '80', today]]);
    assert.deepEqual(await boardLinks(page), ['?watch=' + id]);
    assertFingerSized(await sizes(page, ['#board-table tbody a']));
    await assertLegible(page, '#board-view');
    assert.equal(await viewText(page, '#board-count'), '');
    assert.deepEqual(await page.$$eval('#board-verdicts li', (items) => items.map((i) => i.textContent)),
      [day + ', 80: on the world board, rank 1']);
    // The link watches the game in place, from the board of the Settings
    // sheet: the page's own host has none.
    await page.click('#board-table tbody a');
    await page.waitForFunction(() => window.zandrelProbe.watch &&
      window.zandrelProbe.watch.state === 'watching', { timeout: 15000 });
    assert.equal(await page.$eval('#board-view', (e) => e.hidden), true);
    await page.click('#stop-button');
    await page.waitForFunction(() => window.zandrelProbe.watch.state === 'stopped', { timeout: 5000 });
    // So does the page's address with ?watch=, loaded afresh.
    await page.goto(url + '?watch=' + id);
    await page.waitForFunction(() => window.zandrelProbe.watch &&
      window.zandrelProbe.watch.state === 'watching', { timeout: 20000 });
    await page.click('#stop-button');
    await page.waitForFunction(() => window.zandrelProbe.watch.state === 'stopped', { timeout: 5000 });
    assert.equal(new URL(page.url()).search, '');

    // The board gone: no board answers there, and the board it saw last is shown.
    await board.stop();
    await page.click('#board-view-button');
    await page.waitForFunction(() => window.zandrelBoardProbe.board === 'none', { timeout: 10000 });
    assert.equal(await viewText(page, '#board-view-state'), `No board answers at http://127.0.0.1:${port}.` +
      ' Its address is in Settings. Below, the board as last seen.');
    assert.equal((await boardRows(page)).length, 1);
    await page.click('#board-view-close');
    // Offline, it says that instead.
    await page.setOfflineMode(true);
    await page.click('#board-view-button');
    await page.waitForFunction(() => window.zandrelBoardProbe.board === 'offline', { timeout: 10000 });
    assert.equal(await viewText(page, '#board-view-state'),
      'Offline: the board cannot be read now. Below, the board as last seen.');
    assert.equal(await page.$eval('#board-view-settings', (b) => b.hidden), true);
    await page.click('#board-view-close');
    await page.setOfflineMode(false);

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

    // A full outbox takes a new game by dropping its oldest, and says so in
    // the sheet, which shows the settings as stored: in a page loaded afresh
    // it has not been opened before.
    await reload();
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
    assert.deepEqual(await page.evaluate(() => [document.getElementById('board-on').checked,
      document.getElementById('board-url').value]),
      [true, `http://127.0.0.1:${port}/?watch=00000000000000aa`]);
    assert.equal(await viewText(page, '#board-count'), '200');
    assert.deepEqual(problems, []);
  } finally {
    await stop({ folder, server, board, browser });
  }
});

// 61 games on the board of the player's throw difficulty, the player's own
// received last: the Board view pages through them, this month's too, and
// "Where I stand" opens the page that holds the player's game.
test('the Board view pages through the board and finds where the player stands', async () => {
  const { folder, server, board, browser } = await start();
  try {
    const game = JSON.parse(GOLDEN[1]);
    for (let i = 1; i <= 60; ++i) {
      const copy = { ...game, id: (0x1000 + i).toString(16) };
      assert.equal((await fetch(`http://127.0.0.1:${board.port}/api/games`,
        { method: 'POST', body: JSON.stringify(copy) })).status, 201);
    }
    assert.equal((await fetch(`http://127.0.0.1:${board.port}/api/games`,
      { method: 'POST', body: GOLDEN[1] })).status, 201);
    const page = await browser.newPage();
    await page.goto(`http://localhost:${server.port}/`);
    await page.evaluate((history, answers, address) => {
      localStorage.setItem('zandrel.history', history);
      localStorage.setItem('zandrel.answers', JSON.stringify(answers));
      localStorage.setItem('zandrel.board', JSON.stringify({ on: false, url: address, since: '' }));
    }, [GOLDEN[0], GOLDEN[1], ''].join('\n'),
    { [game.id]: { status: 201, verdict: 'accepted', rank: 61, throw_difficulty: 1, score: 80 } },
    `http://127.0.0.1:${board.port}`);
    await page.reload();
    await page.waitForFunction(() => window.zandrelProbe.state === 'playing', { timeout: 15000 });
    const shown = async (text) => {
      await page.waitForFunction((t) => document.getElementById('board-view-state').textContent === t,
        { timeout: 5000 }, text);
      return (await boardRows(page)).map((row) => Number(row[1]));
    };
    const from = (first, last) => Array.from({ length: last - first + 1 }, (_, i) => first + i);
    const disabled = () => page.$$eval('#board-view-previous, #board-view-next',
      (b) => b.map((e) => e.disabled));
    await page.click('#board-view-button');
    assert.deepEqual(await shown('Throw difficulty 1: ranks 1-50 of 61.'), from(1, 50));
    assert.deepEqual(await disabled(), [true, false]);
    await page.click('#board-view-next');
    assert.deepEqual(await shown('Throw difficulty 1: ranks 51-61 of 61.'), from(51, 61));
    assert.deepEqual(await disabled(), [false, true]);
    await page.click('#board-view-previous');
    await shown('Throw difficulty 1: ranks 1-50 of 61.');
    await page.click('#board-view-mine');
    assert.deepEqual(await shown('Throw difficulty 1: ranks 51-61 of 61. Your best game here: rank 61.'),
      from(51, 61));
    assert.deepEqual(await page.$$eval('#board-table tbody tr[aria-current="true"]', (trs) =>
      trs.map((tr) => [tr.className, tr.children[0].textContent, tr.children[1].textContent])),
    [['mine', '61', 'ONE (yours)']]);
    // This month: from its first page, paged the same way.
    await page.$eval('#board-view-month', (box) => box.click());
    assert.deepEqual(await shown('Throw difficulty 1: ranks 1-50 of 61 this month.'), from(1, 50));
    await page.click('#board-view-next');
    assert.deepEqual(await shown('Throw difficulty 1: ranks 51-61 of 61 this month.'), from(51, 61));
    assertFingerSized(await sizes(page, ['#board-view-previous', '#board-view-mine',
      '#board-view-month']));
    await assertLegible(page, '#board-view');
  } finally {
    await stop({ folder, server, board, browser });
  }
});

test('Lighthouse: the Board view, the Settings sheet and the Stats view pass every accessibility audit on a phone',
  { timeout: 90000 }, async (t) => {
    const { folder, server, board, browser } = await start();
    try {
      // One game of the player's on the board, one waiting, both in the history.
      const [first, line] = GOLDEN;
      const game = JSON.parse(line);
      assert.equal((await fetch(`http://127.0.0.1:${board.port}/api/games`,
        { method: 'POST', body: line })).status, 201);
      const waiting = { ...game, id: '00000000000000aa', ended: new Date().toISOString() };
      const page = await browser.newPage();
      await page.setViewport({ width: 360, height: 800, deviceScaleFactor: 3, isMobile: true,
        hasTouch: true });
      await page.goto(`http://localhost:${server.port}/`);
      await page.evaluate((history, answers, outbox, address) => {
        localStorage.setItem('zandrel.history', history);
        localStorage.setItem('zandrel.answers', JSON.stringify(answers));
        localStorage.setItem('zandrel.outbox', JSON.stringify(outbox));
        localStorage.setItem('zandrel.board', JSON.stringify({ on: false, url: address, since: '' }));
      }, [first, line, JSON.stringify(waiting), ''].join('\n'),
      { [game.id]: { status: 201, verdict: 'accepted', rank: 1 } },
      [{ id: waiting.id, line: JSON.stringify(waiting) }], `http://127.0.0.1:${board.port}`);
      await page.reload();
      await page.waitForFunction(() => window.zandrelProbe.state === 'playing', { timeout: 15000 });

      const audit = async (name) => {
        const { lhr } = await snapshot(page, {
          config: { extends: 'lighthouse:default',
            settings: { onlyCategories: ['accessibility', 'best-practices'] } },
          flags: { formFactor: 'mobile', screenEmulation: { disabled: true }, logLevel: 'error' },
        });
        const failed = (id) => lhr.categories[id].auditRefs.map((ref) => lhr.audits[ref.id])
          .filter((a) => a.score !== null && a.score < 1 && a.scoreDisplayMode !== 'informative')
          .map((a) => a.id + ' ' + JSON.stringify((a.details && a.details.items || [])
            .slice(0, 3).map((item) => item.node && item.node.snippet)));
        const score = (id) => Math.round(lhr.categories[id].score * 100);
        t.diagnostic(`${name}: accessibility ${score('accessibility')}, ` +
          `best practices ${score('best-practices')}`);
        assert.equal(score('accessibility'), 100, name + ': ' + failed('accessibility').join('; '));
        assert.equal(score('best-practices'), 100, name + ': ' + failed('best-practices').join('; '));
      };
      await page.click('#board-view-button');
      await page.waitForFunction(() => window.zandrelBoardProbe.board === 'online', { timeout: 5000 });
      assert.equal(await page.$$eval('#board-verdicts li', (items) => items.length), 2);
      await audit('the Board view');
      await page.click('#board-button');
      await audit('the Settings sheet');
      await page.click('#board-close');
      await page.click('#board-view-close');
      await page.click('#stats-button');
      await page.waitForFunction(() => document.querySelectorAll('#stats-games li').length === 2);
      await audit('the Stats view');
    } finally {
      await stop({ folder, server, board, browser });
    }
  });
