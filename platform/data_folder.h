// Where the game keeps its saved files and its history when no folder is asked
// for: the same answer for the window and for the statistics.
#pragma once

#include <string>

// The user's own folder for the game's data by the XDG rules:
// $XDG_DATA_HOME/zandrel/ when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/zandrel/; made (with its parents, private to the user)
// when missing. Empty when neither variable gives a folder or it cannot be made.
std::string userDataFolder();

// The program's own directory when it can be written (a copy unpacked
// anywhere), otherwise userDataFolder(), otherwise "./". Ends with '/'.
std::string defaultDataFolder();
