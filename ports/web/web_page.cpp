// The game in a web page. The page's script (page.js) owns the canvas, the
// pointer, the keys, Web Audio, the dialogs' look and the browser's storage;
// this binding runs the game's one thread: an event loop that waits on the page
// (through ASYNCIFY, so that a tone, a dialog and the final wait hold the game
// as they do on the handheld), the tick timer on a fixed schedule, and the
// saved files in a memory folder that the page copies to and from its storage.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "data/game_data.h"
#include "platform/files.h"
#include "platform/frame_checksum.h"
#include "platform/platform.h"
#include "platform/shown_frame.h"
#include "platform/sound_effects.h"
#include "platform/system_clock.h"
#include "platform/tick_schedule.h"
#include "platform/tones.h"
#include "shell/game_api.h"

// The page's side. Each call is a thin step into zandrelPage (page.js). The
// bodies are JavaScript, which the C++ formatter would not leave as they are.
// clang-format off

// Takes the oldest waiting event into out[0..3]; 0 when there is none.
EM_JS(int, pageTakeEvent, (int32_t * out), {
    const e = zandrelPage.takeEvent();
    if (!e) {
        return 0;
    }
    for (let i = 0; i < 4; ++i) {
        HEAP32[(out >> 2) + i] = e[i] | 0;
    }
    return 1;
});

// Sleeps until an event arrives or ms have passed.
EM_JS(void, pageWait, (double ms), {
    return Asyncify.handleSleep(function(wakeUp) { zandrelPage.wait(ms, wakeUp); });
});

// Sleeps ms whatever arrives: the events wait for the game.
EM_JS(void, pageHold, (double ms), {
    return Asyncify.handleSleep(function(wakeUp) { setTimeout(wakeUp, ms); });
});

EM_JS(void, pagePresent, (const uint16_t* pixels, uint32_t count, uint32_t crc),
      { zandrelPage.present(HEAPU16.subarray(pixels >> 1, (pixels >> 1) + count), crc >>> 0); });

EM_JS(void, pagePresentSame, (), { zandrelPage.presentSame(); });

// Whether the keyboard types on the initials page (the page then hands the
// letters, a blank and Backspace on, and keeps M, P and S from their own keys).
EM_JS(void, pageSetTyping, (int typing), { zandrelPage.setTyping(typing !== 0); });

EM_JS(void, pageShowDialog,
      (int32_t id, const char* caption, const char* text, const int32_t* numbers, int fullScreen), {
          const n = HEAP32.subarray(numbers >> 2, (numbers >> 2) + 10);
          zandrelPage.showDialog(id, caption ? UTF8ToString(caption) : "",
                                 text ? UTF8ToString(text) : "", Array.from(n), fullScreen != 0);
      });

EM_JS(void, pageHideDialog, (), { zandrelPage.hideDialog(); });

EM_JS(int, pageAudioDevices, (), { return zandrelPage.audioDevices(); });

EM_JS(int, pageStartVoice,
      (int32_t id, const uint8_t* samples, uint32_t length, uint32_t volumeWord, void* header), {
          return zandrelPage.startVoice(id, HEAPU8.subarray(samples, samples + length),
                                        volumeWord >>> 0, header)
                     ? 1
                     : 0;
      });

EM_JS(void, pageStartTone, (uint32_t messageWord, uint32_t volumeWord, int32_t ms),
      { zandrelPage.startTone(messageWord >>> 0, volumeWord >>> 0, ms); });

EM_JS(void, pageSetDeviceVolume, (uint32_t volumeWord),
      { zandrelPage.setDeviceVolume(volumeWord >>> 0); });

// Every voice still sounding ends now; their completions come as events.
EM_JS(void, pageStopVoices, (), { zandrelPage.stopVoices(); });

// The saved files were written: the page copies them to its storage, the
// history too when withHistory is not 0.
EM_JS(void, pagePersist, (int withHistory), { zandrelPage.persist(withHistory !== 0); });

