// The program-start and new-match states of the game-data area and its records.
#pragma once

#include "data/game_data.h"

// Put the whole area back to its program-start state.
void resetGameData();

void resetScoreSheet(ScoreSheet& sheet);
void resetMatchRecord();
void resetHighScoreEntry(HighScoreEntry& entry);
void resetHighScoreTable();
void defaultSettings();
void resetRack();
