// The figures a bowler follows, computed from the history: average, strikes,
// spares, first-ball average, the leaves and how often they are converted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "record/history.h"
#include "sim/game_score.h" // pinList, the names of a pin set

struct MadeOf {
    int64_t made;
    int64_t chances;
};

struct LeaveCount {
    int64_t left;
    int64_t converted;
};

struct BasicFigures {
    int64_t games;
    int64_t totalScore;
    std::optional<int32_t> highGame;
    std::optional<int32_t> lowGame;
    int64_t perfectGames;
    std::optional<int32_t> bestSeries;
    MadeOf strikes;
    MadeOf spares;
    MadeOf headPin;
    int64_t firstBallPins; // pins knocked by the strike chances
    int64_t openFrames;
    int64_t cleanGames;
    std::vector<int32_t> scores;
    std::map<uint16_t, LeaveCount> leaves; // keyed by the pins left
    LeaveCount splits;
    LeaveCount singlePins[PIN_COUNT];
    int64_t singlePinGainPins; // summed over the games
};

struct Figures {
    BasicFigures all;
    std::map<int32_t, BasicFigures> byOil; // lane oil 1..8, every one present
    BasicFigures last10;
    BasicFigures last50;
    std::map<std::string, BasicFigures> players; // by initials
};

// Which games the figures are over.
struct HistoryFilter {
    bool computer;        // the computer bowler's games instead of the players'
    std::string initials; // empty: every player
};

std::vector<const HistoryGame*> chooseGames(const std::vector<HistoryGame>& games,
                                            const HistoryFilter& filter);
BasicFigures basicFigures(const std::vector<const HistoryGame*>& games);
Figures computeFigures(const std::vector<const HistoryGame*>& games);

// The leave rule of the sheet: pin 1 down, and a downed pin between two
// standing pins of one row or directly in front of two standing pins.
bool isSplit(uint16_t leave);

// One game's own counts, for the charts over time.
struct GameCounts {
    MadeOf strikes;
    MadeOf spares;
    int32_t openFrames;
    int32_t singlePinGain;
};
GameCounts countGame(const HistoryGame& entry);

// The figures as one JSON object, in the order the documentation gives.
std::string figuresJson(const Figures& figures);
