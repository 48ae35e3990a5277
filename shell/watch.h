// Watching a stored game again, ball by ball, in the real game: a one-player
// match of the line's initials and settings, started directly (the menu panel
// stays away), each ball the rules' replay of it (sim/replay.h): its oil and
// difficulties set before its stroke, then its pen-down, its kept pen points
// one a tick, its pen-up, the tick's roll; the continue after every frame; at
// the end the score card, against an empty table.
//
// It plays on a scratch copy of everything the game keeps: the game-data area
// (with no data folder, so no save, history line or table entry can reach a
// file), the file writer's lock and counts, and the effects' voices. Stopping
// puts the player's own back exactly as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "record/history.h"
#include "shell/game_api.h"

// Why a game line cannot be watched, or nullopt when it can.
std::optional<std::string> unwatchableReason(const HistoryGame& line);

// Sets the player's state aside and starts watching the line on the scratch
// copy, at the viewer's animation speed (1..8; the default 4 when left off);
// false, with the reason, when the line cannot be watched (nothing is then
// changed).
bool startWatching(const HistoryGame& line, std::string& reason,
                   int32_t animationSpeed = WATCH_DEFAULT_SPEED);

// The tick calls it once its frame is shown: the watch hands the game the
// line's next pen event, and once the tick has rolled a ball to the pins holds
// what fell to the line, with the board's checks (sim/replay.h): a ball the
// board would refuse stops the watch (Diverged) with the board's reason.
void watchTick();

// The game as the watch rolled it, as a history line would keep it, under the
// line's id and date; whole once Finished.
const HistoryGame& watchedGame();

// (watching, watchProgress, watchDivergence and stopWatching are the game's
// own calls, in shell/game_api.h: stopWatching puts the player's state back as
// it was set aside, the tick timer at the player's period, the whole screen
// redrawn on the next tick.)

// The game line that FILE[#N] names: game N (from 1) of the history file, the
// last one when #N is left off; false with the reason when there is none.
bool watchLineOfFile(const std::string& argument, HistoryGame& out, std::string& reason);
