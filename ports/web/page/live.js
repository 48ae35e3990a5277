// Playing a friend on another device: the "Play a friend" sheet, the match's
// links in the page's address, and the carrying of the game's live match to
// and from the board. The game decides everything (what to ask, when to ask
// again, what an event means, what is saved and shown); this file only makes
// the requests the game hands it with fetch, keeps the event stream the game
// names open with EventSource (whose own reconnect sends Last-Event-ID, so
// nothing is lost or seen twice), and hands the answers and the events back
// in the order they came. page.js passes these calls on to the game's binding
// (ports/web/web_page.cpp) and starts what the address names.
'use strict';

(function () {
  // How long a request may take before it counts as unanswered: the game then
  // offers it again after its own pause.
  const REQUEST_TIMEOUT_MS = 20000;
  // The board's events of a live match.
  const EVENTS = ['joined', 'ball', 'away', 'back', 'over', 'abandoned'];
  // What the game is asked to begin, as the binding reads it.
  const BEGIN_CREATE = 1, BEGIN_JOIN = 2, BEGIN_WATCH = 3, LEAVE = 4;

  const sheet = document.getElementById('friend-sheet');
  const sheetButton = document.getElementById('friend-button');
  const setup = document.getElementById('friend-setup');
  const address = document.getElementById('friend-url');
  const settingsLine = document.getElementById('friend-settings');
  const boardSwitch = document.getElementById('friend-board');
  const note = document.getElementById('friend-note');
  const start = document.getElementById('friend-start');
  const linkPart = document.getElementById('friend-link');
  const waitingLine = document.getElementById('friend-waiting');
  const joinField = document.getElementById('friend-join');
  const ownField = document.getElementById('friend-own');
  const copyButton = document.getElementById('friend-copy');
  const copyOwnButton = document.getElementById('friend-copy-own');
  const shareButton = document.getElementById('friend-share');
  const leaveButton = document.getElementById('friend-leave');
  const copied = document.getElementById('friend-copied');
  const liveNote = document.getElementById('live-note');

  // What the tests may read: the match as the game tells it, and the carrying.
  const probe = {
    phase: 'none', link: '', ownLink: '', notice: '', problem: '', initials: ['', ''], seat: 0,
    requests: 0, answers: 0, events: 0, opened: 0, lost: 0, refused: '',
  };
  window.zandrelLiveProbe = probe;

  // page.js's side: push(event) hands the game an event, playing() says
  // whether its game runs.
  let game = null;

  // --- the carrying -------------------------------------------------------------------------

  // What came back for the game, in order: answers and stream happenings.
  const inbox = [];
  let taken = null; // the texts of the message the game took last
  let stream = null;

  function deliver(message) {
    inbox.push(message);
    if (game) {
      game.wake();
    }
  }

  // A Retry-After of seconds or of an HTTP date, in milliseconds; 0 without one.
  function retryAfterMs(header) {
    if (!header) {
      return 0;
    }
    if (/^\d+$/.test(header.trim())) {
      return Number(header.trim()) * 1000;
    }
    const when = Date.parse(header);
    return Number.isNaN(when) ? 0 : Math.max(0, when - Date.now());
  }

  // One request of the game's; its answer (status 0 for none) goes back tagged.
  function request(tag, method, url, body, token) {
    probe.requests += 1;
    const headers = {};
    if (body) {
      headers['Content-Type'] = 'application/json';
    }
    if (token) {
      headers.Authorization = 'Bearer ' + token;
    }
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), REQUEST_TIMEOUT_MS);
    // The page's fetch cannot look at a redirect before following it: it follows none.
    fetch(url, { method, headers, body: body || undefined, cache: 'no-store', redirect: 'error',
      signal: abort.signal })
      .then(async (answer) => {
        const text = await answer.text();
        return { status: answer.status, body: text,
          retryAfterMs: retryAfterMs(answer.headers.get('Retry-After')) };
      })
      .catch(() => ({ status: 0, body: '', retryAfterMs: 0 }))
      .then((answer) => {
        clearTimeout(timer);
        probe.answers += 1;
        deliver({ kind: 1, tag, status: answer.status, retryAfterMs: answer.retryAfterMs,
          texts: [answer.body] });
      });
  }

  function closeStream() {
    if (stream) {
      stream.close();
      stream = null;
    }
  }

  // The status a stream's address answers now (0 for none, or for a stream
  // after all), read from its header alone.
  function statusOf(url) {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), REQUEST_TIMEOUT_MS);
    return fetch(url, { cache: 'no-store', signal: abort.signal })
      .then((answer) => (answer.status === 200 ? 0 : answer.status), () => 0)
      .then((status) => {
        clearTimeout(timer);
        abort.abort();
        return status;
      });
  }

  // Keeps the game's event stream open at url ('' closes it). EventSource
  // reconnects by itself after a drop (offline, the board restarted), with
  // the last event's id; one the browser gives up on (an answer that is no
  // stream) is told lost and left closed, and the game names the stream to
  // open again when it will.
  function openStream(url) {
    closeStream();
    if (!url) {
      return;
    }
    const source = new EventSource(url);
    let open = false;
    stream = source;
    source.onopen = () => {
      if (stream !== source) {
        return;
      }
      open = true;
      probe.opened += 1;
      deliver({ kind: 2, texts: [] });
    };
    source.onerror = () => {
      if (stream !== source) {
        return;
      }
      if (source.readyState === EventSource.CLOSED) {
        // The browser gave up: the answer was no stream. Its status tells the
        // game whether the match is gone (404) or the seat not this one (401).
        stream = null;
        statusOf(url).then((status) => {
          if (stream === null) {
            probe.lost += 1;
            deliver({ kind: 3, status, texts: [] });
            deliver({ kind: 5, texts: [] });
          }
        });
        return;
      }
      if (open) {
        open = false;
        probe.lost += 1;
        deliver({ kind: 3, status: 0, texts: [] });
      }
    };
    for (const name of EVENTS) {
      source.addEventListener(name, (event) => {
        if (stream !== source) {
          return;
        }
        probe.events += 1;
        deliver({ kind: 4, texts: [event.lastEventId || '', name, String(event.data)] });
      });
    }
  }

  // A browser that goes offline may keep a stream's connection open, silent,
  // for minutes: the page takes the browser's word and treats it as dropped
  // at once, and opens the stream again, which reconnects by itself once the
  // network is back (at once when the browser says so).
  window.addEventListener('offline', () => {
    if (stream && stream.readyState === EventSource.OPEN) {
      const url = stream.url;
      closeStream();
      probe.lost += 1;
      deliver({ kind: 3, status: 0, texts: [] });
      openStream(url);
    }
  });
  window.addEventListener('online', () => {
    if (stream && stream.readyState !== EventSource.OPEN) {
      openStream(stream.url);
    }
  });

  // The oldest message for the game into numbers (tag, status, retry after),
  // its texts kept for text(i); its kind (1 an answer, 2 the stream opened,
  // 3 lost, 4 an event, 5 closed for good), 0 when none waits.
  function take(numbers) {
    const message = inbox.shift();
    if (!message) {
      taken = null;
      return 0;
    }
    numbers[0] = message.tag || 0;
    numbers[1] = message.status || 0;
    numbers[2] = message.retryAfterMs || 0;
    taken = message.texts;
    return message.kind;
  }

  function text(i) {
    return taken && typeof taken[i] === 'string' ? taken[i] : '';
  }

  // --- what the game shows of the match --------------------------------------------------------

  function showStatus(json) {
    let s = null;
    try {
      s = JSON.parse(json);
    } catch (error) {
      return;
    }
    const before = probe.phase;
    probe.phase = typeof s.phase === 'string' ? s.phase : 'none';
    probe.link = s.link || '';
    probe.ownLink = s.ownLink || '';
    probe.notice = s.notice || '';
    probe.problem = s.problem || '';
    probe.initials = Array.isArray(s.initials) ? s.initials : ['', ''];
    probe.seat = s.seat || 0;
    probe.match = s.match || '';
    probe.watching = s.watching === true;
    probe.connected = s.connected === true;
    probe.unsent = s.unsent || 0;
    probe.awaiting = s.awaiting || '';
    // A joining device hears who invites it before it types its initials.
    const inviter = probe.seat === 2 && probe.initials[0] && probe.initials[0] !== '---'
      ? probe.initials[0] : '';
    if (probe.phase === 'entering' && inviter) {
      showNote(inviter + ' invites you to a match: type your initials.');
    } else if (probe.phase === 'failed' && probe.problem) {
      showNote('The match could not go on: ' + probe.problem);
    } else if (probe.phase === 'abandoned') {
      showNote('The match was abandoned.');
    } else {
      showNote('');
    }
    sheetButton.textContent = inMatch() ? 'Your match' : 'Play a friend';
    // Seat 1 has the link to send: the sheet shows it, with Copy and Share.
    if (probe.phase === 'waiting' && before !== 'waiting' && probe.seat === 1) {
      showSheet(true);
    } else if (probe.phase === 'playing' && before === 'waiting') {
      showSheet(false);
    } else if (!sheet.hidden) {
      fillSheet();
    }
    // Once joined, seated or watching, the address no longer names the
    // match: a reload continues the saved seat, never joins again.
    if (probe.phase !== 'none' && probe.phase !== 'entering' && probe.phase !== 'joining') {
      forgetAddress();
    }
  }

  function showNote(words) {
    liveNote.textContent = words;
    liveNote.hidden = words === '';
  }

  function inMatch() {
    return ['entering', 'creating', 'joining', 'waiting', 'playing'].includes(probe.phase) &&
      probe.seat !== 0;
  }

  // --- the sheet -----------------------------------------------------------------------------

  function fillSheet() {
    const seated = inMatch() && probe.link !== '';
    setup.hidden = seated;
    linkPart.hidden = !seated;
    if (seated) {
      waitingLine.textContent = probe.phase === 'waiting'
        ? 'Send your friend this link. The match starts when they open it.'
        : 'Your friend\'s link watches the match once both seats are taken.';
      joinField.value = probe.link;
      ownField.value = probe.ownLink;
      shareButton.hidden = typeof navigator.share !== 'function';
      return;
    }
    const board = window.zandrelBoard;
    if (!address.value || document.activeElement !== address) {
      address.value = board.settingsUrl();
    }
    const s = game ? game.settings() : null;
    settingsLine.textContent = s
      ? 'Lane oil ' + s.oil + ', throw difficulty ' + s.throwDifficulty +
        ': your settings, for both of you (the Options page changes them).'
      : 'The game is loading.';
    boardSwitch.checked = board.switchOn();
    start.disabled = !game || !game.playing() || probe.phase === 'entering' ||
      probe.phase === 'creating';
  }

  function showSheet(shown) {
    copied.textContent = '';
    note.textContent = shown ? note.textContent : '';
    if (shown) {
      address.value = '';
      fillSheet();
    }
    sheet.hidden = !shown;
  }

  sheetButton.addEventListener('click', () => showSheet(sheet.hidden));
  for (const id of ['friend-close', 'friend-link-close']) {
    document.getElementById(id).addEventListener('click', () => showSheet(false));
  }

  // Start: the game asks the initials on its own page, then makes the match.
  start.addEventListener('click', () => {
    const url = address.value.trim() || location.origin;
    const base = window.zandrelBoard.addressOf(url);
    if (!base) {
      note.textContent = 'The board\'s address starts with http:// or https://, and a port ' +
        'after its host is 1 to 65535.';
      return;
    }
    if (!game || !game.playing()) {
      return;
    }
    note.textContent = '';
    showSheet(false);
    game.begin(BEGIN_CREATE, base, boardSwitch.checked);
  });

  async function copy(field) {
    try {
      await navigator.clipboard.writeText(field.value);
      copied.textContent = 'Copied.';
    } catch (error) {
      // Without the clipboard the link is selected, for the system's own copy.
      field.focus();
      field.select();
      copied.textContent = 'Selected: copy it with your device\'s own copy.';
    }
  }
  copyButton.addEventListener('click', () => copy(joinField));
  copyOwnButton.addEventListener('click', () => copy(ownField));
  shareButton.addEventListener('click', () => {
    navigator.share({ title: 'Zandrel', text: 'Bowl a match with me', url: probe.link })
      .catch(() => {});
  });
  leaveButton.addEventListener('click', () => {
    if (game && game.playing()) {
      showSheet(false);
      game.begin(LEAVE, '', false);
    }
  });

  // --- the page's address -------------------------------------------------------------------

  // A match's link (?match=ID&join=CODE, with the own seat's #seat=N&token=T
  // continuing that seat) joins it; ?watch=match:ID watches one. The game is
  // handed the whole link: what it means is the game's.
  function fromAddress() {
    const query = new URLSearchParams(location.search);
    addressMatch = query.get('match') || (query.get('watch') || '').replace(/^match:/, '');
    if (query.has('match')) {
      game.begin(BEGIN_JOIN, location.href, window.zandrelBoard.switchOn());
      return true;
    }
    const watch = query.get('watch') || '';
    if (watch.startsWith('match:')) {
      game.begin(BEGIN_WATCH, location.href, false);
      return true;
    }
    return false;
  }

  let addressMatch = ''; // the match the address named, while it is begun

  function forgetAddress() {
    const here = new URL(location.href);
    const watch = here.searchParams.get('watch') || '';
    if (!here.searchParams.has('match') && !here.searchParams.has('join') &&
        !watch.startsWith('match:') && !/(^|[#&])token=/.test(here.hash)) {
      return;
    }
    here.searchParams.delete('match');
    here.searchParams.delete('join');
    if (watch.startsWith('match:')) {
      here.searchParams.delete('watch');
    }
    here.hash = '';
    history.replaceState(null, '', here.href);
  }

  // The game would not begin it: why, shown in the bar. The link of the
  // match the page is already playing (opened again, or the saved seat
  // resumed first) needs no word.
  function refused(reason) {
    probe.refused = reason;
    forgetAddress();
    if (!(addressMatch && addressMatch === probe.match && inMatch())) {
      showNote('No match: ' + reason);
    }
    addressMatch = '';
  }

  window.zandrelLive = {
    // page.js hands over its side once the module runs.
    attach(side) {
      game = side;
    },
    fromAddress,
    // Whether the page follows a live match, which a hidden page keeps doing.
    following: () => ['creating', 'joining', 'waiting', 'playing'].includes(probe.phase),
    // The binding's calls (through zandrelPage).
    binding: {
      liveRequest: request,
      liveStream: openStream,
      liveTake: take,
      liveText: text,
      liveStatus: showStatus,
      liveRefused: refused,
    },
    // The game ended (closed, or another tab took it): the stream goes with it.
    gameEnded() {
      closeStream();
      inbox.length = 0;
    },
  };
})();
