// The shell's logic: the tick, the timer decisions, start-up and shutdown, and
// the routing of keys, focus loss and commands. The platform binding calls these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int32_t FIRST_TICK_PERIOD = 40;
constexpr int32_t COMPUTER_DELAY = 1500;
constexpr int32_t FINAL_WAIT = 3000;

void startUp();
// Start-up on the area of a fresh installation, with no data folder: nothing
// is read, and no save can reach a file.
void startUpWithoutFiles();
void shutDown();
void onTickTimer();
void gameTick();
void setTickPeriod();
// The normal tick period of the current animation speed (kept inside 1..8).
int32_t tickPeriod();

// The window was created: the first tick period.
void onWindowCreated();
// Enter: Ok on the initials page, else the end of the game (as the handheld's
// action key).
void onEnterKey();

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
void onFocusLost();
void onQuitCommand();
void onAboutCommand();
