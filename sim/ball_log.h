// Every ball of the games in progress, kept so that a finished game enters the
// history whole, even when it was played across several runs.
#pragma once

#include <cstdint>
#include <string>

#include "data/game_data.h"

constexpr const char* BALLS_FILE_NAME = "zdballs0.json";

// The stroke of the ball just launched, before the roll changes the ball.
void noteLaunch();
// The ball that just ended its roll: the pins standing before it and the
// current player's sheet as it was before the ball was scored.
void noteBall(int32_t standingBefore);
// After the ball was scored: a game that has just finished is marked for the
// history.
void noteBallScored();
// Adds the games finished in this tick to the history. The tick calls it once
// its frame is shown, so the write never holds up a picture.
void addFinishedGamesToHistory();
// Told before (true) and after (false) a finished game is added to the
// history: the one piece of a tick's work that builds text and allocates.
extern void (*historyAppendObserver)(bool starting);

// A new match: no game is in progress any more.
void clearBallLogs();

// The fourth saved file: the balls of the games in progress, saved in the
// match's own crash-safe set. ballLogsForSave gives its text; false when the
// set leaves it out (no game is followed and there is no file to bring up to
// date, so a folder without it stays as it was). Loading keeps a seat's balls
// only when they agree with that seat's sheet in the match record.
bool ballsFileName(char* name, size_t capacity);
bool ballLogsForSave(std::string& text);
void loadBallLogs();
void keepBallLogsOfMatch();

// Full path of a file in the data folder, or empty when the folder is unknown.
std::string dataFolderPath(const char* name);

// Whether a seat's balls make exactly the sheet they were thrown on.
bool ballLogMatchesSheet(const BallLog& log, const ScoreSheet& sheet);
