#include "ports/sdl/sdl_live.h"

#include <SDL.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ports/sdl/sdl_dialog.h"
#include "ports/sdl/sdl_window.h"
#include "ports/send/live_transport.h"
#include "shell/game_api.h"

namespace sdlwindow {

namespace {

// The panel, in screen pixels.
constexpr DialogBox PANEL = {6, 30, 234, 292};
constexpr DialogBox PANEL_CAPTION = {7, 31, 233, 47};
constexpr DialogBox HEADING = {12, 50, 228, 62};
constexpr DialogBox LINK_FIELD = {10, 63, 230, 117};
constexpr DialogBox COPY_LINK = {80, 121, 160, 139};
constexpr DialogBox OWN_NOTE = {12, 146, 228, 176};
constexpr DialogBox COPY_OWN = {60, 178, 180, 196};
constexpr DialogBox STATUS = {12, 206, 228, 252};
constexpr DialogBox PANEL_OK = {95, 266, 145, 284};
constexpr int32_t LINK_SIZE = 10; // the link's letters, smaller only when it needs
constexpr int32_t SMALLEST_LINK_SIZE = 7;
constexpr int32_t NOTE_SIZE = 9;

constexpr uint32_t BLACK = 0x000000;
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t GREY = 0x808080;
constexpr uint32_t FIELD = 0xF2F2F2;
constexpr uint32_t LINK_BLUE = 0x0A246A;

// The question before a new match replaces the one the saves name.
constexpr DialogBox QUESTION_TEXT = {14, 56, 226, 200};
constexpr DialogBox LEAVE = {20, 250, 114, 270};
constexpr DialogBox KEEP = {126, 250, 220, 270};
constexpr const char* LOCAL_GAME_QUESTION =
    "Starting this game leaves your match with a friend on this device. The board keeps your "
    "seat in it until the match is abandoned, but this device will not come back to it. Leave "
    "it?";
constexpr const char* QUESTION =
    "A match with a friend is still being played on this device. Leave it for the new one? "
    "The board keeps your seat in it until the match is abandoned, but this device will not "
    "come back to it.";

constexpr const char* OWN_NOTE_TEXT =
    "Your own link continues your seat on another device, as if it were this one: "
    "keep it to yourself.";

enum class Button { None, CopyLink, CopyOwn, Ok, Leave, Keep };

struct Panel {
    bool shown = false;
    bool question = false;      // the question, not the links
    bool forLocalGame = false;  // asked for a game of the player's own, waiting for it
    Button held = Button::None; // the pen went down on it and is still down
    bool penOver = false;       // the held button is shown pressed
    bool linkCopied = false;
    bool ownCopied = false;
};

struct Live {
    bool begun = false;
    bool failed = false;                 // what the command line asked for could not be begun
    LiveStart pending = LiveStart::None; // asked for, once the question is answered
    std::string pendingTarget;
    bool pendingOnWorldBoard = false;
    std::string printedLink; // the link to send, once printed
    std::string toldProblem;
    Panel panel;
    bool leave = false; // the answer to the question for a game of the player's own
};

Live live;

// The game's requests and the match's event stream, carried by the board's
// client on threads of its own while a match is on.
std::unique_ptr<LiveTransport> transport;

void carryTransport() {
    if (!transport) {
        transport = std::make_unique<LiveTransport>();
    }
    transport->pump();
}

void closeTransport() {
    transport.reset();
}

const DialogBox* boxOf(Button button) {
    switch (button) {
    case Button::CopyLink:
        return &COPY_LINK;
    case Button::CopyOwn:
        return &COPY_OWN;
    case Button::Ok:
        return &PANEL_OK;
    case Button::Leave:
        return &LEAVE;
    case Button::Keep:
        return &KEEP;
    case Button::None:
        break;
    }
    return nullptr;
}

Button buttonAt(int32_t x, int32_t y) {
    const auto buttons = live.panel.question
                             ? std::vector<Button>{Button::Leave, Button::Keep}
                             : std::vector<Button>{Button::CopyLink, Button::CopyOwn, Button::Ok};
    for (const Button b : buttons) {
        if (insideDialogBox(*boxOf(b), x, y)) {
            return b;
        }
    }
    return Button::None;
}

void redrawPanel() {
    state.overlayDirty = true;
    present();
}

void openPanel(bool question) {
    live.panel = Panel{};
    live.panel.shown = true;
    live.panel.question = question;
    trailClear(state.trail);
    redrawPanel();
}

void closePanel() {
    if (live.panel.shown) {
        live.panel.shown = false;
        redrawPanel();
    }
}

// The link, as large as lets it fit the field's lines.
void drawLink(TextCanvas& canvas, int32_t scale, const std::string& link) {
    const int32_t width = (LINK_FIELD.right - LINK_FIELD.left - 6) * scale;
    int32_t size = LINK_SIZE * scale;
    std::vector<std::string> lines = breakWord(link, width, size, false);
    while (size > SMALLEST_LINK_SIZE * scale &&
           static_cast<int32_t>(lines.size()) * textLineHeight(size, false) >
               (LINK_FIELD.bottom - LINK_FIELD.top - 4) * scale) {
        --size;
        lines = breakWord(link, width, size, false);
    }
    int32_t top = (LINK_FIELD.top + 2) * scale;
    for (const std::string& line : lines) {
        if (top + textLineHeight(size, false) > LINK_FIELD.bottom * scale) {
            break;
        }
        textDraw(canvas, (LINK_FIELD.left + 3) * scale, top + textAscent(size, false), line, size,
                 false, LINK_BLUE);
        top += textLineHeight(size, false);
    }
}

// Lines of ordinary text wrapped at the box's width, from its top.
void drawWrapped(TextCanvas& canvas, int32_t scale, const DialogBox& box, const std::string& text,
                 bool bold) {
    const int32_t size = NOTE_SIZE * scale;
    int32_t top = box.top * scale;
    for (const std::string& line :
         wrapText(latin1OfUtf8(text), (box.right - box.left) * scale, size, bold)) {
        if (top + textLineHeight(size, bold) > box.bottom * scale) {
            break;
        }
        textDraw(canvas, box.left * scale, top + textAscent(size, bold), line, size, bold, BLACK);
        top += textLineHeight(size, bold);
    }
}

// Begins the match now; false with the reason.
bool startNow(LiveStart start, const std::string& target, bool onWorldBoard, std::string& reason) {
    bool begun = false;
    switch (start) {
    case LiveStart::None:
        begun = liveResumeSaved();
        break;
    case LiveStart::Create:
        begun = liveBeginCreate(target, reason, onWorldBoard);
        break;
    case LiveStart::Join:
        begun = liveBeginJoin(target, reason, onWorldBoard);
        break;
    case LiveStart::Watch:
        begun = liveBeginWatch(target, reason);
        break;
    }
    live.begun = begun;
    live.failed = !begun && start != LiveStart::None;
    return begun || start == LiveStart::None;
}

// The question answered: the saved match left for the new one, or played on.
void answerQuestion(bool leave) {
    closePanel();
    std::string reason;
    if (leave) {
        trace("live leave");
        liveLeave();
        if (!startNow(live.pending, live.pendingTarget, live.pendingOnWorldBoard, reason)) {
            std::fprintf(stderr, "zandrel: %s\n", reason.c_str());
            windowPostClose();
        }
    } else {
        trace("live keep");
        startNow(LiveStart::None, {}, false, reason);
    }
    live.pending = LiveStart::None;
}

void copyToClipboard(const std::string& text, const char* traced) {
    if (text.empty()) {
        return;
    }
    if (SDL_SetClipboardText(text.c_str()) != 0) {
        std::fprintf(stderr, "zandrel: the link could not be copied: %s\n", SDL_GetError());
        return;
    }
    trace(traced);
}

void press(Button button) {
    const LiveStatus status = liveStatus();
    switch (button) {
    case Button::CopyLink:
        copyToClipboard(status.link, "copy link");
        live.panel.linkCopied = true;
        break;
    case Button::CopyOwn:
        copyToClipboard(status.ownLink, "copy own link");
        live.panel.ownCopied = true;
        break;
    case Button::Ok:
        trace("link panel ok");
        closePanel();
        break;
    case Button::Leave:
    case Button::Keep:
        if (live.panel.forLocalGame) {
            live.leave = button == Button::Leave;
            trace(live.leave ? "live leave" : "live keep");
            closePanel();
        } else {
            answerQuestion(button == Button::Leave);
        }
        break;
    case Button::None:
        break;
    }
}

// What the panel says under the links: who is awaited, or why the match cannot go on.
std::string panelStatus(const LiveStatus& status) {
    if (status.phase == LivePhase::Failed) {
        return "The match cannot go on: " + status.problem;
    }
    return "Waiting for your friend to open the link. You may bowl your first frame meanwhile.";
}

} // namespace

bool isLiveMatchLink(const std::string& link) {
    std::string reason;
    return liveLinkOf(link, reason).has_value();
}

bool beginLive(LiveStart start, const std::string& target, bool onWorldBoard, std::string& reason) {
    // A new match would take the place of the one the saves name: the
    // player is asked first.
    if ((start == LiveStart::Create || start == LiveStart::Join) && liveSavedMatchOpen()) {
        live.pending = start;
        live.pendingTarget = target;
        live.pendingOnWorldBoard = onWorldBoard;
        trace("live question");
        openPanel(true);
        return true;
    }
    return startNow(start, target, onWorldBoard, reason);
}

bool liveStartFailed() {
    return live.failed;
}

void livePass() {
    if (!live.begun) {
        return;
    }
    // A dialog's own loop runs inside the game, and so does the question for
    // a game of the player's own: what the match brings waits for its end.
    if (!state.dialog && !live.panel.forLocalGame) {
        carryTransport();
    }
    const LiveStatus status = liveStatus();
    if (!status.link.empty() && status.link != live.printedLink &&
        status.phase == LivePhase::WaitingForFriend) {
        live.printedLink = status.link;
        std::printf("%s\n", status.link.c_str());
        std::fflush(stdout);
        openPanel(false);
    }
    if (live.panel.shown && !live.panel.question && status.phase != LivePhase::WaitingForFriend &&
        status.phase != LivePhase::Failed) {
        closePanel(); // the friend has come
    }
    if (!status.problem.empty() && status.problem != live.toldProblem) {
        live.toldProblem = status.problem;
        std::fprintf(stderr, "zandrel: %s\n", status.problem.c_str());
        // A match that cannot go on says why where its link was shown.
        if (status.phase == LivePhase::Failed && !status.link.empty() && !live.panel.question) {
            openPanel(false);
        }
    }
}

bool liveKeepsPlaying() {
    if (!live.begun) {
        return false;
    }
    switch (liveStatus().phase) {
    case LivePhase::Entering:
    case LivePhase::Creating:
    case LivePhase::Joining:
    case LivePhase::WaitingForFriend:
    case LivePhase::Playing:
        return true;
    default:
        return false;
    }
}

bool linkPanelShown() {
    return live.panel.shown;
}

void linkPanelPen(Uint32 type, int32_t x, int32_t y) {
    Panel& panel = live.panel;
    const Button over = buttonAt(x, y);
    if (type == SDL_MOUSEBUTTONDOWN) {
        panel.held = over;
    }
    const bool shownDown =
        panel.held != Button::None && over == panel.held && type != SDL_MOUSEBUTTONUP;
    if (type == SDL_MOUSEBUTTONUP) {
        const Button held = panel.held;
        panel.held = Button::None;
        panel.penOver = false;
        if (held != Button::None && over == held) {
            press(held);
        }
        redrawPanel();
        return;
    }
    if (shownDown != panel.penOver) {
        panel.penOver = shownDown;
        redrawPanel();
    }
}

bool panelHoldsTheGame() {
    return live.panel.shown && live.panel.forLocalGame;
}

void pressLinkPanelOk() {
    // The question's default is the match already under way.
    press(live.panel.question ? Button::Keep : Button::Ok);
}

void drawLinkPanel(TextCanvas& canvas, int32_t scale) {
    const Panel& panel = live.panel;
    const LiveStatus status = liveStatus();
    const auto held = [&](Button b) { return panel.held == b && panel.penOver; };
    fillBox(canvas, scale, PANEL, WHITE);
    outlineBox(canvas, scale, PANEL, 1, BLACK);
    fillBox(canvas, scale, PANEL_CAPTION, CAPTION_BLUE);
    const int32_t captionSize = 10 * scale;
    const int32_t captionTop = (PANEL_CAPTION.top + PANEL_CAPTION.bottom) * scale / 2 -
                               textLineHeight(captionSize, true) / 2;
    textDraw(canvas, (PANEL_CAPTION.left + 4) * scale, captionTop + textAscent(captionSize, true),
             "Play a friend", captionSize, true, WHITE);
    if (panel.question) {
        drawWrapped(canvas, scale, QUESTION_TEXT,
                    panel.forLocalGame ? LOCAL_GAME_QUESTION : QUESTION, false);
        drawPushButton(canvas, scale, LEAVE, "Leave it", held(Button::Leave), 1);
        drawPushButton(canvas, scale, KEEP, "Play it on", held(Button::Keep), 2);
        return;
    }

    drawWrapped(canvas, scale, HEADING, "Send your friend this link:", true);
    fillBox(canvas, scale, LINK_FIELD, FIELD);
    outlineBox(canvas, scale, LINK_FIELD, 1, GREY);
    drawLink(canvas, scale, latin1OfUtf8(status.link));
    drawPushButton(canvas, scale, COPY_LINK, panel.linkCopied ? "Copied" : "Copy",
                   held(Button::CopyLink), 1);
    drawWrapped(canvas, scale, OWN_NOTE, OWN_NOTE_TEXT, false);
    drawPushButton(canvas, scale, COPY_OWN, panel.ownCopied ? "Copied" : "Copy my link",
                   held(Button::CopyOwn), 1);
    drawWrapped(canvas, scale, STATUS, panelStatus(status), false);
    drawPushButton(canvas, scale, PANEL_OK, "OK", held(Button::Ok), 2);
}

bool windowAskToLeaveLiveMatch() {
    trace("live question for a game");
    if (!state.window) {
        return true;
    }
    openPanel(true);
    live.panel.forLocalGame = true;
    live.leave = false;
    // The game waits for the answer, as for a dialog; nothing reaches it
    // meanwhile (no tick, no sound's end), and a close keeps the match.
    while (live.panel.shown && !state.closeRequested) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 100) != 0) {
            handleEvent(event);
        }
    }
    const bool leave = live.leave && !state.closeRequested;
    live.panel = Panel{};
    redrawPanel();
    return leave;
}

void stopLive() {
    closeTransport();
    live = Live{};
}

} // namespace sdlwindow