// The game has saved everything and is in its final wait.
EM_JS(void, pageGameOver, (), { zandrelPage.gameOver(); });

// A game of the player's own would take the place of the kept match with a
// friend: whether the player leaves that match for it.
EM_JS(int, pageAskToLeave, (), { return zandrelPage.askToLeaveLiveMatch() ? 1 : 0; });

namespace {
bool pageAskToLeaveLiveMatch() {
    return pageAskToLeave() != 0;
}
} // namespace

// The game line the page asked to watch: its length in UTF-8 bytes, then the
// bytes into out (capacity bytes, the terminating zero included).
EM_JS(int, pageWatchLineLength, (), {
    return new TextEncoder().encode(zandrelPage.watchLine || "").length;
});
EM_JS(void, pageCopyWatchLine, (char* out, int capacity), {
    const bytes = new TextEncoder().encode(zandrelPage.watchLine || "").subarray(0, capacity - 1);
    HEAPU8.set(bytes, out);
    HEAPU8[out + bytes.length] = 0;
});

// How the watch went: started (0), came to its end (1, with the game as
// watched), left its line (2, with why), refused (3, with why), stopped (4).
EM_JS(void, pageWatchState, (int state, const char* text),
      { zandrelPage.watchState(state, UTF8ToString(text)); });

// A live match's carrying (live.js): one request made with fetch, its answer
// coming back tagged; the event stream kept open at url ('' closes it).
EM_JS(void, pageLiveRequest, (double tag, const char* method, const char* url, const char* body,
                              const char* token), {
    zandrelPage.liveRequest(tag, UTF8ToString(method), UTF8ToString(url), UTF8ToString(body),
                            UTF8ToString(token));
});
EM_JS(void, pageLiveStream, (const char* url), { zandrelPage.liveStream(UTF8ToString(url)); });

// The oldest message for the game: its kind (0 none, 1 an answer, 2 the stream
// opened, 3 it was lost, 4 an event, 5 it closed for good), its numbers into
// numbers[0..2] (tag, status, Retry-After in ms) and its texts for the next calls.
EM_JS(int, pageLiveTake, (double* numbers), {
    const n = [0, 0, 0];
    const kind = zandrelPage.liveTake(n);
    for (let i = 0; i < 3; ++i) {
        HEAPF64[(numbers >> 3) + i] = n[i];
    }
    return kind;
});
EM_JS(int, pageLiveTextLength, (int i), {
    return new TextEncoder().encode(zandrelPage.liveText(i)).length;
});
EM_JS(void, pageCopyLiveText, (int i, char* out, int capacity), {
    const bytes = new TextEncoder().encode(zandrelPage.liveText(i)).subarray(0, capacity - 1);
    HEAPU8.set(bytes, out);
    HEAPU8[out + bytes.length] = 0;
});
// What the page asked to begin with: the board's address or the match's link.
EM_JS(int, pageLiveBeginLength, (), {
    return new TextEncoder().encode(zandrelPage.liveBeginText || "").length;
});
EM_JS(void, pageCopyLiveBegin, (char* out, int capacity), {
    const bytes = new TextEncoder().encode(zandrelPage.liveBeginText || "").subarray(0, capacity - 1);
    HEAPU8.set(bytes, out);
    HEAPU8[out + bytes.length] = 0;
});
// The match as the game shows it (JSON), each time it changes; why a start was refused.
EM_JS(void, pageLiveStatus, (const char* json), { zandrelPage.liveStatus(UTF8ToString(json)); });
EM_JS(void, pageLiveRefused, (const char* reason),
      { zandrelPage.liveRefused(UTF8ToString(reason)); });
EM_JS(void, pageLiveGameReleased, (const char* id, int score),
      { zandrelPage.liveGameReleased(UTF8ToString(id), score); });
// clang-format on

