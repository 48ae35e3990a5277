// The window's sending to a world board in the background, when its settings
// file names one (board=URL): after every game added to the history, and again
// with a growing pause while the board cannot take them, on a thread of its
// own, so that sending never holds up a tick, a save or a stroke.
#pragma once

#include <optional>
#include <string>

#include "ports/send/board_client.h"

namespace sdlwindow {

void startBoardSending(const std::string& boardUrl, const std::string& dataDir);
// A game may have been added to the history: send it soon.
void nudgeBoardSending();
// Stops the thread, cutting short a request under way (that game is sent
// again next time, and the board answers it the same).
void stopBoardSending();
// The board's final answer about the player's game that entered the history
// last, once it has come.
std::optional<SentAnswer> latestBoardAnswer();

} // namespace sdlwindow
