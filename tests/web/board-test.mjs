// The board page in a real headless Chromium, served by zandrel-board on
// SQLite in a scratch folder and filled with real games: the eight throw
// difficulties as tabs (one stop of the Tab key, the arrows move), the entries
// with their rank, initials, score and date, the "this month" filter, the links
// to the games, the live matches being played now, everything shown as text,
// at a phone's size and a desktop's, with no console errors; and Lighthouse's
// accessibility audits all passed.
// usage: node board-test.mjs ZANDREL_BOARD   (CHROMIUM names the browser, default /usr/bin/chromium)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import lighthouse from 'lighthouse';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
const boardProgram = resolve(process.argv[2] || join(here, '../../build/ports/board/zandrel-board'));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

// The two games of the goldens' two-player match: seat 1's, seat 2's.
function versusHuman() {
  return readFileSync(join(here, '../golden/versus_human/zdhistory.jsonl'), 'utf8')
    .split('\n').slice(1).filter((line) => line.trim() !== '').map((line) => JSON.parse(line));
}

async function ask(url, method, path, body, token) {
  const headers = token ? { Authorization: 'Bearer ' + token } : {};
  const answer = await fetch(url + path, { method, headers, body: body && JSON.stringify(body) });
  return { status: answer.status, body: await answer.json() };
}

// A live match of the two games' initials created through the API, and
// joined unless told not to: its id and the seats' tokens.
async function openMatch(url, games, join = true) {
  const made = await ask(url, 'POST', '/api/matches', {
    initials: games[0].initials, oil: games[0].oil, throw_difficulty: games[0].throw_difficulty, board: false,
  });
  assert.equal(made.status, 201, JSON.stringify(made.body));
  const live = { match: made.body.match, token: [made.body.token] };
  if (join) {
    const joined = await ask(url, 'POST', '/api/matches/' + live.match + '/join',
      { code: made.body.join, initials: games[1].initials, board: false });
    assert.equal(joined.status, 201, JSON.stringify(joined.body));
    live.token.push(joined.body.token);
  }
  return live;
}

// Throws the match's balls in the order the board asks for them, each seat's
// from its own game, until `count` are in or the match is over.
async function throwBalls(url, live, games, count = Infinity) {
  const thrown = [0, 0];
  for (let i = 0; i < count; ++i) {
    const now = await ask(url, 'GET', '/api/matches/' + live.match);
    for (const seat of [0, 1]) thrown[seat] = now.body.balls.filter((b) => b.seat === seat + 1).length;
    if (!now.body.next) return now.body.state;
    const { seat, n } = now.body.next;
    const ball = games[seat - 1].balls[thrown[seat - 1]];
    const a = await ask(url, 'POST', '/api/matches/' + live.match + '/balls',
      { n, pen_down: ball.pen_down, points: ball.points, pen_up: ball.pen_up }, live.token[seat - 1]);
    assert.equal(a.status, 201, JSON.stringify(a.body));
  }
  return (await ask(url, 'GET', '/api/matches/' + live.match)).body.state;
}

// The bowlers' games of the goldens, each posted under an id of its own.
function realGames() {
  const games = [];
  for (const name of ['one_player', 'varied_strokes', 'versus_human']) {
    const lines = readFileSync(join(here, '../golden', name, 'zdhistory.jsonl'), 'utf8')
      .split('\n').slice(1).filter((line) => line.trim() !== '');
    for (const line of lines) {
      games.push(JSON.parse(line));
    }
  }
  return games;
}

