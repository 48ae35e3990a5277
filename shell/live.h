// A live match on a world board: one seat of the game's own two-player match
// played on this device, the other seat's balls coming from the board, each
// handed to the game one pen event a tick through the rules' one replay
// (shell/ball_feed.h), as the watch hands a stored game's. The calls a port
// makes are in shell/game_api.h; this is the shell's side of them.
#pragma once

// Whether the initials page's Ok ends a live match's initials entry (and
// ends it, if so): the match itself starts once the board has the seat.
bool takeLiveInitialsOk();

// The tick calls it once its frame is shown, before the scored ball is saved:
// the other seat's next ball takes its step, and a ball of this seat that
// ended its roll is noted for the board.
void liveTick();
