// The page around the game: the scaled screen, the pen (touch, stylus or
// mouse), the keys, the sound, the dialogs, the saved files in the browser's
// storage, the one tab that plays, pause and mute, and the Stats view (a live
// match against a friend is live.js's, passed on to the game here). The game itself
// (zandrel.js) runs one whole game per webPlay call and talks to this file
// through zandrelPage.
'use strict';

(function () {
  const SCREEN_W = 240;
  const SCREEN_H = 320;
  const SAVES_FOLDER = '/saves';
  const SAVES_KEY = 'zandrel.saves';
  const HISTORY_FILE = 'zdhistory.jsonl';
  const HISTORY_KEY = 'zandrel.history';
  // One game at a time over the saves: the lock and the tabs' channel are named after them.
  const LOCK_NAME = SAVES_KEY;
  const SAMPLE_RATE = 11025;
  const TONE_ATTACK = 0.004;
  const TONE_RELEASE = 0.008;
  const INK_FADE_MS = 400;

  // The game's events, as the binding reads them.
  const PEN_DOWN = 1, PEN_MOVE = 2, PEN_UP = 3, ENTER = 4, ABOUT = 5, QUIT = 6,
    FOCUS_LOST = 7, EFFECT_DONE = 8, DIALOG_OK = 9, PAUSE = 10, TYPED = 12, WATCH = 13,
    STOP_WATCH = 14, LIVE_BEGIN = 15;
  const BACKSPACE = 8;
  // How a watch went, as the game tells it.
  const WATCH_STATES = ['watching', 'finished', 'left its line', 'refused', 'stopped'];

  const gameCanvas = document.getElementById('game');
  const gameContext = gameCanvas.getContext('2d');
  const frame = gameContext.createImageData(SCREEN_W, SCREEN_H);
  const ink = document.getElementById('ink');
  const inkContext = ink.getContext('2d');
  const screenBox = document.getElementById('screen');
  const dialogLayer = document.getElementById('dialog-layer');
  const notice = document.getElementById('notice');
  const noticeText = document.getElementById('notice-text');
  const bar = document.getElementById('bar');
  const pauseButton = document.getElementById('pause-button');
  const muteButton = document.getElementById('mute-button');
  const storageNote = document.getElementById('storage-note');
  const gameView = document.getElementById('game-view');
  const statsView = document.getElementById('stats-view');
  const statsFrame = document.getElementById('stats-frame');
  const statsButton = document.getElementById('stats-button');
  const stopButton = document.getElementById('stop-button');
  const statsGames = document.getElementById('stats-games');
  const statsWatch = document.getElementById('stats-watch');

  // What tests may read: the page's state and the last frame's checksum.
  const probe = {
    state: 'loading', // loading, playing, ending, over, refused
    frames: 0,
    lastFrameChecksum: null,
    dialog: null, // the id of the dialog that is up
    voices: 0,
    tones: 0,
    paused: false,
    muted: false,
    savedAt: 0,
    saveError: null,
    view: 'game', // game, stats
    typing: false, // the initials page takes the keyboard
    // A game being watched: its state (fetching, watching, finished, left its
    // line, refused, stopped), the game as watched once finished, or why not.
    watch: null,
  };
  window.zandrelProbe = probe;

  let runtimeReady = false;
  let scale = 1;

  // --- events for the game ----------------------------------------------------

  const queue = [];
  let waker = null;
  let wakeTimer = 0;

  // Wakes the game's loop; a live match's answers and events wake it without
  // an event of their own, since they wait for it in live.js.
  function wake() {
    if (waker) {
      const wakeUp = waker;
      waker = null;
      clearTimeout(wakeTimer);
      wakeUp();
    }
  }

  function push(event) {
    queue.push(event);
    wake();
  }

  function wait(ms, wakeUp) {
    if (queue.length > 0) {
      wakeUp();
      return;
    }
    waker = wakeUp;
    wakeTimer = setTimeout(() => {
      if (waker === wakeUp) {
        waker = null;
        wakeUp();
      }
    }, ms);
  }

  // --- the picture ----------------------------------------------------------------

  function expand5(v) { return (v << 3) | (v >> 2); }
  function expand6(v) { return (v << 2) | (v >> 4); }

  function present(pixels, checksum) {
    const rgba = frame.data;
    for (let i = 0, o = 0; i < pixels.length; ++i, o += 4) {
      const p = pixels[i];
      rgba[o] = expand5((p >> 11) & 31);
      rgba[o + 1] = expand6((p >> 5) & 63);
      rgba[o + 2] = expand5(p & 31);
      rgba[o + 3] = 255;
    }
    gameContext.putImageData(frame, 0, 0);
    probe.lastFrameChecksum = checksum.toString(16).padStart(8, '0');
    presentSame();
  }

  // A frame the same as the one on the canvas: counted, not drawn again.
  function presentSame() {
    probe.frames += 1;
    if (probe.state === 'playing' && notice.dataset.kind === 'loading') {
      hideNotice();
    }
  }

  // At two device pixels per CSS pixel or more, the largest size that fits:
  // nearest neighbour then makes screen pixels that differ by one device pixel
  // at most, too little to see. Below that, the largest whole number of device
  // pixels per screen pixel that fits; on a screen smaller than twice the
  // picture, the largest size that fits.
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const width = window.innerWidth;
    const height = window.innerHeight - bar.offsetHeight;
    const fit = Math.min(width / SCREEN_W, height / SCREEN_H);
    const whole = Math.floor(Math.min(width * ratio / SCREEN_W, height * ratio / SCREEN_H));
    if (ratio >= 2) {
      // Whole device pixels across and down, so that the canvas is not
      // resampled twice: a multiple of 3 across makes whole ones down too.
      scale = Math.max(Math.floor(SCREEN_W * fit * ratio / 3) * 3, SCREEN_W) / ratio / SCREEN_W;
    } else {
      scale = whole >= 2 ? whole / ratio : Math.max(fit, 1 / ratio);
    }
    const cssWidth = SCREEN_W * scale;
    const cssHeight = SCREEN_H * scale;
    for (const element of [gameCanvas, ink, screenBox]) {
      element.style.width = cssWidth + 'px';
      element.style.height = cssHeight + 'px';
    }
    ink.width = Math.round(cssWidth * ratio);
    ink.height = Math.round(cssHeight * ratio);
    for (const element of [dialogLayer, notice]) {
      element.style.transform = 'scale(' + scale + ')';
    }
    document.documentElement.classList.add('sized');
    document.documentElement.style.setProperty('--bar-height', bar.offsetHeight + 'px');
    drawInk(performance.now());
  }

  // A client point as a screen pixel, clamped to the picture.
  function toScreen(event) {
    const box = gameCanvas.getBoundingClientRect();
    const x = Math.floor((event.clientX - box.left) * SCREEN_W / box.width);
    const y = Math.floor((event.clientY - box.top) * SCREEN_H / box.height);
    return [Math.min(Math.max(x, 0), SCREEN_W - 1), Math.min(Math.max(y, 0), SCREEN_H - 1)];
  }

  // --- the stroke drawn as the finger moves ------------------------------------------

  const stroke = { points: [], liftedAt: 0, drawing: false };

  function drawInk(time) {
    inkContext.clearRect(0, 0, ink.width, ink.height);
    if (stroke.points.length < 2) {
      return;
    }
    let alpha = 1;
    if (!stroke.drawing) {
      alpha = 1 - (time - stroke.liftedAt) / INK_FADE_MS;
      if (alpha <= 0) {
        stroke.points = [];
        return;
      }
    }
    const k = ink.width / SCREEN_W;
    inkContext.globalAlpha = alpha;
    inkContext.strokeStyle = '#ff0000';
    inkContext.lineWidth = Math.max(1, k * 0.75);
    inkContext.lineJoin = 'round';
    inkContext.lineCap = 'round';
    inkContext.beginPath();
    inkContext.moveTo((stroke.points[0][0] + 0.5) * k, (stroke.points[0][1] + 0.5) * k);
    for (const [x, y] of stroke.points.slice(1)) {
      inkContext.lineTo((x + 0.5) * k, (y + 0.5) * k);
    }
    inkContext.stroke();
    inkContext.globalAlpha = 1;
    if (!stroke.drawing) {
      requestAnimationFrame(drawInk);
    }
  }

  // --- the pen --------------------------------------------------------------------------

  let activePointer = null;
  let lastPen = null;

  function penEvent(kind, point) {
    if (kind === PEN_MOVE && lastPen && point[0] === lastPen[0] && point[1] === lastPen[1]) {
      return; // several page pixels make one screen pixel
    }
    lastPen = point;
    push([kind, point[0], point[1], 0]);
    if (kind === PEN_DOWN) {
      stroke.points = [point];
      stroke.drawing = true;
    } else if (stroke.drawing) {
      stroke.points.push(point);
      if (kind === PEN_UP) {
        stroke.drawing = false;
        stroke.liftedAt = performance.now();
      }
    }
    drawInk(performance.now());
  }

  screenBox.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    resumeAudio();
    if (probe.state === 'over' || probe.state === 'refused') {
      if (event.isPrimary) {
        play();
      }
      return;
    }
    if (probe.state !== 'playing' || probe.dialog !== null || activePointer !== null) {
      return;
    }
    if (event.pointerType === 'mouse' && event.button !== 0) {
      return;
    }
    if (probe.paused) {
      setPaused(false);
      return;
    }
    activePointer = event.pointerId;
    screenBox.setPointerCapture(event.pointerId);
    penEvent(PEN_DOWN, toScreen(event));
  });

  screenBox.addEventListener('pointermove', (event) => {
    if (event.pointerId !== activePointer) {
      return;
    }
    const events = event.getCoalescedEvents ? event.getCoalescedEvents() : [event];
    for (const e of events.length > 0 ? events : [event]) {
      penEvent(PEN_MOVE, toScreen(e));
    }
  });

  function penLifted(event) {
    if (event.pointerId !== activePointer) {
      return;
    }
    activePointer = null;
    penEvent(PEN_UP, toScreen(event));
  }
  screenBox.addEventListener('pointerup', penLifted);
  screenBox.addEventListener('pointercancel', penLifted);
  document.addEventListener('contextmenu', (event) => event.preventDefault());

  // --- keys, pause and mute ------------------------------------------------------------

  function setPaused(paused) {
    if (probe.state !== 'playing' || probe.dialog !== null || paused === probe.paused) {
      return;
    }
    probe.paused = paused;
    push([PAUSE, paused ? 1 : 0, 0, 0]);
    pauseButton.textContent = paused ? 'Go on' : 'Pause';
    if (paused) {
      showNotice('Paused - tap or press P', 'dim');
    } else {
      hideNotice();
    }
  }

  function setMuted(muted) {
    probe.muted = muted;
    muteButton.textContent = muted ? 'Sound off' : 'Sound on';
    applyMasterLevel();
  }

  document.addEventListener('keydown', (event) => {
    resumeAudio();
    // The keys of a field or a switch of the page's sheets (the board's
    // address) are theirs: they type, they do not pause, show Stats or end the game.
    if (event.repeat || (event.target.closest && event.target.closest('input, textarea, select'))) {
      return;
    }
    const key = event.key;
    const control = event.ctrlKey || event.metaKey;
    // On the initials page the letters type (M, P and S too), a space or '-'
    // types a blank and Backspace steps back; Enter presses Ok there.
    if (probe.typing && probe.view === 'game' && probe.state === 'playing' && !probe.paused &&
        probe.dialog === null && !control && !event.altKey) {
      let typed = 0;
      if (/^[a-zA-Z]$/.test(key)) {
        typed = key.toUpperCase().charCodeAt(0);
      } else if (key === ' ' || key === '-') {
        typed = 32;
      } else if (key === 'Backspace') {
        typed = BACKSPACE;
      }
      if (typed !== 0) {
        event.preventDefault();
        push([TYPED, typed, 0, 0]);
        return;
      }
    }
    if (!control && (key === 's' || key === 'S')) {
      showView(probe.view === 'stats' ? 'game' : 'stats');
      return;
    }
    if (probe.view === 'stats') {
      // The game's keys wait for the game's view; Esc goes back to it.
      if (key === 'Escape') {
        showView('game');
      }
      return;
    }
    if (probe.state !== 'playing') {
      return;
    }
    if (key === 'Backspace' && !stopButton.hidden) {
      event.preventDefault();
      stopWatching();
    } else if (key === 'Enter') {
      event.preventDefault();
      push([ENTER, 0, 0, 0]);
    } else if (control && (key === 'a' || key === 'A')) {
      event.preventDefault();
      push([ABOUT, 0, 0, 0]);
    } else if (control && (key === 'q' || key === 'Q')) {
      event.preventDefault();
      push([QUIT, 0, 0, 0]);
    } else if (!control && (key === 'p' || key === 'P' || key === 'Escape')) {
      setPaused(!probe.paused);
    } else if (!control && (key === 'm' || key === 'M')) {
      setMuted(!probe.muted);
    }
  });

  // --- watching a board's game (?watch=ID) ------------------------------------------------

  let watchLine = '';

  // The game the page's address names, fetched from the board of the Settings
  // sheet (by default the page's own origin), then handed to the game, which
  // plays it on a scratch copy of the player's own.
  function watchFromAddress() {
    const address = new URLSearchParams(location.search);
    const id = address.get('watch');
    // The viewer's animation speed, 1 (slowest) to 8; the game's default without it.
    const speed = Number(address.get('speed')) || 0;
    if (!id || !/^[0-9a-fA-F]{1,16}$/.test(id)) {
      return;
    }
    probe.watch = { state: 'fetching', text: '' };
    fetch(window.zandrelBoard.base() + '/api/games/' + id, { cache: 'no-store' })
      .then((answer) => {
        if (answer.status === 404) {
          throw new Error('no such game on the board');
        }
        if (!answer.ok) {
          throw new Error('the board answered ' + answer.status);
        }
        return answer.text();
      }, () => {
        throw new Error('no board answers at ' + window.zandrelBoard.base());
      }).then((line) => {
        if (probe.state !== 'playing') {
          return;
        }
        watchLine = line;
        push([WATCH, speed, 0, 0]);
      }).catch((error) => {
        watchState(3, String(error.message || error));
      });
  }

  // The player's game no longer waits on the address's watch once the watch
  // has ended, whichever way: a reload does not watch it again.
  function leaveWatchAddress() {
    const address = new URL(location.href);
    if (address.searchParams.has('watch') || address.searchParams.has('speed')) {
      address.searchParams.delete('watch');
      address.searchParams.delete('speed');
      history.replaceState(null, '', address.href);
    }
  }

  function watchState(state, text) {
    probe.watch = { state: WATCH_STATES[state] || 'stopped', text };
    // Finished or off its line, the watched game stays on screen until Stop.
    stopButton.hidden = !(state === 0 || state === 1 || state === 2);
    if (state === 3) {
      showNotice('This game cannot be watched: ' + text, 'dim');
      setTimeout(hideNotice, 4000);
    }
    if (state !== 0) {
      leaveWatchAddress();
    }
  }

  // A link of the page to a board's game (the Board view's rows) watches it
  // in place while the player's game runs, without loading the page again.
  document.addEventListener('click', (event) => {
    const link = event.target.closest && event.target.closest('a[href^="?watch="]');
    if (!link || event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey ||
        event.altKey || probe.state !== 'playing' || !stopButton.hidden ||
        (probe.watch && probe.watch.state === 'fetching')) {
      return; // the link is followed as any link: the page loads again and watches it
    }
    event.preventDefault();
    if (probe.view !== 'game') {
      showView('game');
    }
    history.replaceState(null, '', link.href);
    watchFromAddress();
  });

  const MATCHES = { one: 'one player', two: 'two players', computer: 'against the computer' };

  // A game as its line in the Stats list: the day it ended, the initials, the
  // score and its match ("3 Jan ONE 85 one player"), all as text.
  function gameWords(game) {
    const words = document.createElement('span');
    const when = document.createElement('span');
    when.textContent = window.zandrelBoard.day(game.ended);
    const initials = document.createElement('b');
    initials.textContent = String(game.initials);
    const score = document.createElement('b');
    score.className = 'zd-points';
    score.textContent = String(game.score);
    const match = document.createElement('span');
    match.textContent = MATCHES[game.type] || '';
    words.append(when, ' ', initials, ' ', score, ' ', match);
    return words;
  }

  // The Stats view lists the player's games of the page's own history, the
  // latest first, each of them to watch again.
  function listGamesToWatch() {
    statsGames.textContent = '';
    statsWatch.hidden = true;
    let text = '';
    try {
      text = toByteString(Module.FS.readFile(SAVES_FOLDER + '/' + HISTORY_FILE));
    } catch (error) {
      text = readHistoryEntry() || '';
    }
    const lines = text.split('\n').slice(1).filter((line) => line.length > 0).reverse();
    for (const line of lines.slice(0, 50)) {
      let game = null;
      try {
        game = JSON.parse(line);
      } catch (error) {
        continue;
      }
      const ball = (game.balls || [])[0];
      if (!game || game.computer === true || !ball || !Array.isArray(ball.pen_down)) {
        continue; // the computer's, or made before the balls kept their strokes
      }
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'zd-button';
      button.textContent = 'Watch';
      button.addEventListener('click', () => {
        if (probe.state !== 'playing') {
          return;
        }
        showView('game');
        watchLine = line;
        push([WATCH, 0, 0, 0]);
      });
      item.append(button, gameWords(game));
      statsGames.appendChild(item);
      statsWatch.hidden = false;
    }
  }

  function stopWatching() {
    if (!stopButton.hidden && probe.state === 'playing') {
      push([STOP_WATCH, 0, 0, 0]);
    }
  }

  stopButton.addEventListener('click', stopWatching);
  pauseButton.addEventListener('click', () => setPaused(!probe.paused));
  statsButton.addEventListener('click', () =>
    showView(probe.view === 'stats' ? 'game' : 'stats'));
  muteButton.addEventListener('click', () => setMuted(!probe.muted));

  // --- sound ------------------------------------------------------------------------------

  let audio = null;
  let master = null;
  let deviceLevel = 1;
  const recordings = new Map();
  const voices = new Set();

  const AudioContextType = window.AudioContext || window.webkitAudioContext;

  // The audio device is opened at the first tap or key, not while the page
  // loads: opening it can hold the page for a tenth of a second, and nothing
  // is heard before a gesture anyway.
  function openAudio() {
    if (audio) {
      return true;
    }
    if (!AudioContextType) {
      return false;
    }
    audio = new AudioContextType();
    master = audio.createGain();
    master.connect(audio.destination);
    applyMasterLevel();
    return true;
  }

  // Browsers start sound only after a gesture: the first tap or key resumes it.
  function resumeAudio() {
    if (openAudio() && audio.state !== 'running') {
      audio.resume().catch(() => {});
    }
  }

  function applyMasterLevel() {
    if (master) {
      master.gain.value = probe.muted ? 0 : deviceLevel;
    }
  }

  // A volume word's level: the louder of its two channels, of 0xFFFF.
  function level(volumeWord) {
    return Math.max(volumeWord & 0xffff, volumeWord >>> 16) / 0xffff;
  }

  function audioDevices() {
    return AudioContextType ? 1 : 0;
  }

  function recording(id, samples) {
    let buffer = recordings.get(id);
    if (!buffer || buffer.length !== samples.length) {
      buffer = audio.createBuffer(1, samples.length, SAMPLE_RATE);
      const data = buffer.getChannelData(0);
      for (let i = 0; i < samples.length; ++i) {
        data[i] = (samples[i] - 128) / 128;
      }
      recordings.set(id, buffer);
    }
    return buffer;
  }

  function startVoice(id, samples, volumeWord, header) {
    if (!AudioContextType || samples.length === 0) {
      return false;
    }
    probe.voices += 1;
    if (!audio || audio.state !== 'running') {
      // Not heard before the first gesture, and not kept to be heard late.
      const silent = { source: null, header, done: false };
      voices.add(silent);
      setTimeout(() => finishVoice(silent), 0);
      return true;
    }
    const source = audio.createBufferSource();
    source.buffer = recording(id, samples);
    const gain = audio.createGain();
    gain.gain.value = level(volumeWord);
    source.connect(gain);
    gain.connect(master);
    const voice = { source, header, done: false };
    source.onended = () => finishVoice(voice);
    voices.add(voice);
    source.start();
    return true;
  }

  function finishVoice(voice) {
    if (voice.done) {
      return;
    }
    voice.done = true;
    voices.delete(voice);
    push([EFFECT_DONE, voice.header, 0, 0]);
  }

  function stopVoices() {
    for (const voice of Array.from(voices)) {
      try {
        if (voice.source) {
          voice.source.stop();
        }
      } catch (e) {
        // already stopped
      }
      finishVoice(voice);
    }
  }

  // A sine of the word's frequency at its loudness (bits 16..23, of 127), with
  // a soft start and end, as the window sounds it.
  function startTone(messageWord, volumeWord, ms) {
    probe.tones += 1;
    if (!audio || audio.state !== 'running') {
      return;
    }
    const frequency = messageWord & 0xffff;
    if (frequency <= 0 || frequency >= audio.sampleRate / 2) {
      return;
    }
    const loudness = ((messageWord >>> 16) & 0x7f) / 127 * level(volumeWord);
    const start = audio.currentTime;
    const end = start + ms / 1000;
    const oscillator = audio.createOscillator();
    oscillator.frequency.value = frequency;
    const gain = audio.createGain();
    gain.gain.setValueAtTime(0, start);
    gain.gain.linearRampToValueAtTime(loudness, start + TONE_ATTACK);
    gain.gain.setValueAtTime(loudness, end - TONE_RELEASE);
    gain.gain.linearRampToValueAtTime(0, end);
    oscillator.connect(gain);
    gain.connect(master);
    oscillator.start(start);
    oscillator.stop(end);
  }

  function setDeviceVolume(volumeWord) {
    deviceLevel = level(volumeWord);
    applyMasterLevel();
  }

  // --- the dialogs ----------------------------------------------------------------------

  // Dialog units to screen pixels for the handheld's system font.
  function unitsX(units) { return Math.trunc(units * 3 / 2); }
  function unitsY(units) { return Math.trunc(units * 13 / 8); }

  function place(element, left, top, width, height) {
    element.style.left = left + 'px';
    element.style.top = top + 'px';
    element.style.width = width + 'px';
    element.style.height = height + 'px';
  }

  function showDialog(id, caption, text, n, fullScreen) {
    const [width, height, okX, okY, okWidth, okHeight, textX, textY, textWidth, textHeight] = n;
    const box = document.createElement('div');
    box.className = fullScreen ? 'dialog full' : 'dialog';
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-label', caption);
    box.dataset.id = String(id);
    const title = document.createElement('div');
    title.className = 'caption';
    title.textContent = caption;
    const ok = document.createElement('button');
    ok.type = 'button';
    ok.className = 'ok';
    ok.textContent = 'OK';
    const words = document.createElement('div');
    words.className = 'text';
    words.textContent = text;
    box.append(title, words, ok);

    let clientTop;
    if (fullScreen) {
      place(box, 0, 0, SCREEN_W, SCREEN_H);
      place(title, 0, 0, SCREEN_W, 26);
      place(ok, SCREEN_W - 38, 4, 34, 18);
      clientTop = 26;
      const icon = document.createElement('img');
      icon.className = 'icon';
      icon.src = 'icon-64.png';
      icon.alt = '';
      place(icon, unitsX(11), clientTop + unitsY(17), unitsX(20), unitsY(20));
      box.append(icon);
    } else {
      const w = Math.min(unitsX(width) + 2, SCREEN_W);
      const h = Math.min(unitsY(height) + 16 + 2, SCREEN_H);
      place(box, Math.trunc((SCREEN_W - w) / 2), Math.trunc((SCREEN_H - h) / 2), w, h);
      place(title, 0, 0, w - 2, 16);
      clientTop = 16;
      place(ok, unitsX(okX), clientTop + unitsY(okY), unitsX(okWidth), unitsY(okHeight));
    }
    place(words, unitsX(textX), clientTop + unitsY(textY), unitsX(textWidth), unitsY(textHeight));

    // A push button: shown down while the pen holds it, pressed when lifted over it.
    let held = false;
    ok.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      event.stopPropagation();
      resumeAudio();
      held = true;
      ok.setPointerCapture(event.pointerId);
      ok.classList.add('down');
    });
    ok.addEventListener('pointermove', (event) => {
      if (held) {
        const r = ok.getBoundingClientRect();
        const over = event.clientX >= r.left && event.clientX < r.right &&
          event.clientY >= r.top && event.clientY < r.bottom;
        ok.classList.toggle('down', over);
      }
    });
    ok.addEventListener('pointerup', (event) => {
      event.stopPropagation();
      if (held && ok.classList.contains('down')) {
        push([DIALOG_OK, 0, 0, 0]);
      }
      held = false;
      ok.classList.remove('down');
    });
    ok.addEventListener('pointercancel', () => {
      held = false;
      ok.classList.remove('down');
    });
    box.addEventListener('pointerdown', (event) => event.stopPropagation());

    dialogLayer.replaceChildren(box);
    // The text at the largest size, down to 7 pixels, at which it fits its box.
    for (let size = 11; size > 7 && words.scrollHeight > words.clientHeight + 1; --size) {
      words.style.fontSize = (size - 1) + 'px';
    }
    probe.dialog = id;
    if (stroke.drawing) {
      stroke.drawing = false;
      stroke.liftedAt = performance.now();
    }
    activePointer = null;
  }

  function hideDialog() {
    dialogLayer.replaceChildren();
    probe.dialog = null;
  }

  // --- notices over the screen ------------------------------------------------------------

  function showNotice(text, kind) {
    noticeText.textContent = text;
    notice.className = kind;
    notice.dataset.kind = kind;
    notice.hidden = false;
  }

  function hideNotice() {
    notice.hidden = true;
    notice.dataset.kind = '';
  }

  // --- the saved files -----------------------------------------------------------------------

  // A failed write of the game's files, or of the history alone.
  function reportStorage(error, historyError = null) {
    const failed = error || historyError;
    probe.saveError = failed ? String(failed.message || failed) : null;
    storageNote.hidden = !failed;
    if (error) {
      storageNote.textContent = 'Your game could not be saved in this browser (' +
        probe.saveError + ').';
    } else if (historyError) {
      storageNote.textContent = 'Your history of games could not be saved in this browser (' +
        probe.saveError + '); the game itself is saved.';
    } else {
      storageNote.textContent = '';
    }
  }

  function readStorage() {
    try {
      const text = window.localStorage.getItem(SAVES_KEY);
      return text ? JSON.parse(text) : {};
    } catch (error) {
      reportStorage(error);
      return {};
    }
  }

  // The history is an entry of its own, one character a byte: it grows with
  // every game and is the first to outgrow the storage, which must not keep
  // the game's own files from being saved.
  function readHistoryEntry() {
    try {
      return window.localStorage.getItem(HISTORY_KEY);
    } catch (error) {
      reportStorage(error);
      return null;
    }
  }

  function fromByteString(text) {
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) {
      bytes[i] = text.charCodeAt(i) & 0xff;
    }
    return bytes;
  }

  function toByteString(bytes) {
    const parts = [];
    for (let i = 0; i < bytes.length; i += 0x8000) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    }
    return parts.join('');
  }

  function fromBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) {
      bytes[i] = raw.charCodeAt(i);
    }
    return bytes;
  }

  function toBase64(bytes) {
    return btoa(toByteString(bytes));
  }

  // The game's folder gets the files as the storage holds them now: another
  // tab may have played since this one last did.
  function loadSaves() {
    const FS = Module.FS;
    try {
      FS.mkdir(SAVES_FOLDER);
    } catch (e) {
      // it is there
    }
    for (const name of FS.readdir(SAVES_FOLDER)) {
      if (name !== '.' && name !== '..') {
        FS.unlink(SAVES_FOLDER + '/' + name);
      }
    }
    const saves = readStorage();
    for (const name of Object.keys(saves)) {
      if (/^[A-Za-z0-9_.-]+$/.test(name) && typeof saves[name] === 'string') {
        try {
          FS.writeFile(SAVES_FOLDER + '/' + name, fromBase64(saves[name]));
        } catch (e) {
          // a damaged entry is as a missing file: the game writes defaults
        }
      }
    }
    // A page before this one kept the history with the other files (read above).
    const history = readHistoryEntry();
    if (history !== null) {
      FS.writeFile(SAVES_FOLDER + '/' + HISTORY_FILE, fromByteString(history));
      window.zandrelBoard.noteHistory(history);
    }
  }

  // An earlier page's copy of the history, kept in the saves entry as it was.
  function legacyHistory() {
    return readStorage()[HISTORY_FILE];
  }

  // The game's files go in one storage entry, so that a write either replaces
  // the whole set or, when it fails, leaves the old set as it was. The history
  // goes first, in its own entry: a game already in it is never added again,
  // so a set that fails after it is played on without a second line. A
  // history the storage refuses keeps its old copy and the set is still saved.
  // Without withHistory (a ball's save) the history's entry is left as it is.
  function persist(withHistory = true) {
    const FS = Module.FS;
    const saves = {};
    let historyError = null;
    for (const name of FS.readdir(SAVES_FOLDER)) {
      const path = SAVES_FOLDER + '/' + name;
      if (name === '.' || name === '..' || !FS.isFile(FS.stat(path).mode)) {
        continue;
      }
      if (name !== HISTORY_FILE) {
        saves[name] = toBase64(FS.readFile(path));
        continue;
      }
      if (!withHistory) {
        const old = legacyHistory();
        if (old !== undefined) {
          saves[HISTORY_FILE] = old;
        }
        continue;
      }
      try {
        const history = toByteString(FS.readFile(path));
        window.localStorage.setItem(HISTORY_KEY, history);
        // The player's games finished since the last look go to the world board's outbox.
        window.zandrelBoard.noteHistory(history);
      } catch (error) {
        historyError = error;
        const old = legacyHistory();
        if (old !== undefined) {
          saves[HISTORY_FILE] = old;
        }
      }
    }
    try {
      window.localStorage.setItem(SAVES_KEY, JSON.stringify(saves));
      probe.savedAt = Date.now();
      reportStorage(null, historyError);
    } catch (error) {
      reportStorage(error, historyError);
    }
  }

  // --- the Stats view ---------------------------------------------------------------------------

  // The statistics page of the history as this tab knows it: the game's own
  // folder while its game runs, else the storage as it is now (another tab may
  // have played). Opening it pauses the game, as P does, and going back lets
  // the game go on, unless the player had paused it before.
  let pausedForStats = false;

  function showView(view) {
    if (!runtimeReady || view === probe.view) {
      return;
    }
    if (view === 'stats') {
      if (probe.state !== 'playing' && probe.state !== 'ending' && probe.state !== 'starting') {
        loadSaves();
      }
      // Called straight, not through ccall, which would wait for the game's
      // own suspended call to finish.
      statsFrame.srcdoc = Module.UTF8ToString(Module._webStatisticsPage());
      listGamesToWatch();
      // A stroke being drawn is lifted where it is, before the game pauses.
      if (activePointer !== null) {
        activePointer = null;
        penEvent(PEN_UP, lastPen || [0, 0]);
      }
      pausedForStats = probe.state === 'playing' && probe.dialog === null && !probe.paused;
      if (pausedForStats) {
        setPaused(true);
      }
    } else {
      statsFrame.srcdoc = '';
      if (pausedForStats) {
        setPaused(false);
      }
      pausedForStats = false;
    }
    probe.view = view;
    gameView.hidden = view !== 'game';
    statsView.hidden = view !== 'stats';
    statsButton.textContent = view === 'stats' ? 'Back to the game' : 'Stats';
    statsButton.title = view === 'stats' ? 'Back to the game (S or Esc)' : 'Your statistics (S)';
    pauseButton.disabled = view === 'stats';
    if (view === 'game') {
      layout();
    }
  }

  // --- one game at a time, in one tab ---------------------------------------------------------

  let releaseLock = null;

  function gameOver() {
    probe.state = 'ending';
    if (releaseLock) {
      releaseLock();
      releaseLock = null;
    }
  }

  async function runGame() {
    loadSaves();
    probe.state = 'playing';
    probe.paused = false;
    probe.typing = false; // the game says when its initials page takes the keys
    pauseButton.textContent = 'Pause';
    queue.length = 0;
    lastPen = null;
    activePointer = null;
    if (probe.frames === 0) {
      showNotice('Loading...', 'loading');
    } else {
      hideNotice();
    }
    // A match's link (or a live match to watch) is the game's; any other
    // watch is the page's.
    if (!window.zandrelLive.fromAddress()) {
      watchFromAddress();
    }
    try {
      await Module.ccall('webPlay', null, [], [], { async: true });
    } finally {
      window.zandrelLive.gameEnded();
      gameOver();
      hideDialog();
      stopButton.hidden = true;
      probe.state = 'over';
      showNotice('Tap to play', 'over');
    }
  }

  function play() {
    if (!runtimeReady || (probe.state !== 'over' && probe.state !== 'refused' &&
        probe.state !== 'loading')) {
      return;
    }
    if (!navigator.locks) {
      runGame();
      return;
    }
    probe.state = 'starting';
    navigator.locks.request(LOCK_NAME, { ifAvailable: true }, (lock) => {
      if (!lock) {
        probe.state = 'refused';
        showNotice('Zandrel is open in another tab. Close it there, then tap here to play.',
          'over');
        if (tabs) {
          tabs.postMessage('wanted');
        }
        return undefined;
      }
      // Held until the game has saved everything.
      const held = new Promise((resolve) => { releaseLock = resolve; });
      runGame();
      return held;
    }).then(() => {
      // The lock is let go now: a tab that asked for the game may take it.
      if (lettingGo) {
        lettingGo = false;
        tabs.postMessage('free');
      }
    }).catch((error) => {
      console.warn('Zandrel: the lock on the saves failed:', error);
      probe.state = 'refused';
      showNotice('Tap to play', 'over');
    });
  }

  // --- a page out of view saves and pauses -------------------------------------------------

  // Put out of view (another tab, the home screen, a locked phone), the page
  // saves the game at once, since the browser may discard it, and pauses it,
  // so that nothing moves unseen: back in view, the paused picture waits for a
  // tap and the game goes on exactly where it was. A discarded page reloads
  // and resumes the saved match. A live match is the one exception: it is not
  // the player's to pause, so a hidden page keeps its seat and goes on
  // following the friend's balls (the game keeps the seat's own save).
  function pageHidden() {
    if (probe.state !== 'playing') {
      return;
    }
    if (activePointer !== null) {
      // A stroke being drawn is lifted where it is.
      activePointer = null;
      penEvent(PEN_UP, lastPen || [0, 0]);
    }
    Module._webSaveNow();
    if (probe.view === 'game' && !window.zandrelLive.following()) {
      setPaused(true);
    }
  }

  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') {
      pageHidden();
    }
  });
  window.addEventListener('pagehide', pageHidden);

  // A tab that finds the game playing in another asks it to let go. A tab out
  // of view does (its game is saved, and ends as it does on losing the focus)
  // and says so once it is free, so that opening the game in a new tab hands
  // it over; a tab in view keeps it.
  const tabs = typeof BroadcastChannel === 'function' ? new BroadcastChannel(LOCK_NAME) : null;
  let lettingGo = false;
  if (tabs) {
    tabs.onmessage = (message) => {
      if (message.data === 'wanted' && document.visibilityState === 'hidden' &&
          probe.state === 'playing') {
        lettingGo = true;
        push([FOCUS_LOST, 0, 0, 0]);
      } else if (message.data === 'free' && probe.state === 'refused') {
        play();
      }
    };
  }

  // --- start ------------------------------------------------------------------------------------------

  window.zandrelPage = {
    takeEvent: () => queue.shift(),
    wait,
    present,
    presentSame,
    setTyping: (typing) => {
      probe.typing = typing;
    },
    showDialog,
    hideDialog,
    audioDevices,
    startVoice,
    startTone,
    setDeviceVolume,
    stopVoices,
    persist,
    gameOver,
    get watchLine() { return watchLine; },
    watchState,
    // What a live match begins with: the board's address or the match's link.
    get liveBeginText() { return liveText; },
    ...window.zandrelLive.binding,
    // A live match's game about to enter the history: the board has it already.
    liveGameReleased: (id, score) => window.zandrelBoard.playedLive(id, score),
    // A local game is about to take the place of the match with a friend: the
    // browser's own question, which answers at once inside the game's call.
    askToLeaveLiveMatch: () => window.confirm(
      'Leave your match with a friend for this game? OK leaves it; Cancel plays it on.'),
  };

  // What the live match's sheet and links ask of the game.
  let liveText = '';
  window.zandrelLive.attach({
    wake,
    playing: () => probe.state === 'playing' && runtimeReady,
    // The lane oil and throw difficulty a match made now is played at.
    settings: () => {
      if (!runtimeReady) {
        return null;
      }
      const packed = Module._webLiveSettings();
      return { oil: packed >> 8, throwDifficulty: packed & 0xff };
    },
    begin(kind, text, onBoard) {
      liveText = text;
      push([LIVE_BEGIN, kind, onBoard ? 1 : 0, 0]);
    },
  });

  window.Module = {
    onRuntimeInitialized() {
      runtimeReady = true;
      statsButton.disabled = false;
      window.zandrelBoard.start();
      play();
      keepOfflineCopy();
    },
    printErr(text) {
      console.warn(text);
    },
  };

  window.addEventListener('resize', layout);
  layout();
  showNotice('Loading...', 'loading');

  if (navigator.storage && navigator.storage.persist) {
    navigator.storage.persist().catch(() => {});
  }

  // The offline copy is made once the page has loaded: the worker then takes
  // the page's files from the browser's cache instead of downloading them again.
  function keepOfflineCopy() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) {
      return;
    }
    const register = () => navigator.serviceWorker.register('sw.js').catch((error) => {
      console.warn('Zandrel: no offline copy:', error);
    });
    if (document.readyState === 'complete') {
      register();
    } else {
      window.addEventListener('load', register, { once: true });
    }
  }
})();
