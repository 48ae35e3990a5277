#include "data/game_data.h"

#include <type_traits>

// Zero before any code runs: the rules put it in its program-start state
// (resetGameData) as the program starts.
static_assert(std::is_trivially_default_constructible_v<GameData>);
GameData game;
