// The player's own game set aside while a watch, of a stored game or of a
// live match, plays on a scratch copy of everything the game keeps: a fresh
// installation's, with no data folder and the player's volume. Putting it
// back leaves the player's own exactly as it was.
#pragma once

#include <cstdint>
#include <memory>

#include "data/game_data.h"
#include "platform/files.h"
#include "platform/sound_effects.h"

struct SetAsideGame {
    std::unique_ptr<GameData> game; // empty: nothing is set aside
    FileWriterState writer;
    VoiceState voices;
};

// The player's game goes aside and the scratch copy takes its place, at the
// given animation speed, the menu panel away. A game already aside stays as
// it is.
void setPlayersGameAside(SetAsideGame& aside, int32_t animationSpeed);

// The player's game is back, its tick period and its whole screen; nothing
// when nothing is aside.
void putPlayersGameBack(SetAsideGame& aside);