function startBoard(dataDir) {
  return new Promise((resolveStart, reject) => {
    const board = spawn(boardProgram,
      ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--rate', '0']);
    let log = '';
    board.stderr.on('data', (data) => {
      log += String(data);
      const found = /listening on 127\.0\.0\.1:(\d+)/.exec(log);
      if (found) {
        resolveStart({ url: `http://127.0.0.1:${found[1]}`, stop: () => board.kill('SIGTERM') });
      }
    });
    board.on('error', reject);
    board.on('exit', (code) => reject(new Error('the board ended with ' + code + ': ' + log)));
  });
}

// `copies` more of the first game (difficulty 1, 80), each under an id of its own.
async function withBoard(body, copies = 0) {
  const dataDir = mkdtempSync(join(tmpdir(), 'zandrel-board-page-'));
  const profile = mkdtempSync(join(tmpdir(), 'zandrel-browser-'));
  const board = await startBoard(dataDir);
  let n = 0;
  const games = realGames();
  for (let i = 0; i < copies; ++i) {
    games.push({ ...games[0] });
  }
  for (const game of games) {
    game.id = (++n).toString(16);
    const answer = await fetch(board.url + '/api/games', { method: 'POST', body: JSON.stringify(game) });
    assert.equal(answer.status, 201, await answer.text());
  }
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: true, userDataDir: profile, args: ['--no-sandbox'],
  });
  const problems = [];
  try {
    await body({ browser, url: board.url, problems });
    assert.deepEqual(problems, [], 'the page reported errors');
  } finally {
    await browser.close();
    board.stop();
    rmSync(profile, { recursive: true, force: true });
    rmSync(dataDir, { recursive: true, force: true });
  }
}

async function open(browser, problems, url, viewport) {
  const page = await browser.newPage();
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  page.on('pageerror', (e) => problems.push('page: ' + e.message));
  await page.setViewport(viewport);
  await page.goto(url + '/board');
  await page.waitForFunction(() => /^(Rank|No games)/.test(document.getElementById('status').textContent));
  return page;
}

const rows = (page) => page.$$eval('#entries tr', (trs) => trs.map((tr) =>
  [...tr.children].map((td) => td.textContent)));

const PHONE = { width: 360, height: 800, isMobile: true, hasTouch: true, deviceScaleFactor: 3 };
const DESKTOP = { width: 1280, height: 800 };

for (const [name, viewport] of [['a phone', PHONE], ['a desktop', DESKTOP]]) {
  test(`the board's tabs, entries and filter on ${name}`, () => withBoard(async ({ browser, url, problems }) => {
    const page = await open(browser, problems, url, viewport);
    assert.equal(await page.$$eval('#tabs button', (b) => b.length), 8);
    // Difficulty 1: the three 80s of the goldens, in the order the board received them.
    const first = await rows(page);
    assert.equal(first.length, 3);
    assert.deepEqual(first.map((r) => r[0]), ['1', '2', '3']);
    assert.deepEqual(first.map((r) => r[2]), ['80', '80', '80']);
    assert.deepEqual(first.map((r) => r[1]), ['ONE', 'ANE', 'TBO']);
    const today = new Date().toISOString().slice(0, 10);
    assert.ok(first.every((r) => r[3] === today), JSON.stringify(first));
    // Each entry links to the game page watching it; the API gives the game back.
    const link = await page.$eval('#entries a', (a) => a.getAttribute('href'));
    assert.match(link, /^\/\?watch=[0-9a-f]{16}$/);
    const game = await (await fetch(url + '/api/games/' + link.slice('/?watch='.length))).json();
    assert.equal(game.score, 80);
    // Difficulty 6 holds the varied strokes' game alone; 8 none.
    await page.click('#tabs button[data-d="6"]');
    await page.waitForFunction(() => document.querySelectorAll('#entries tr').length === 1);
    assert.deepEqual((await rows(page))[0].slice(0, 3), ['1', 'ONE', '85']);
    assert.equal(await page.$eval('#tabs button[data-d="6"]', (b) => b.getAttribute('aria-selected')), 'true');
    await page.click('#tabs button[data-d="8"]');
    await page.waitForFunction(() => document.getElementById('status').textContent === 'No games yet.');
    assert.deepEqual(await page.$$eval('#previous, #next', (b) => b.map((e) => e.disabled)), [true, true]);
    assert.equal((await rows(page)).length, 0);
    // This month: everything was received today.
    const asked = [];
    page.on('request', (r) => asked.push(r.url()));
    await page.click('#tabs button[data-d="1"]');
    await page.click('#month');
    await page.waitForFunction(() => document.querySelectorAll('#entries tr').length === 3);
    await page.waitForNetworkIdle({ idleTime: 200 }); // the tab's answer and the filter's
    assert.ok(asked.some((u) => u.includes('since=' + today.slice(0, 8) + '01')), asked.join(' '));
    // Nothing sticks out sideways.
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
    // The tabs, the switch and the links take a finger, and the tabs' rows
    // are all as long: none alone on a row of its own.
    const boxes = await page.$$eval('#tabs button, #month, #entries a', (elements) =>
      elements.map((e) => {
        const r = e.getBoundingClientRect();
        return { name: e.id || e.textContent, top: Math.round(r.top), width: r.width, height: r.height };
      }));
    for (const box of boxes) {
      assert.ok(box.width >= 44 && box.height >= 44, `${box.name}: ${box.width} x ${box.height}`);
    }
    const perRow = new Map();
    for (const box of boxes.slice(0, 8)) {
      perRow.set(box.top, (perRow.get(box.top) || 0) + 1);
    }
    assert.equal(new Set(perRow.values()).size, 1, JSON.stringify([...perRow]));
  }));
}

