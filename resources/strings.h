// The program's strings.
#pragma once

constexpr const char* TITLE_STRING = "Zandrel";      // the window title
constexpr const char* LOADING_STRING = "Loading..."; // shown until the game draws itself
constexpr const char* CLASS_STRING = "MYZANDREL";    // names the running instance
constexpr const char* HISCORE_ADDRESS = "hiscore@zandrel.example";
