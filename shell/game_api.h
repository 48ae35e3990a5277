// What a platform binding may call of the game: open and close, the pen, the
// keys, the focus and the timer, what it saves at once when told to, and the
// statistics page. With data/ and the platform's headers (the binding table,
// the effect-done call, the frame event, the files), this is all a binding
// under ports/ includes; .ci/check-layers holds it to that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "sim/pen.h" // the pen in screen pixels: penDown, penMove, penUp, strokeThrowable

// --- open and close (shell/session.cpp) ----------------------------------------
// Opens the game on the binding: a fresh game-data area, the binding chosen,
// the surfaces and the sound effects made, the first tick period, then
// start-up (the saved files read, the first frame drawn).
void openGame(const PlatformBinding& binding);
// Shutdown (the files saved), then the voices' last completions where the
// binding delivers them itself (finishVoices; null when it has none), then the
// sound effects and the surfaces freed and the binding let go.
void closeGame(void (*finishVoices)());

// --- the timer, the keys, the focus and the commands (shell/shell.cpp) --------
void onTickTimer();
// Enter: Ok on the initials page, else the end of the game (as the handheld's
// action key).
void onEnterKey();
void onFocusLost();
void onQuitCommand();
void onAboutCommand();

// The keyboard on the initials page (page 5 of the panel, nothing over it):
// there the letters type, as a tap on their keys of the picture does, and
// Enter presses Ok. Elsewhere the keys keep their own meanings, so a binding
// asks before it hands a letter on.
bool initialsTyping();
// A key typed there: 'A'..'Z', a blank (' '), or Backspace ('\b'); nothing
// elsewhere.
void onTypedKey(char key);
// The typed keys' names in a trace and a script: "a".."z", "space",
// "backspace"; and back (false for a name that is none of them).
std::string typedKeyName(char key);
bool typedKeyFromName(std::string_view name, char& key);

// --- saving at once (sim/saved_files.cpp) ---------------------------------------
// The match and the high-score table as one crash-safe set, and the settings;
// a failure is reported on standard error.
bool saveGameFiles();
bool saveSettings();

// --- the statistics page (shell/game_api.cpp) -----------------------------------
// The self-contained page of the players' games in the history of a data
// folder (ending with a path separator); each line of the history that cannot
// be read is told on standard error.
std::string statisticsPageOfFolder(const std::string& folder);
