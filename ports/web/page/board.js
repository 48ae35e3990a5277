// The page's world board: the settings sheet (the "World board" switch, off
// until the player turns it on, and the board's address, by default the page's
// own origin) and the outbox of the player's finished games waiting to be
// sent. While the switch is on, every player's game that ends from then on
// joins the outbox (kept in storage, at most OUTBOX_LIMIT games, the oldest
// dropped with a notice) and is posted when the browser is online, again with a
// growing pause while the board cannot take it. What an answer means, the
// pause and the board's address from any of its links are the game module's
// rules (ports/send/board_rules.h), which the window's sender follows too: a
// final answer takes the game out and is kept, so that no game is sent twice;
// an address that is not a board's stops the sending until it changes, and
// keeps nothing; anything else leaves the game waiting. Sending runs on the
// browser's own fetch, apart from the game: it never delays a tick, a save or
// a stroke. page.js hands it the history each time the game's files reach
// storage, and starts it once the module runs.
'use strict';

(function () {
  const SETTINGS_KEY = 'zandrel.board'; // {on, url, since}
  const OUTBOX_KEY = 'zandrel.outbox'; // [{id, line}]
  const ANSWERS_KEY = 'zandrel.answers'; // {id: {status, verdict, rank, reason}}
  const OUTBOX_LIMIT = 200;

  const sheet = document.getElementById('board-sheet');
  const sheetButton = document.getElementById('board-button');
  const onSwitch = document.getElementById('board-on');
  const address = document.getElementById('board-url');
  const sheetNote = document.getElementById('board-note');

  const state = { outbox: 0, sending: false, lastStatus: null, dropped: 0, wrongAddress: '' };
  window.zandrelBoardProbe = state;

  // The game's module, once it runs (start() below): the client's rules are its.
  let started = false;

  // Calls the module straight, not through ccall, which would wait for the
  // game's own call (suspended in the module) to end; text arguments are
  // copied into its memory for the call.
  function callModule(name, ...args) {
    const copies = [];
    const values = args.map((value) => {
      if (typeof value !== 'string') {
        return value;
      }
      const size = Module.lengthBytesUTF8(value) + 1;
      const at = Module._malloc(size);
      Module.stringToUTF8(value, at, size);
      copies.push(at);
      return at;
    });
    try {
      return Module['_' + name](...values);
    } finally {
      copies.forEach((at) => Module._free(at));
    }
  }

  // What an answer means; a fetch that got none (status 0) cannot say why.
  function judged(status, body, retryAfter) {
    return JSON.parse(Module.UTF8ToString(callModule('webBoardJudge', status, body, retryAfter,
      status === 0 ? 'no answer' : '')));
  }

  // The board's address that a link of the board names; '' when it names none.
  function addressOf(link) {
    return started ? Module.UTF8ToString(callModule('webBoardAddress', link))
      : (/^https?:\/\/[^/]+/.test(link) ? link.replace(/\/+$/, '') : '');
  }

  function read(key, fallback) {
    try {
      const value = JSON.parse(localStorage.getItem(key));
      return value === null ? fallback : value;
    } catch (error) {
      return fallback;
    }
  }

  function write(key, value) {
    try {
      localStorage.setItem(key, JSON.stringify(value));
      return true;
    } catch (error) {
      console.warn('Zandrel: the world board\'s ' + key + ' could not be kept:', error);
      return false;
    }
  }

  function settings() {
    const s = read(SETTINGS_KEY, {});
    return { on: s.on === true, url: typeof s.url === 'string' && s.url ? s.url : location.origin,
      since: typeof s.since === 'string' ? s.since : '' };
  }

  function boardBase() {
    const url = settings().url;
    return addressOf(url) || url.replace(/\/+$/, '');
  }

  // --- the settings sheet ----------------------------------------------------------------------

  // Whenever it opens, the sheet shows the settings as they are stored.
  function showSheet(shown) {
    const s = settings();
    onSwitch.checked = s.on;
    address.value = s.url;
    sheet.hidden = !shown;
    showOutbox();
  }

  sheetButton.addEventListener('click', () => showSheet(sheet.hidden));
  document.getElementById('board-close').addEventListener('click', () => showSheet(false));
  onSwitch.addEventListener('change', () => {
    const s = settings();
    // Only the games that end from now on are sent.
    write(SETTINGS_KEY, { on: onSwitch.checked, url: s.url,
      since: onSwitch.checked ? new Date().toISOString() : s.since });
    pump();
    showOutbox();
  });
  address.addEventListener('change', () => {
    const s = settings();
    const url = address.value.trim() || location.origin;
    if (addressOf(url) === '') {
      sheetNote.textContent = 'The board\'s address starts with http:// or https://, and a port ' +
        'after its host is 1 to 65535.';
      return;
    }
    sheetNote.textContent = '';
    write(SETTINGS_KEY, { on: s.on, url, since: s.since });
    waits = 0;
    pump();
    if (!view.hidden) {
      viewOffset = 0;
      openBoard(false); // the board of the new address
    }
  });

  // --- the Board view: the board of the player's throw difficulty ------------------------------

  const BOARD_SEEN_KEY = 'zandrel.boardSeen'; // the last board read, for when offline
  const view = document.getElementById('board-view');
  const viewState = document.getElementById('board-view-state');
  const viewSettings = document.getElementById('board-view-settings');
  const table = document.getElementById('board-table');
  const rows = table.querySelector('tbody');
  const viewButton = document.getElementById('board-view-button');
  const outboxCount = document.getElementById('board-count');
  const outboxNote = document.getElementById('board-outbox');
  const yours = document.getElementById('board-yours');
  const verdicts = document.getElementById('board-verdicts');

  // The throw difficulty of the player's settings file, as the game reads it; 1 without one.
  function throwDifficulty() {
    return started ? callModule('webThrowDifficulty') : 1;
  }

  function cell(row, text, className) {
    const td = document.createElement('td');
    td.textContent = text; // never markup: the board's words are shown as text
    td.className = className || '';
    row.appendChild(td);
    return td;
  }

  const pages = window.zandrelBoardPages;
  const viewMonth = document.getElementById('board-view-month');
  const viewPrevious = document.getElementById('board-view-previous');
  const viewNext = document.getElementById('board-view-next');
  const viewMine = document.getElementById('board-view-mine');
  let viewOffset = 0; // the first rank shown, less one
  let viewAsked = 0;

  // The entries as /board shows them: rank, initials (a link that watches the
  // game), score and the day the board received it; the player's own marked,
  // and the one "where I stand" asked for named with its rank.
  function showBoard(board, how, standingId) {
    const answers = read(ANSWERS_KEY, {});
    rows.textContent = '';
    let standing = null;
    for (const e of board.entries || []) {
      const row = document.createElement('tr');
      const mine = answers[e.id] !== undefined;
      row.className = mine ? 'mine' : '';
      if (standingId && e.id === standingId) {
        standing = e;
        row.setAttribute('aria-current', 'true');
      }
      cell(row, String(e.rank), 'zd-num');
      const who = cell(row, '', 'zd-link');
      const link = document.createElement('a');
      link.href = '?watch=' + encodeURIComponent(String(e.id));
      link.textContent = String(e.initials) + (mine ? ' (yours)' : '');
      who.appendChild(link);
      cell(row, String(e.score), 'zd-num zd-score');
      cell(row, String(e.received || '').slice(0, 10), 'zd-date');
      rows.appendChild(row);
    }
    table.hidden = rows.children.length === 0;
    const count = (board.entries || []).length;
    const offset = typeof board.offset === 'number' ? board.offset : viewOffset;
    const ranks = pages.rangeText(offset, count, board.total || 0, Boolean(board.since));
    const games = 'Throw difficulty ' + board.throw_difficulty + ': ' + ranks.charAt(0).toLowerCase() +
      ranks.slice(1) + (ranks.endsWith('.') ? '' : '.') +
      (standing ? ' Your best game here: rank ' + standing.rank.toLocaleString('en-US') + '.' : '');
    const seen = count > 0 ? ' Below, the board as last seen.' : '';
    if (how === 'online') {
      viewOffset = offset;
      viewState.textContent = games;
    } else if (how === 'offline') {
      viewState.textContent = 'Offline: the board cannot be read now.' + seen;
    } else {
      viewState.textContent = 'No board answers at ' + boardBase() +
        '. Its address is in Settings.' + seen;
    }
    viewPrevious.disabled = how !== 'online' || offset === 0;
    viewNext.disabled = how !== 'online' || offset + count >= (board.total || 0);
    // A button gone at the board's end hands the focus to the other one.
    if (document.activeElement === viewNext && viewNext.disabled) {
      viewPrevious.focus();
    }
    if (document.activeElement === viewPrevious && viewPrevious.disabled) {
      viewNext.focus();
    }
    viewSettings.hidden = how !== 'none';
    state.board = how;
    showOutbox();
  }

  // Reads the page at viewOffset of the player's throw difficulty (this
  // month's with the switch on), or with `standing` the page that holds the
  // player's best game on it.
  async function openBoard(standing) {
    const ask = ++viewAsked;
    view.hidden = false;
    const d = throwDifficulty();
    const since = viewMonth.checked ? pages.monthStart() : '';
    const own = pages.ownGames(read(ANSWERS_KEY, {}), d);
    viewMine.hidden = own.length === 0;
    viewState.textContent = 'Reading the board...';
    viewSettings.hidden = true;
    showOutbox();
    const choice = { difficulty: d, since, offset: viewOffset };
    const options = { cache: 'no-store' };
    const found = standing ? await pages.standing(boardBase(), choice, own, options)
      : await pages.readPage(boardBase(), choice, options);
    if (ask !== viewAsked) {
      return; // a later choice is on its way
    }
    if (found.board) {
      found.board.since = since;
      write(BOARD_SEEN_KEY, found.board);
      showBoard(found.board, 'online', found.id);
      return;
    }
    if (standing && found.status === 404) {
      viewState.textContent = 'None of your games is on this board' +
        (since ? ' this month.' : '.');
      return;
    }
    // A page on a host of its own, or a wrong address, finds no board
    // there (nothing, or not the board's answer): only a browser with no
    // network is offline.
    const seen = read(BOARD_SEEN_KEY, null);
    showBoard(seen && seen.throw_difficulty === d ? seen
      : { throw_difficulty: d, total: 0, entries: [] },
    navigator.onLine === false ? 'offline' : 'none');
  }

  // The filter keeps the paging: its board from its first page.
  viewMonth.addEventListener('change', () => {
    viewOffset = 0;
    openBoard(false);
  });
  viewPrevious.addEventListener('click', () => {
    viewOffset = Math.max(0, viewOffset - pages.PAGE);
    openBoard(false);
  });
  viewNext.addEventListener('click', () => {
    viewOffset += pages.PAGE;
    openBoard(false);
  });
  viewMine.addEventListener('click', () => openBoard(true));

  viewButton.addEventListener('click', () => {
    if (view.hidden) {
      viewOffset = 0;
      openBoard(false);
    } else {
      view.hidden = true;
    }
  });
  document.getElementById('board-view-close').addEventListener('click', () => {
    view.hidden = true;
  });
  viewSettings.addEventListener('click', () => showSheet(true));
  // A game's link watches it over the player's game (page.js takes the click).
  rows.addEventListener('click', (event) => {
    if (event.target.closest('a')) {
      view.hidden = true;
    }
  });

  // --- what the player sees of the outbox -----------------------------------------------------

  const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov',
    'Dec'];
  // The start of a history line: its id, the time it ended and its score.
  const GAME_START = /^\{"id":"([0-9a-f]+)","ended":"([^"]*)".*?"score":(\d+)/;
  let historyText = ''; // the history as page.js last handed it over

  // A game's day as a player says it: "3 Jan", with the year when not this one
  // (the Stats list's games say it so too).
  function day(ended) {
    const date = new Date(ended);
    if (Number.isNaN(date.getTime())) {
      return 'a game';
    }
    const text = date.getDate() + ' ' + MONTHS[date.getMonth()];
    return date.getFullYear() === new Date().getFullYear() ? text : text + ' ' + date.getFullYear();
  }

  // Why the outbox's games wait, in the player's words.
  function waitingReason() {
    if (!settings().on) {
      return 'the World board switch is off';
    }
    if (navigator.onLine === false) {
      return 'offline';
    }
    switch (state.lastStatus) {
      case null:
        return 'to be sent';
      case 0:
        return 'the board does not answer';
      case 429:
        return 'the board takes no more games from here for a while';
      case 503:
        return 'the board is busy';
      case 404:
      case 405:
        return 'no board answers at ' + boardBase();
      default:
        return 'the board answered ' + state.lastStatus;
    }
  }

  function verdictWords(answer) {
    switch (answer.verdict) {
      case 'accepted':
        return 'on the world board' + (answer.rank ? ', rank ' + answer.rank : '');
      case 'dropped':
        return 'not sent: the outbox was full';
      case 'live':
        return 'played live against a friend: the board has it from the match';
      case 'conflict':
        return 'not taken: the board holds another game under its id';
      default:
        return 'refused' + (answer.reason ? ': ' + answer.reason : '');
    }
  }

  // The count on the Board button, the sentence in the Settings sheet, and in
  // the Board view a line for each of the player's latest games sent or waiting:
  // "3 Jan, 85: on the world board, rank 1", "3 Jan, 85: waiting: the board
  // does not answer".
  function showOutbox() {
    const outbox = read(OUTBOX_KEY, []);
    const waiting = outbox.length;
    const why = waitingReason();
    outboxCount.textContent = waiting > 0 ? String(waiting) : '';
    viewButton.setAttribute('aria-label', waiting > 0 ? 'Board, ' + waiting + ' waiting' : 'Board');
    viewButton.title = waiting > 0
      ? (waiting === 1 ? 'One of your games waits' : waiting + ' of your games wait') +
        ' to be sent: ' + why
      : 'The world board of your throw difficulty';
    outboxNote.hidden = waiting === 0;
    outboxNote.textContent = waiting === 0 ? ''
      : (waiting === 1 ? 'One game waits' : waiting + ' games wait') + ' to be sent: ' + why + '.';
    if (view.hidden) {
      return;
    }
    const games = new Map();
    for (const line of historyText.split('\n')) {
      const start = GAME_START.exec(line.slice(0, 400));
      if (start) {
        games.set(start[1], { ended: start[2], score: start[3] });
      }
    }
    const lines = [];
    for (const entry of outbox) {
      const start = GAME_START.exec(String(entry.line).slice(0, 400));
      lines.push({ ended: start ? start[2] : '', score: start ? start[3] : '',
        words: 'waiting: ' + why });
    }
    for (const [id, answer] of Object.entries(read(ANSWERS_KEY, {}))) {
      const game = games.get(id) || { ended: '', score: '' };
      lines.push({ ended: game.ended, score: game.score, words: verdictWords(answer) });
    }
    lines.sort((a, b) => (a.ended < b.ended ? 1 : a.ended > b.ended ? -1 : 0));
    verdicts.textContent = '';
    for (const line of lines.slice(0, 20)) {
      const item = document.createElement('li');
      item.textContent = day(line.ended) + (line.score ? ', ' + line.score : '') + ': ' +
        line.words;
      verdicts.appendChild(item);
    }
    yours.hidden = lines.length === 0;
  }

  window.addEventListener('offline', showOutbox);

  // --- the outbox -------------------------------------------------------------------------------

  // The player's games of the history that ended since the switch went on and
  // have neither an answer nor a place in the outbox join it.
  function noteHistory(text) {
    historyText = typeof text === 'string' ? text : historyText;
    const s = settings();
    if (!s.on || typeof text !== 'string') {
      return;
    }
    const outbox = read(OUTBOX_KEY, []);
    const answers = read(ANSWERS_KEY, {});
    const waiting = new Set(outbox.map((entry) => entry.id));
    let added = false;
    for (const line of text.split('\n').slice(1)) {
      let game = null;
      try {
        game = JSON.parse(line);
      } catch (error) {
        continue; // a torn last line, or one the game itself skips
      }
      if (!game || typeof game.id !== 'string' || game.computer === true ||
          typeof game.ended !== 'string' || game.ended < s.since ||
          answers[game.id] !== undefined || waiting.has(game.id)) {
        continue;
      }
      outbox.push({ id: game.id, line });
      waiting.add(game.id);
      added = true;
    }
    while (outbox.length > OUTBOX_LIMIT) {
      const dropped = outbox.shift();
      answers[dropped.id] = { status: 0, verdict: 'dropped' };
      state.dropped += 1;
      showDropped();
    }
    if (added) {
      write(ANSWERS_KEY, answers);
      write(OUTBOX_KEY, outbox);
      state.outbox = outbox.length;
      pump();
      showOutbox();
    }
  }

  function showDropped() {
    sheetNote.textContent = 'The outbox holds ' + OUTBOX_LIMIT +
      ' games at most: the oldest waiting one was dropped.';
    showSheet(true);
  }

  // An accepted game's board and score, kept with its answer: "where I stand"
  // looks for it on that board, the best first.
  function boardOf(verdict, body) {
    try {
      const answer = JSON.parse(body);
      return verdict === 'accepted' && Number.isInteger(answer.throw_difficulty) &&
        Number.isInteger(answer.score) ? { throw_difficulty: answer.throw_difficulty,
          score: answer.score } : {};
    } catch (error) {
      return {};
    }
  }

  let waits = 0; // tries in a row that left a game waiting
  let retryTimer = 0;

  function later(retryAfterSeconds) {
    waits += 1;
    clearTimeout(retryTimer);
    retryTimer = setTimeout(pump, callModule('webBoardRetryMs', waits, retryAfterSeconds));
  }

  // Sends the oldest waiting game, then the next, until the outbox is empty or
  // the board cannot take one.
  function pump() {
    const outbox = read(OUTBOX_KEY, []);
    state.outbox = outbox.length;
    const base = boardBase();
    if (!started || state.sending || outbox.length === 0 || !settings().on ||
        base === state.wrongAddress) {
      return;
    }
    if (navigator.onLine === false) {
      return; // the 'online' event brings it back
    }
    const entry = outbox[0];
    state.sending = true;
    // The page's fetch cannot look at a redirect before following it: it follows none.
    fetch(base + '/api/games', {
      method: 'POST', body: entry.line, headers: { 'Content-Type': 'application/json' },
      cache: 'no-store', redirect: 'error',
    }).then(async (answer) => {
      let body = '';
      try {
        body = await answer.text();
      } catch (error) {
        body = '';
      }
      return { status: answer.status, body, retryAfter: answer.headers.get('Retry-After') || '' };
    }, () => ({ status: 0, body: '', retryAfter: '' })).then((http) => {
      state.lastStatus = http.status;
      state.sending = false;
      const a = judged(http.status, http.body, http.retryAfter);
      if (a.final) {
        const answers = read(ANSWERS_KEY, {});
        answers[entry.id] = { status: http.status, verdict: a.verdict, rank: a.rank,
          reason: a.reason || undefined, ...boardOf(a.verdict, http.body) };
        write(ANSWERS_KEY, answers);
        write(OUTBOX_KEY, read(OUTBOX_KEY, []).filter((e) => e.id !== entry.id));
        waits = 0;
        pump();
      } else if (a.wrongAddress) {
        // Not the game's fault: it stays in the outbox, nothing is kept, and
        // nothing more goes to that address; said once, in the settings.
        state.wrongAddress = base;
        sheetNote.textContent = 'No world board answers at ' + base + ' (it answered ' +
          http.status + '). The games wait until the board\'s address is right.';
      } else {
        later(a.retryAfterSeconds);
      }
      state.outbox = read(OUTBOX_KEY, []).length;
      showOutbox();
    });
  }

  window.addEventListener('online', () => {
    waits = 0;
    pump();
    showOutbox();
  });

  // The count and the sentence of games left waiting by an earlier visit, from
  // the start; they go once the module runs (start() below).
  showOutbox();

  window.zandrelBoard = {
    // The game's module runs: games left waiting by an earlier visit go now.
    start() {
      started = true;
      pump();
    },
    noteHistory,
    // The verdicts kept, by game id, for the page's own games.
    answers: () => read(ANSWERS_KEY, {}),
    // The board's address, as the Settings sheet holds it, without a trailing '/'.
    base: boardBase,
    // A live match's game, which the board has from its balls: kept as
    // answered before it enters the history, so that it never joins the outbox.
    playedLive(id, score) {
      const answers = read(ANSWERS_KEY, {});
      answers[id] = { status: 0, verdict: 'live', score };
      write(ANSWERS_KEY, answers);
    },
    // The Settings sheet's address as typed, and its World board switch.
    settingsUrl: () => settings().url,
    switchOn: () => settings().on,
    // The board's address a link names; '' when it names none.
    addressOf: (link) => addressOf(link) || '',
    day,
  };
})();