// 123 games of difficulty 1: three pages of 50, a step at a time both ways,
// this month's too; "Where I stand" finds the player's game as the game
// page's answers name it, on the page that holds it.
test('the board pages through the whole board and finds where the player stands', () => withBoard(async ({ browser, url, problems }) => {
  const page = await open(browser, problems, url, PHONE);
  const statusText = () => page.$eval('#status', (e) => e.textContent);
  const shown = async (text) => {
    await page.waitForFunction((t) => document.getElementById('status').textContent === t, {}, text);
    return rows(page);
  };
  const ranks = (all) => all.map((r) => Number(r[0]));
  const from = (first, last) => Array.from({ length: last - first + 1 }, (_, i) => first + i);
  assert.equal(await statusText(), 'Ranks 1-50 of 123');
  assert.deepEqual(ranks(await rows(page)), from(1, 50));
  assert.equal(await page.$eval('#mine', (b) => b.hidden), true); // no games of the player's known
  const buttons = () => page.$$eval('#previous, #next', (b) => b.map((e) => e.disabled));
  assert.deepEqual(await buttons(), [true, false]);
  await page.click('#next');
  assert.deepEqual(ranks(await shown('Ranks 51-100 of 123')), from(51, 100));
  await page.click('#next');
  assert.deepEqual(ranks(await shown('Ranks 101-123 of 123')), from(101, 123));
  assert.deepEqual(await buttons(), [false, true]);
  // Next, gone at the end, left the focus on Previous.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'previous');
  await page.click('#previous');
  assert.deepEqual(ranks(await shown('Ranks 51-100 of 123')), from(51, 100));
  // The month's filter starts at its first page and pages on the same way.
  const asked = [];
  page.on('request', (r) => asked.push(r.url()));
  await page.click('#month');
  assert.deepEqual(ranks(await shown('Ranks 1-50 of 123 this month')), from(1, 50));
  await page.click('#next');
  assert.deepEqual(ranks(await shown('Ranks 51-100 of 123 this month')), from(51, 100));
  const month = new Date().toISOString().slice(0, 8) + '01';
  assert.ok(asked.some((u) => u.includes('since=' + month) && u.includes('offset=50')), asked.join(' '));
  await page.click('#month');
  await shown('Ranks 1-50 of 123');

  // The game page, served beside the board, kept its answers for the
  // player's games: the one at rank 77, and one on another board.
  const board = await (await fetch(url + '/api/board?throw_difficulty=1&limit=100')).json();
  const ours = board.entries[76];
  assert.equal(ours.rank, 77);
  await page.evaluate((id) => localStorage.setItem('zandrel.answers', JSON.stringify({
    [id]: { status: 201, verdict: 'accepted', rank: 4, throw_difficulty: 1, score: 80 },
    '00000000000000ff': { status: 201, verdict: 'accepted', rank: 1, throw_difficulty: 2, score: 300 },
  })), ours.id);
  await page.reload();
  await page.waitForFunction(() => !document.getElementById('mine').hidden);
  await page.click('#mine');
  const around = await shown('Ranks 51-100 of 123. Your best game here: rank 77.');
  assert.deepEqual(ranks(around), from(51, 100));
  assert.deepEqual(await page.$$eval('#entries tr[aria-current="true"]', (trs) =>
    trs.map((tr) => [tr.className, tr.children[0].textContent, tr.children[1].textContent])),
  [['mine', '77', ours.initials + ' (yours)']]);
  await page.click('#previous');
  await shown('Ranks 1-50 of 123');
  // A board that holds none of the player's games says so.
  await page.click('#tabs button[data-d="2"]');
  await page.waitForFunction(() => !document.getElementById('mine').hidden);
  await shown('No games yet.');
  await page.click('#mine');
  await shown('None of your games is on this board.');
  // The board's 404 for a game not on it, which the browser logs: that one only.
  const notFound = problems.findIndex((p) => /status of 404/.test(p));
  assert.ok(notFound >= 0, problems.join('; '));
  problems.splice(notFound, 1);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
  for (const box of await page.$$eval('#mine, #previous, #next', (all) =>
    all.map((e) => [e.id, e.getBoundingClientRect().width, e.getBoundingClientRect().height]))) {
    assert.ok(box[1] >= 44 && box[2] >= 44, box.join(' '));
  }
}, 120));

