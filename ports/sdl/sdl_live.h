// A live match with a friend in the window: how the command line starts one,
// the transport the loop carries for the game every pass, the panel with the
// link to send (and the player's own link, each with its Copy), and the one
// exception to the game ending when the window goes out of sight.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "ports/sdl/sdl_text.h"

namespace sdlwindow {

enum class LiveStart {
    None,   // a game of the player's, which resumes a live match the saves name
    Create, // --play-friend: seat 1 of a new match on a board
    Join,   // --join LINK: seat 2, or the seat of an own link
    Watch,  // --watch with a match's link
};

// Whether a --watch argument names a live match (its link, or the board
// page's /?watch=match:ID) rather than a stored game.
bool isLiveMatchLink(const std::string& link);

// Once the game is open: begins what the command line asks, or (LiveStart::
// None) resumes the live match the saves name. False, with the reason, when
// the match cannot be begun; nothing is then changed. A new match while the
// saves name an unfinished one asks first, on the panel, whether to leave that
// one (Leave it) or play it on (Play it on, the default): the new one is
// begun once the player has answered.
// onWorldBoard: this seat's game goes on the world board once the match is
// over.
bool beginLive(LiveStart start, const std::string& target, bool onWorldBoard, std::string& reason);
// What the command line asked for could not be begun (the exit status is 1).
bool liveStartFailed();

// On every pass of the event loop: carries the game's requests and the
// match's events, prints the link to send on standard output the first time
// the game gives it, and opens the link panel then.
void livePass();

// A live match is being played here (from its initials page to its end): the
// window keeps its seat while it is minimised or hidden.
bool liveKeepsPlaying();

// The panel: the links, up while the friend is awaited until its OK closes
// it; or the question above. The pen works its buttons, as a dialog's, and
// Enter presses the default one; the game sees none of it.
bool linkPanelShown();
void linkPanelPen(Uint32 type, int32_t x, int32_t y);
void drawLinkPanel(TextCanvas& canvas, int32_t scale);
void pressLinkPanelOk();
// The question for a game of the player's own is up: the game waits in it,
// and takes no key.
bool panelHoldsTheGame();

// The binding's question before a game of the player's own replaces the
// match with a friend this device keeps, on the panel: Leave it, or Play it
// on (the default; also a close). The game waits for the answer.
bool windowAskToLeaveLiveMatch();

// The transport's connections are closed; a request under way is cut short
// (the game offers it again at the next start).
void stopLive();

} // namespace sdlwindow
