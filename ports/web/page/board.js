// The page's world board: the settings sheet (the "World board" switch, off
// until the player turns it on, and the board's address, by default the page's
// own origin) and the outbox of the player's finished games waiting to be
// sent. While the switch is on, every player's game that ends from then on
// joins the outbox (kept in storage, at most OUTBOX_LIMIT games, the oldest
// dropped with a notice) and is posted when the browser is online, again with a
// growing pause while the board cannot take it. A final answer (201, 200, 409,
// 422, 400, 413) takes the game out and is kept, so that no game is sent twice;
// 429, 503, other answers and network errors leave it waiting. Sending runs on
// the browser's own fetch, apart from the game: it never delays a tick, a save
// or a stroke. page.js hands it the history each time the game's files reach
// storage, and once at start.
'use strict';

(function () {
  const SETTINGS_KEY = 'zandrel.board'; // {on, url, since}
  const OUTBOX_KEY = 'zandrel.outbox'; // [{id, line}]
  const ANSWERS_KEY = 'zandrel.answers'; // {id: {status, verdict, rank, reason}}
  const OUTBOX_LIMIT = 200;
  const FIRST_RETRY_MS = 5000;
  const LONGEST_RETRY_MS = 10 * 60 * 1000;
  const FINAL = new Set([201, 200, 409, 422, 400, 413]);

  const sheet = document.getElementById('board-sheet');
  const sheetButton = document.getElementById('board-button');
  const onSwitch = document.getElementById('board-on');
  const address = document.getElementById('board-url');
  const sheetNote = document.getElementById('board-note');

  const state = { outbox: 0, sending: false, lastStatus: null, dropped: 0 };
  window.zandrelBoardProbe = state;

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
    return settings().url.replace(/\/+$/, '');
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
    if (!/^https?:\/\/[^/]+/.test(url)) {
      sheetNote.textContent = 'The board\'s address starts with http:// or https://.';
      return;
    }
    sheetNote.textContent = '';
    write(SETTINGS_KEY, { on: s.on, url, since: s.since });
    pump();
  });

  // --- the Board view: the board of the player's throw difficulty ------------------------------

  const BOARD_SEEN_KEY = 'zandrel.boardSeen'; // the last board read, for when offline
  const view = document.getElementById('board-view');
  const viewState = document.getElementById('board-view-state');
  const rows = document.querySelector('#board-table tbody');
  const verdicts = document.getElementById('board-verdicts');

  // The throw difficulty of the player's settings file (its int32 at byte 44), 1 without one.
  function throwDifficulty() {
    try {
      const bytes = atob(JSON.parse(localStorage.getItem('zandrel.saves'))['zdprefs0.dat']);
      const d = bytes.charCodeAt(44) | (bytes.charCodeAt(45) << 8);
      return d >= 1 && d <= 8 ? d : 1;
    } catch (error) {
      return 1;
    }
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

  let retryMs = FIRST_RETRY_MS;
  let retryTimer = 0;

  function later() {
    clearTimeout(retryTimer);
    retryTimer = setTimeout(pump, retryMs);
    retryMs = Math.min(retryMs * 2, LONGEST_RETRY_MS);
  }

  // Sends the oldest waiting game, then the next, until the outbox is empty or
  // the board cannot take one.
  function pump() {
    const outbox = read(OUTBOX_KEY, []);
    state.outbox = outbox.length;
    if (state.sending || outbox.length === 0 || !settings().on) {
      return;
    }
    if (navigator.onLine === false) {
      return; // the 'online' event brings it back
    }
    const entry = outbox[0];
    state.sending = true;
    fetch(boardBase() + '/api/games', {
      method: 'POST', body: entry.line, headers: { 'Content-Type': 'application/json' },
      cache: 'no-store', redirect: 'error',
    }).then(async (answer) => {
      state.lastStatus = answer.status;
      if (!FINAL.has(answer.status)) {
        return false;
      }
      let body = {};
      try {
        body = await answer.json();
      } catch (error) {
        body = {};
      }
      const answers = read(ANSWERS_KEY, {});
      answers[entry.id] = { status: answer.status, verdict: body.verdict || 'refused',
        rank: body.rank, reason: body.reason || body.error };
      write(ANSWERS_KEY, answers);
      write(OUTBOX_KEY, read(OUTBOX_KEY, []).filter((e) => e.id !== entry.id));
      return true;
    }, () => {
      state.lastStatus = 0;
      return false;
    }).then((answered) => {
      state.sending = false;
      if (answered) {
        retryMs = FIRST_RETRY_MS;
        pump();
      } else {
        later();
      }
      state.outbox = read(OUTBOX_KEY, []).length;
    });
  }

  window.addEventListener('online', () => {
    retryMs = FIRST_RETRY_MS;
    pump();
  });

  // Games left waiting by an earlier visit go as soon as the page is open.
  setTimeout(pump, 0);

  window.zandrelBoard = {
    noteHistory,
    // The verdicts kept, by game id, for the page's own games.
    answers: () => read(ANSWERS_KEY, {}),
  };
})();