// The matches being played now: each with its seats' initials linking to the
// game page watching it and the ball due, read again by itself; one waiting
// for its second seat is not among them, and one that ends leaves them.
test('the matches being played now, each with its watch link, until it ends', { timeout: 60000 },
  () => withBoard(async ({ browser, url, problems }) => {
    const games = versusHuman();
    const [one, two] = games.map((g) => g.initials);
    const waiting = await openMatch(url, games, false);
    const page = await open(browser, problems, url, PHONE);
    const liveRows = () => page.$$eval('#live tr', (trs) => trs.map((tr) =>
      [...tr.children].map((td) => td.textContent)));
    const liveStatus = (text) => page.waitForFunction((t) =>
      document.getElementById('live-status').textContent === t, { timeout: 20000 }, text);
    await liveStatus('No match is being played now.');
    // No table and no pager take room.
    assert.deepEqual(await page.$$eval('#live-table, #live-pager', (all) =>
      all.map((e) => getComputedStyle(e).display)), ['none', 'none']);

    const live = await openMatch(url, games);
    assert.notEqual(live.match, waiting.match);
    // Coming back to the page reads the list at once.
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await liveStatus('1 match is being played now.');
    assert.deepEqual(await liveRows(), [[`${one} v ${two}`, `Seat 1 (${one}), ball 1`]]);
    assert.equal(await page.$eval('#live a', (a) => a.getAttribute('href')), '/?watch=match:' + live.match);
    const box = await page.$eval('#live a', (a) => a.getBoundingClientRect().toJSON());
    assert.ok(box.width >= 44 && box.height >= 44, JSON.stringify(box));
    // Three balls later the list, read again by itself, says whose ball is due;
    // the focus stays on the match's link.
    await page.focus('#live a');
    await throwBalls(url, live, games, 3);
    const due = (await ask(url, 'GET', '/api/matches/' + live.match)).body.next;
    const dueInitials = due.seat === 1 ? one : two;
    await page.waitForFunction((t) => document.querySelector('#live tr td:nth-child(2)').textContent === t,
      { timeout: 20000 }, `Seat ${due.seat} (${dueInitials}), ball ${due.n}`);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.match), live.match);
    // Played to its end, the match leaves the list.
    assert.equal(await throwBalls(url, live, games), 'over');
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await liveStatus('No match is being played now.');
    assert.equal((await liveRows()).length, 0);
    assert.equal(await page.$eval('#live-table', (t) => t.hidden), true);
  }));

