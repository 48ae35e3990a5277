// The world board read a page at a time, for the board's own page (/board,
// which the board's build embeds this file into) and the game page's Board
// view: the address of a page, the words that say which ranks it shows, and
// "where do I stand": the page that holds the player's best game on a board.
'use strict';

window.zandrelBoardPages = (function () {
  const PAGE = 50; // entries a page

  // The API's address of a page: `around` (a game's id) chooses the page that
  // holds that game, else `offset`; `since` (a day) keeps the games received
  // from then on.
  function pageUrl(base, { difficulty, since, offset, around }) {
    let url = base + '/api/board?throw_difficulty=' + difficulty + '&limit=' + PAGE;
    if (since) url += '&since=' + since;
    if (around) {
      url += '&around=' + encodeURIComponent(around);
    } else if (offset > 0) {
      url += '&offset=' + offset;
    }
    return url;
  }

  // The first day of this month, UTC, as the board counts the days it received.
  function monthStart() {
    return new Date().toISOString().slice(0, 8) + '01';
  }

  function number(n) {
    return Number(n).toLocaleString('en-US');
  }

  // "Ranks 51-100 of 4,120", "Rank 7 of 7", or "No games yet." (this month's
  // words when `since` is given).
  function rangeText(offset, count, total, since) {
    if (total === 0) {
      return since ? 'No games this month yet.' : 'No games yet.';
    }
    if (count === 0) {
      return 'No ranks past ' + number(total) + '.';
    }
    const ranks = count === 1 ? 'Rank ' + number(offset + 1)
      : 'Ranks ' + number(offset + 1) + '-' + number(offset + count);
    return ranks + ' of ' + number(total) + (since ? ' this month' : '');
  }

  // The player's accepted games that may be on this board, by the answers the
  // page kept when it sent them (its id: {verdict, throw_difficulty, score}),
  // best first; a game answered before the answers kept its difficulty may
  // be on any board, after those known to be on this one.
  function ownGames(answers, difficulty) {
    const known = [];
    const unsure = [];
    for (const [id, answer] of Object.entries(answers || {})) {
      if (!answer || answer.verdict !== 'accepted') continue;
      if (answer.throw_difficulty === difficulty) {
        known.push({ id, score: Number(answer.score) || 0 });
      } else if (answer.throw_difficulty === undefined) {
        unsure.push({ id, score: -1 });
      }
    }
    known.sort((a, b) => b.score - a.score);
    return known.concat(unsure).map((game) => game.id);
  }

  // Reads a page; the board's answer, or null with the reason in `status`
  // (the HTTP status, 0 when the board cannot be reached).
  async function readPage(base, choice, options) {
    try {
      const answer = await fetch(pageUrl(base, choice), options);
      if (!answer.ok) return { status: answer.status, board: null };
      const board = await answer.json();
      return Array.isArray(board.entries) ? { status: answer.status, board }
        : { status: 0, board: null };
    } catch (error) {
      return { status: 0, board: null };
    }
  }

  // The page holding the first of the player's games (ids, best first) that
  // is on the board as chosen: { board, id }, or { board: null, status } when
  // none is (404) or the board cannot be read.
  async function standing(base, choice, ids, options) {
    for (const id of ids.slice(0, 8)) {
      const read = await readPage(base, { ...choice, around: id }, options);
      if (read.board) return { board: read.board, id };
      if (read.status !== 404) return read;
    }
    return { board: null, status: 404 };
  }

  return { PAGE, pageUrl, monthStart, rangeText, ownGames, readPage, standing };
})();
