// What the tests of a live match share of driving a page's seat and of the
// board they play through: the live probe, the initials, joining by a link,
// the history and the board's events.
import assert from 'node:assert/strict';
import { frames, pen, playing } from './page-driver.mjs';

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

export const live = (page) => page.evaluate(() => ({ ...window.zandrelLiveProbe }));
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

// A phone's page opens a match's link, is told who invites it, types its
// initials and joins; its touch pen back.
export async function joinByLink(page, link, letters) {
  await page.goto(link);
  await playing(page);
  await page.waitForFunction(() => !document.getElementById('live-note').hidden,
    { timeout: 20000 });
  assert.equal(await page.$eval('#live-note', (p) => p.textContent),
    'ABC invites you to a match: type your initials.');
  await typeInitials(page, letters);
  await phase(page, 'playing');
  return pen(page, true);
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