// Past ten matches the list pages as the board does, newest first.
test('a long list of matches being played pages through them', () => withBoard(async ({ browser, url, problems }) => {
  const games = versusHuman();
  const made = [];
  for (let i = 0; i < 12; ++i) {
    made.unshift((await openMatch(url, games)).match);
  }
  const page = await open(browser, problems, url, DESKTOP);
  const shown = async (text) => {
    await page.waitForFunction((t) => document.getElementById('live-status').textContent === t, {}, text);
    return page.$$eval('#live a', (links) => links.map((a) => a.getAttribute('href').slice('/?watch=match:'.length)));
  };
  const buttons = () => page.$$eval('#live-previous, #live-next', (b) => b.map((e) => e.disabled));
  assert.deepEqual(await shown('Matches 1-10 of 12 being played now.'), made.slice(0, 10));
  assert.deepEqual(await buttons(), [true, false]);
  await page.click('#live-next');
  assert.deepEqual(await shown('Matches 11-12 of 12 being played now.'), made.slice(10));
  assert.deepEqual(await buttons(), [false, true]);
  // Next, gone at the end, left the focus on Previous.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'live-previous');
  await page.click('#live-previous');
  assert.deepEqual(await shown('Matches 1-10 of 12 being played now.'), made.slice(0, 10));
}));

// A list the board cannot give is said so; the next answer shows, even one
// like the list shown before.
test('the matches being played when the board cannot answer', () => withBoard(async ({ browser, url, problems }) => {
  const games = versusHuman();
  const live = await openMatch(url, games);
  const page = await open(browser, problems, url, DESKTOP);
  const liveStatus = (text) => page.waitForFunction((t) =>
    document.getElementById('live-status').textContent === t, {}, text);
  await liveStatus('1 match is being played now.');
  let down = true;
  await page.setRequestInterception(true);
  page.on('request', (request) => (down && request.url().includes('/api/matches')
    ? request.respond({ status: 503, contentType: 'application/json', body: '{"error":"down"}' })
    : request.continue()));
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await liveStatus('The matches being played cannot be read now (the board answered 503).');
  assert.equal((await page.$$('#live tr')).length, 1); // the rows last read stay
  down = false;
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await liveStatus('1 match is being played now.');
  assert.equal(await page.$eval('#live a', (a) => a.getAttribute('href')), '/?watch=match:' + live.match);
  // The browser logs the 503: that one only.
  const refused = problems.findIndex((p) => /status of 503/.test(p));
  assert.ok(refused >= 0, problems.join('; '));
  problems.splice(refused, 1);
}));

test('the difficulty tabs are one stop of the Tab key, moved by the arrows', () => withBoard(async ({ browser, url, problems }) => {
  const page = await open(browser, problems, url, DESKTOP);
  const tabs = () => page.$$eval('#tabs [role="tab"]', (all) => all.map((t) => ({
    d: t.dataset.d, selected: t.getAttribute('aria-selected'), stop: t.tabIndex,
    controls: t.getAttribute('aria-controls'), focused: document.activeElement === t,
  })));
  const panel = () => page.$eval('#panel', (p) => ({ role: p.getAttribute('role'),
    labelledBy: p.getAttribute('aria-labelledby'), rows: p.querySelectorAll('#entries tr').length }));
  const chosen = async () => (await tabs()).filter((t) => t.selected === 'true');

  const all = await tabs();
  assert.equal(all.length, 8);
  assert.ok(all.every((t) => t.controls === 'panel'), JSON.stringify(all));
  assert.deepEqual(all.map((t) => t.stop), [0, -1, -1, -1, -1, -1, -1, -1]);
  assert.deepEqual(await panel(), { role: 'tabpanel', labelledBy: 'tab-1', rows: 3 });
  // Tab reaches the chosen tab, once; the next Tab leaves the tabs.
  await page.keyboard.press('Tab');
  assert.deepEqual((await tabs()).filter((t) => t.focused).map((t) => t.d), ['1']);
  // Each key moves the choice and the focus together, wrapping at the ends.
  for (const [key, d] of [['ArrowRight', '2'], ['End', '8'], ['ArrowRight', '1'],
    ['ArrowLeft', '8'], ['Home', '1'], ['ArrowLeft', '8'], ['ArrowLeft', '7']]) {
    await page.keyboard.press(key);
    const now = await chosen();
    assert.deepEqual(now.map((t) => [t.d, t.stop, t.focused]), [[d, 0, true]], key);
  }
  assert.equal((await panel()).labelledBy, 'tab-7');
  // Back to 6, which holds one game; the panel follows its tab.
  await page.keyboard.press('ArrowLeft');
  await page.waitForFunction(() => document.querySelectorAll('#entries tr').length === 1);
  assert.deepEqual(await panel(), { role: 'tabpanel', labelledBy: 'tab-6', rows: 1 });
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'month');
}));

