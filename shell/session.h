// The one start-up and shutdown that every binding runs around its own loop.
#pragma once

#include "platform/platform.h"

// Opens the game on the binding: a fresh game-data area, the binding chosen,
// the surfaces and the sound effects made, the first tick period, then
// start-up (the saved files read, the first frame drawn).
void openGame(const PlatformBinding& binding);
// The same on a fresh installation's area with no data folder, for a run that
// only watches a stored game: no saved file is read, written or locked.
void openGameWithoutFiles(const PlatformBinding& binding);

// Shutdown (the files saved), then the voices' last completions where the
// binding delivers them itself (finishVoices; null when it has none), then the
// sound effects and the surfaces freed and the binding let go.
void closeGame(void (*finishVoices)());
