// A live match on a world board: one seat of the game's own two-player match
// played on this device (or both watched), the board's balls handed to the
// game one pen event a tick through the rules' one replay (shell/ball_feed.h),
// as the watch hands a stored game's. The calls a port makes are in
// shell/game_api.h; this is the rest of the shell's side of them.
#pragma once

// Whether the initials page's Ok ends a live match's initials entry (and
// ends it, if so): the match itself starts once the board has the seat.
bool takeLiveInitialsOk();

// The tick calls it once its frame is shown, before the scored ball is saved:
// the board's next ball takes its step, a ball of this seat that ended its
// roll is noted for the board, and the lane's notice follows the match.
void liveTick();

// A local game is about to start on the lane (the initials page's Ok): a live
// match on it is left first.
void leaveLiveForLocalGame();

// A game opens: nothing of a live match of an earlier one in this process is
// kept (the saves keep what is to be resumed).
void forgetLiveMatch();