test('Lighthouse: the board page\'s accessibility audits all pass on a phone', { timeout: 90000 },
  (t) => withBoard(async ({ browser, url }) => {
    await openMatch(url, versusHuman()); // the matches being played have a row
    const { lhr } = await lighthouse(url + '/board', {
      port: Number(new URL(browser.wsEndpoint()).port),
      output: 'json',
      logLevel: 'error',
      formFactor: 'mobile',
      onlyCategories: ['accessibility', 'best-practices'],
    });
    const score = (id) => Math.round(lhr.categories[id].score * 100);
    const failed = (id) => lhr.categories[id].auditRefs
      .map((ref) => lhr.audits[ref.id])
      .filter((audit) => audit.score !== null && audit.score < 1 && audit.scoreDisplayMode !== 'informative')
      .map((audit) => audit.id + ' ' + (audit.displayValue || audit.explanation || audit.score));
    t.diagnostic(`accessibility ${score('accessibility')}, best practices ${score('best-practices')}`);
    assert.equal(score('accessibility'), 100, failed('accessibility').join('; '));
    assert.equal(score('best-practices'), 100, failed('best-practices').join('; '));
  }));

test('everything the board shows is text, whatever the answer holds', () => withBoard(async ({ browser, url, problems }) => {
  const page = await browser.newPage();
  page.on('pageerror', (e) => problems.push('page: ' + e.message));
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url().includes('/api/matches')) {
      return request.respond({
        status: 200, contentType: 'application/json',
        body: JSON.stringify({
          total: 1, matches: [{
            match: '"><img src=x onerror="window.hit=1">',
            seats: [{ seat: 1, initials: '<b>A</b>' }, { seat: 2, initials: '<script>window.hit=1</script>' }],
            next: { seat: 2, n: '<i>7</i>' },
          }],
        }),
      });
    }
    if (!request.url().includes('/api/board')) {
      return request.continue();
    }
    return request.respond({
      status: 200, contentType: 'application/json',
      body: JSON.stringify({
        throw_difficulty: 1, total: 1, entries: [{
          rank: '<b>1</b>', id: '"><img src=x onerror="window.hit=1">', initials: '<img src=x onerror="window.hit=1">',
          score: '<script>window.hit=1</script>', ended: 'x', received: '<i>2026-01-01</i>', oil: 4,
        }],
      }),
    });
  });
  await page.goto(url + '/board');
  await page.waitForFunction(() => document.querySelectorAll('#entries tr').length === 1);
  assert.equal(await page.$$eval('#entries img, #entries b, #entries script, #entries i', (e) => e.length), 0);
  assert.equal(await page.evaluate(() => window.hit), undefined);
  const [row] = await rows(page);
  assert.equal(row[1], '<img src=x onerror="window.hit=1">');
  assert.equal(row[2], '<script>window.hit=1</script>');
  await page.waitForFunction(() => document.querySelectorAll('#live tr').length === 1);
  assert.equal(await page.$$eval('#live img, #live b, #live script, #live i', (e) => e.length), 0);
  assert.deepEqual(await page.$$eval('#live td', (tds) => tds.map((td) => td.textContent)),
    ['<b>A</b> v <script>window.hit=1</script>', 'Seat 2 (<script>window.hit=1</script>), ball <i>7</i>']);
  assert.equal(await page.$eval('#live a', (a) => a.getAttribute('href')),
    '/?watch=match:' + encodeURIComponent('"><img src=x onerror="window.hit=1">'));
  assert.equal(await page.evaluate(() => window.hit), undefined);
}));
