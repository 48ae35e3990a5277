// Every ball of the games in progress, kept so that a finished game enters the
// history whole, even when it was played across several runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
// Adds the games finished in this tick to the history.
void addFinishedGamesToHistory();
// After a tick whose ball ended its roll, once its frame is shown (so the
// writes never hold up a picture): the match's crash-safe set is saved with
// that ball in it, then a game it finished is added to the history. A kill
// then loses at most the ball in flight; one between the two writes leaves
// the finished game in the saved balls, and start-up adds it.
void saveScoredBall();
// Told before (true) and after (false) a finished game is added to the
// history: the one piece of a tick's work that builds text and allocates.
extern void (*historyAppendObserver)(bool starting);

// A new match: no game is in progress any more.
void clearBallLogs();

// The fourth saved file: the balls of the games in progress, saved in the
// match's own crash-safe set. ballLogsForSave gives its text, built without
// allocating in a buffer of its own; false when no game is followed, and the
// file then goes once the set is saved. Loading keeps a seat's balls only when
// they agree with that seat's sheet in the match record; a finished game they
// hold is added to the history (which never takes a game twice).
bool ballsFileName(char* name, size_t capacity);
bool ballLogsForSave(const char*& text, size_t& size);
void loadBallLogs();
void keepBallLogsOfMatch();

// Now, as the history dates a game: ISO 8601 in UTC, 2026-03-14T09:26:53.589Z
// (line/instant.h).
void endedNow(char (&text)[32]);

// Full path of a file in the data folder, or empty when the folder is unknown.
std::string dataFolderPath(const char* name);

// Whether a seat's balls make exactly the sheet they were thrown on.
bool ballLogMatchesSheet(const BallLog& log, const ScoreSheet& sheet);
