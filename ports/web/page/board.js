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

  function showSheet(shown) {
    const s = settings();
    onSwitch.checked = s.on;
    address.value = s.url;
    sheet.hidden = !shown;
  }

  sheetButton.addEventListener('click', () => showSheet(sheet.hidden));
  document.getElementById('board-close').addEventListener('click', () => showSheet(false));
  onSwitch.addEventListener('change', () => {
    const s = settings();
    // Only the games that end from now on are sent.
    write(SETTINGS_KEY, { on: onSwitch.checked, url: s.url,
      since: onSwitch.checked ? new Date().toISOString() : s.since });
    pump();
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
  });

  // --- the Board view: the board of the player's throw difficulty ------------------------------

  const BOARD_SEEN_KEY = 'zandrel.boardSeen'; // the last board read, for when offline
  const view = document.getElementById('board-view');
  const viewState = document.getElementById('board-view-state');
  const rows = document.querySelector('#board-table tbody');
  const verdicts = document.getElementById('board-verdicts');

  // The throw difficulty of the player's settings file, as the game reads it; 1 without one.
  function throwDifficulty() {
    return started ? callModule('webThrowDifficulty') : 1;
  }

  function cell(row, text) {
    const td = document.createElement('td');
    td.textContent = text; // never markup: the board's words are shown as text
    row.appendChild(td);
  }

  function showBoard(board, offline) {
    const answers = read(ANSWERS_KEY, {});
    rows.textContent = '';
    for (const e of board.entries || []) {
      const row = document.createElement('tr');
      const mine = answers[e.id] !== undefined;
      row.className = mine ? 'mine' : '';
      cell(row, String(e.rank));
      cell(row, String(e.initials));
      cell(row, String(e.score));
      cell(row, String(e.ended || '').slice(0, 10));
      cell(row, mine ? 'yours' : '');
      rows.appendChild(row);
    }
    viewState.textContent = (offline ? 'Offline: the board as last seen. ' : '') +
      'Throw difficulty ' + board.throw_difficulty + ': ' + (board.total || 0) + ' games.';
    verdicts.textContent = '';
    for (const [id, a] of Object.entries(answers)) {
      const item = document.createElement('li');
      item.textContent = id + ': ' + a.verdict + (a.rank ? ', rank ' + a.rank : '') +
        (a.reason ? ' (' + a.reason + ')' : '');
      verdicts.appendChild(item);
    }
    state.board = offline ? 'offline' : 'online';
  }

  function openBoard() {
    view.hidden = false;
    const d = throwDifficulty();
    viewState.textContent = 'Reading the board...';
    fetch(boardBase() + '/api/board?throw_difficulty=' + d + '&limit=50', { cache: 'no-store' })
      .then((answer) => {
        if (!answer.ok) {
          throw new Error(String(answer.status));
        }
        return answer.json();
      }).then((board) => {
        write(BOARD_SEEN_KEY, board);
        showBoard(board, false);
      }).catch(() => {
        const seen = read(BOARD_SEEN_KEY, null);
        showBoard(seen && seen.throw_difficulty === d ? seen
          : { throw_difficulty: d, total: 0, entries: [] }, true);
      });
  }

  document.getElementById('board-view-button').addEventListener('click', () => {
    if (view.hidden) {
      openBoard();
    } else {
      view.hidden = true;
    }
  });
  document.getElementById('board-view-close').addEventListener('click', () => {
    view.hidden = true;
  });

  // --- the outbox -------------------------------------------------------------------------------

  // The player's games of the history that ended since the switch went on and
  // have neither an answer nor a place in the outbox join it.
  function noteHistory(text) {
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
    }
  }

  function showDropped() {
    sheetNote.textContent = 'The outbox holds ' + OUTBOX_LIMIT +
      ' games at most: the oldest waiting one was dropped.';
    sheet.hidden = false;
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
          reason: a.reason || undefined };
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
    });
  }

  window.addEventListener('online', () => {
    waits = 0;
    pump();
  });

  window.zandrelBoard = {
    // The game's module runs: games left waiting by an earlier visit go now.
    start() {
      started = true;
      pump();
    },
    noteHistory,
    // The verdicts kept, by game id, for the page's own games.
    answers: () => read(ANSWERS_KEY, {}),
  };
})();