namespace {

const char* const SAVES_FOLDER = "/saves/";

// The page's events, as zandrelPage.takeEvent gives them.
enum PageEvent : int32_t {
    EVENT_PEN_DOWN = 1,
    EVENT_PEN_MOVE = 2,
    EVENT_PEN_UP = 3,
    EVENT_ENTER = 4,
    EVENT_ABOUT = 5,
    EVENT_QUIT = 6,
    EVENT_FOCUS_LOST = 7,
    EVENT_EFFECT_DONE = 8,
    EVENT_DIALOG_OK = 9,
    EVENT_PAUSE = 10, // [1] 1 pauses, 0 goes on
    EVENT_CLOSE = 11,
    EVENT_TYPED = 12,      // [1] 'A'..'Z', ' ' for a blank or 8 for Backspace
    EVENT_WATCH = 13,      // [1] the animation speed: watch the line the page holds (watchLine)
    EVENT_STOP_WATCH = 14, // back to the player's own game
    EVENT_LIVE_BEGIN = 15, // [1] what (LiveBegin), [2] 1: the seat's game goes on the world board
};

// What the page's sheet or address begins, with the text the page holds.
enum LiveBegin : int32_t {
    LIVE_CREATE = 1, // the board's address
    LIVE_JOIN = 2,   // a match's link
    LIVE_WATCH = 3,  // a match's watch link
    LIVE_LEAVE = 4,
};

// The page's messages of a live match (pageLiveTake).
enum LiveMessage : int32_t {
    LIVE_NONE = 0,
    LIVE_ANSWER = 1,
    LIVE_OPENED = 2,
    LIVE_LOST = 3,
    LIVE_EVENT = 4,
    LIVE_CLOSED = 5,
};

enum WatchState : int32_t {
    WATCH_STARTED = 0,
    WATCH_FINISHED = 1,
    WATCH_DIVERGED = 2,
    WATCH_REFUSED = 3,
    WATCH_STOPPED = 4,
};

struct RunningDialog {
    bool done;
    DialogEnd end;
};

struct PageRun {
    uint16_t pixels[DISPLAY_WIDTH * DISPLAY_HEIGHT];
    ShownFrame shown; // the frame on the canvas
    bool closeRequested;
    TickSchedule timer; // in microseconds of performance.now()
    bool paused;
    uint64_t pausedAt;
    RunningDialog* dialog;
    uint32_t savesCopied;  // filesSavedCount() when the folder last went to storage
    bool typing;           // what the page was last told of initialsTyping()
    uint32_t linesCopied;  // linesSavedCount() then
    bool watchTold;        // the watch's end was told to the page
    bool liveAsked;        // a live match's request is out, its answer not yet in
    std::string stream;    // the event stream the page holds open ('' none)
    int64_t streamAgainAt; // a stream the browser gave up on opens no sooner
    std::string liveShown; // the live match's status as the page was last told it
};

PageRun run;

double now() {
    return emscripten_get_now();
}

// The tick schedule's clock: performance.now() in whole microseconds.
uint64_t microseconds() {
    return static_cast<uint64_t>(now() * 1000.0);
}

// --- the binding --------------------------------------------------------------

void pageSetTickTimer(int32_t periodMs) {
    // An expiry that fell due while the game was busy (a tone) before the
    // restart is dropped: a pause lasts its whole period.
    restartSchedule(run.timer, microseconds(), static_cast<uint64_t>(std::max(periodMs, 1)) * 1000);
}

void pagePostClose() {
    run.closeRequested = true;
}

// Start-up runs in one go on the page's only thread: it gives the browser a
// turn every few milliseconds (between its loading steps and between the
// pictures it loads), so that no task of the loading page is long and the
// page stays responsive.
constexpr double LOADING_SLICE_MS = 4;
double loadingSliceStart = 0;

void pageLoadingStep() {
    if (now() - loadingSliceStart >= LOADING_SLICE_MS) {
        pageHold(0);
        loadingSliceStart = now();
    }
}

bool pageOpened() {
    return true;
}
void pageNothing() {}

DisplayProperties pageDisplayProperties() {
    return PACKED_DISPLAY;
}

uint16_t* pageBeginDraw() {
    return run.pixels;
}

// Tells the page when the initials page starts or stops taking the keyboard.
void noteTyping() {
    if (initialsTyping() != run.typing) {
        run.typing = !run.typing;
        pageSetTyping(run.typing ? 1 : 0);
    }
}

void pageEndDraw() {
    noteTyping();
    // As in the window, a frame like the one on the canvas is not drawn again.
    if (!takeChangedFrame(run.shown, run.pixels)) {
        pagePresentSame();
        return;
    }
    pagePresent(run.pixels, DISPLAY_WIDTH * DISPLAY_HEIGHT, frameChecksum());
}

const char* pageDataDirectory() {
    return SAVES_FOLDER;
}

// Only shutdown waits, after everything is saved: the page lets go of the
// saves first, so that another tab may start at once.
void pageSleep(int32_t ms) {
    pagePersist(1);
    pageGameOver();
    if (ms > 0) {
        pageHold(ms);
    }
}

DialogEnd pageRunDialog(const DialogTemplate& dialog);

int32_t audioDeviceCount() {
    return pageAudioDevices();
}

bool audioStartVoice(int32_t effectId, const uint8_t* samples, uint32_t length, uint32_t volumeWord,
                     void* header) {
    return pageStartVoice(effectId, samples, length, volumeWord, header) != 0;
}

// The tone sounds in the page; the game is held for the tone's length.
bool audioPlayTone(uint32_t messageWord, uint32_t volumeWord) {
    if (pageAudioDevices() == 0) {
        return false;
    }
    pageStartTone(messageWord, volumeWord, TONE_TICK_MS);
    pageHold(TONE_TICK_MS);
    return true;
}

void audioSetDeviceVolume(uint32_t volumeWord) {
    pageSetDeviceVolume(volumeWord);
}

const PlatformBinding pageBinding = {
    .setTickTimer = pageSetTickTimer,
    .postClose = pagePostClose,
    .openDisplay = pageOpened,
    .closeDisplay = pageNothing,
    .openInput = pageOpened,
    .closeInput = pageNothing,
    .displayProperties = pageDisplayProperties,
    .beginDraw = pageBeginDraw,
    .endDraw = pageEndDraw,
    .timeOfDay = systemTimeOfDay,
    .dataDirectory = pageDataDirectory,
    .sleep = pageSleep,
    .runDialog = pageRunDialog,
    .audioDeviceCount = audioDeviceCount,
    .audioStartVoice = audioStartVoice,
    .audioPlayTone = audioPlayTone,
    .audioSetDeviceVolume = audioSetDeviceVolume,
    .calendarDate = systemCalendarDate,
    .newGameId = nullptr,
    .loadingStep = pageLoadingStep,
    .askToLeaveLiveMatch = pageAskToLeaveLiveMatch,
};

// --- a live match: the page carries, the game decides ---------------------------

// A stream the browser gave up on was refused (429 past the board's streams,
// say): it is asked for again after the longest pause the window's transport
// waits for one.
constexpr int64_t STREAM_AGAIN_MS = 5000;

int64_t steadyMs() {
    return static_cast<int64_t>(now());
}

std::string liveText(int i) {
    const int length = pageLiveTextLength(i);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    pageCopyLiveText(i, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

void beginLive(int32_t what, bool onWorldBoard) {
    const int length = pageLiveBeginLength();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    pageCopyLiveBegin(text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    std::string reason;
    bool begun = true;
    switch (what) {
    case LIVE_CREATE:
        begun = liveBeginCreate(text, reason, onWorldBoard);
        break;
    case LIVE_JOIN:
        begun = liveBeginJoin(text, reason, onWorldBoard);
        break;
    case LIVE_WATCH:
        begun = liveBeginWatch(text, reason);
        break;
    case LIVE_LEAVE:
        liveLeave();
        break;
    default:
        break;
    }
    if (!begun) {
        pageLiveRefused(reason.c_str());
    }
}

// What the lane waits for now, for the tests that drive a match: this seat's
// continue or its throw.
const char* liveAwaiting() {
    if (game.match.awaitingContinue != 0) {
        return "continue";
    }
    const bool throwable = game.match.awaitingThrow != 0 && game.match.matchOver == 0 &&
                           !game.flags.ballRolling && !game.shell.menuOpen;
    return throwable && !liveOthersTurn() ? "throw" : "";
}

const char* phaseName(LivePhase phase) {
    switch (phase) {
    case LivePhase::Entering:
        return "entering";
    case LivePhase::Creating:
        return "creating";
    case LivePhase::Joining:
        return "joining";
    case LivePhase::WaitingForFriend:
        return "waiting";
    case LivePhase::Playing:
        return "playing";
    case LivePhase::Over:
        return "over";
    case LivePhase::Abandoned:
        return "abandoned";
    case LivePhase::Failed:
        return "failed";
    case LivePhase::None:
        break;
    }
    return "none";
}

std::string liveStatusJson() {
    const LiveStatus s = liveStatus();
    const nlohmann::json status = {{"phase", phaseName(s.phase)},
                                   {"watching", s.watching},
                                   {"seat", s.seat},
                                   {"match", s.match},
                                   {"link", s.link},
                                   {"ownLink", s.ownLink},
                                   {"initials", {s.initials[0], s.initials[1]}},
                                   {"notice", s.notice},
                                   {"problem", s.problem},
                                   {"connected", s.connected},
                                   {"unsent", s.unsent},
                                   {"awaiting", liveAwaiting()}};
    return status.dump();
}

// One pass of the carrying: what came back goes to the game in the order it
// came, then the game's next request goes out (one at a time), the stream it
// names is opened when it changed, and the page hears what changed of the match.
void carryLive() {
    double numbers[3];
    for (int kind = pageLiveTake(numbers); kind != LIVE_NONE; kind = pageLiveTake(numbers)) {
        switch (kind) {
        case LIVE_ANSWER:
            run.liveAsked = false;
            liveAnswer(static_cast<int64_t>(numbers[0]), static_cast<int32_t>(numbers[1]),
                       liveText(0), static_cast<int64_t>(numbers[2]), steadyMs());
            break;
        case LIVE_OPENED:
            liveStreamOpened();
            break;
        case LIVE_LOST:
            liveStreamLost(static_cast<int32_t>(numbers[1]));
            break;
        case LIVE_EVENT:
            liveStreamEvent(liveText(0), liveText(1), liveText(2));
            break;
        case LIVE_CLOSED:
            // The page holds no stream now: the game's is opened again below,
            // after a pause, so that an address that keeps answering no
            // stream is not asked again and again at once.
            run.stream.clear();
            run.streamAgainAt = steadyMs() + STREAM_AGAIN_MS;
            break;
        default:
            break;
        }
    }
    LiveRequest request;
    if (!run.liveAsked && liveNextRequest(request, steadyMs())) {
        run.liveAsked = true;
        pageLiveRequest(static_cast<double>(request.tag), request.method.c_str(),
                        request.url.c_str(), request.body.c_str(), request.token.c_str());
    }
    const std::string url = liveStreamUrl();
    if (url != run.stream && (url.empty() || steadyMs() >= run.streamAgainAt)) {
        run.stream = url;
        pageLiveStream(url.c_str());
    }
    std::string shown = liveStatusJson();
    if (shown != run.liveShown) {
        run.liveShown = std::move(shown);
        pageLiveStatus(run.liveShown.c_str());
    }
}

void liveGameReleased(const std::string& /*dataFolder*/, const std::string& id, int32_t score) {
    pageLiveGameReleased(id.c_str(), score);
}

// --- the event loop -----------------------------------------------------------

void endDialog(DialogEnd end) {
    if (run.dialog != nullptr && !run.dialog->done) {
        run.dialog->done = true;
        run.dialog->end = end;
    }
}

void setPaused(bool paused) {
    if (paused == run.paused || run.dialog != nullptr) {
        return;
    }
    if (paused) {
        run.pausedAt = microseconds();
    } else {
        resumeSchedule(run.timer, microseconds() - run.pausedAt);
    }
    run.paused = paused;
}

// Watches the line the page holds, on a scratch copy of the player's game.
void startPageWatch(int32_t speed) {
    const int length = pageWatchLineLength();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    pageCopyWatchLine(text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    std::string reason;
    if (!startWatchingLine(text, reason, speed)) {
        pageWatchState(WATCH_REFUSED, reason.c_str());
        return;
    }
    run.watchTold = false;
    pageWatchState(WATCH_STARTED, "");
}

void stopPageWatch() {
    if (watching()) {
        stopWatching();
        pageWatchState(WATCH_STOPPED, "");
    }
}

// Once a watch has come to its end or left its line, the page is told.
void tellWatchProgress() {
    if (!watching() || run.watchTold || watchProgress() == WatchProgress::Playing) {
        return;
    }
    run.watchTold = true;
    if (watchProgress() == WatchProgress::Finished) {
        pageWatchState(WATCH_FINISHED, watchedGameLine().c_str());
    } else {
        pageWatchState(WATCH_DIVERGED, watchDivergence().c_str());
    }
}

void handleEvent(const int32_t (&e)[4]) {
    switch (e[0]) {
    case EVENT_WATCH:
        if (run.dialog == nullptr) {
            startPageWatch(e[1] >= 1 && e[1] <= 8 ? e[1] : WATCH_DEFAULT_SPEED);
        }
        return;
    case EVENT_STOP_WATCH:
        if (run.dialog == nullptr) {
            stopPageWatch();
        }
        return;
    case EVENT_LIVE_BEGIN:
        if (run.dialog == nullptr) {
            beginLive(e[1], e[2] != 0);
        } else {
            pageLiveRefused("a message of the game is up: answer it first");
        }
        return;
    case EVENT_EFFECT_DONE:
        onEffectDone(reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(e[1]))));
        return;
    case EVENT_PAUSE:
        setPaused(e[1] != 0);
        return;
    case EVENT_CLOSE:
        pagePostClose();
        return;
    default:
        break;
    }
    if (run.dialog != nullptr) {
        // The dialog takes the pen in the page; here only its answer and the focus.
        if (e[0] == EVENT_DIALOG_OK || e[0] == EVENT_ENTER) {
            endDialog(DialogEnd::Ok);
        } else if (e[0] == EVENT_FOCUS_LOST) {
            endDialog(DialogEnd::Deactivated);
        }
        return;
    }
    if (run.paused && e[0] != EVENT_FOCUS_LOST) {
        return;
    }
    // The pen of a watched game is its line's, and it has no initials to type.
    const bool pen = e[0] == EVENT_PEN_DOWN || e[0] == EVENT_PEN_MOVE || e[0] == EVENT_PEN_UP ||
                     e[0] == EVENT_TYPED;
    if (pen && watching()) {
        return;
    }
    switch (e[0]) {
    case EVENT_PEN_DOWN:
        penDown(e[1], e[2]);
        break;
    case EVENT_PEN_MOVE:
        penMove(e[1], e[2]);
        break;
    case EVENT_PEN_UP:
        penUp(e[1], e[2]);
        break;
    case EVENT_ENTER:
        onEnterKey();
        break;
    case EVENT_TYPED:
        onTypedKey(static_cast<char>(e[1]));
        break;
    case EVENT_ABOUT:
        onAboutCommand();
        break;
    case EVENT_QUIT:
        onQuitCommand();
        break;
    case EVENT_FOCUS_LOST:
        onFocusLost();
        break;
    default:
        break;
    }
}

// One pass: every waiting event, then a due timer expiry; otherwise waits for
// the next event or the moment the timer falls due. At most one expiry waits.
void pumpOnce() {
    carryLive();
    // A save made while playing (every ball, the end of a match, a finished
    // game's history line) goes to the browser's storage at once, not only when
    // the page goes. The history, which grows with every game, is copied only
    // when a line was added to it: a ball's save writes the saves entry alone.
    if (filesSavedCount() != run.savesCopied) {
        run.savesCopied = filesSavedCount();
        const bool lines = linesSavedCount() != run.linesCopied;
        run.linesCopied = linesSavedCount();
        pagePersist(lines ? 1 : 0);
    }
    int32_t e[4];
    bool handled = false;
    while (!run.closeRequested && pageTakeEvent(e) != 0) {
        handleEvent(e);
        handled = true;
        if (run.dialog != nullptr && run.dialog->done) {
            return;
        }
    }
    if (run.closeRequested) {
        return;
    }
    const uint64_t time = microseconds();
    if (!run.paused) {
        catchUp(run.timer, time);
        if (takeWaiting(run.timer)) {
            onTickTimer();
            tellWatchProgress();
            return;
        }
    }
    if (handled) {
        return;
    }
    double wait = 100;
    if (!run.paused && run.timer.running) {
        wait = run.timer.due > time ? static_cast<double>(run.timer.due - time) / 1000.0 : 0.0;
    }
    pageWait(wait);
}

DialogEnd pageRunDialog(const DialogTemplate& dialog) {
    if (run.dialog != nullptr) {
        return DialogEnd::Failed;
    }
    RunningDialog running{false, DialogEnd::Ok};
    run.dialog = &running;
    const int32_t numbers[10] = {dialog.width,     dialog.height,    dialog.okX,   dialog.okY,
                                 dialog.okWidth,   dialog.okHeight,  dialog.textX, dialog.textY,
                                 dialog.textWidth, dialog.textHeight};
    pageShowDialog(dialog.id, dialog.caption, dialog.text, numbers, dialog.fullScreen ? 1 : 0);
    while (!running.done) {
        pumpOnce();
        if (run.closeRequested) {
            // The game is closing under the dialog.
            endDialog(DialogEnd::Deactivated);
        }
    }
    run.dialog = nullptr;
    pageHideDialog();
    return running.end;
}

// Voices cut short end like any other: their completions run before the
// effects are freed.
void finishVoices() {
    pageStopVoices();
    int32_t e[4];
    while (pageTakeEvent(e) != 0) {
        if (e[0] == EVENT_EFFECT_DONE) {
            handleEvent(e);
        }
    }
}

} // namespace

// One whole game, from start-up to the end of the final wait. The page calls
// it again for the next game.
extern "C" EMSCRIPTEN_KEEPALIVE void webPlay() {
    run = PageRun{};
    // A turn for the browser between taking the saves and starting up.
    pageHold(0);
    loadingSliceStart = now();
    openGame(pageBinding);
    onLiveGameReleased(liveGameReleased);
    // A live match the saves name goes on at its seat.
    liveResumeSaved();
    while (!run.closeRequested) {
        pumpOnce();
    }
    // The player's own game is the one shutdown saves.
    stopPageWatch();
    closeGame(finishVoices);
}

// The page is going (hidden or left): the files are written now, in whatever
// state the game is, since the page may not run again. The game itself ends
// when it next takes its events.
extern "C" EMSCRIPTEN_KEEPALIVE void webSaveNow() {
    if (!platformBindingSelected(&pageBinding) || game.match.gameReady == 0) {
        return;
    }
    // What is saved is the player's own game, never a watched one: a watch
    // under way ends here, since the page may not run again.
    stopPageWatch();
    saveGameFiles();
    saveSettings();
    pagePersist(1);
}

// The lane oil and throw difficulty a live match made now is played at (the
// player's own settings, as the game holds them): oil in bits 8 and up.
extern "C" EMSCRIPTEN_KEEPALIVE int webLiveSettings() {
    return game.settings.laneOil << 8 | game.settings.throwDifficulty;
}
