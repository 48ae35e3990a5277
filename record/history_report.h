// The figures as the bowler reads them: a table for the terminal, every ball
// as rows for a spreadsheet, and one self-contained page with the charts.
#pragma once

#include <string>
#include <vector>

#include "record/figures.h"

// What the figures are over, as a heading says it: "the players' games",
// "ABC's games", "the computer bowler's games".
std::string choiceName(const HistoryFilter& filter);

// The readable table; "No games yet" with none.
std::string figuresTable(const Figures& figures, const HistoryFilter& filter);

// One row per ball: game id, ended, seat, initials, frame, ball, standing,
// down, lateral, lateral speed, hook and the pen points; a header row first.
std::string ballsCsv(const std::vector<const HistoryGame*>& games);

// One HTML page that works offline: the chart library is inside it.
std::string statisticsPage(const std::vector<const HistoryGame*>& games, const Figures& figures,
                           const HistoryFilter& filter);
