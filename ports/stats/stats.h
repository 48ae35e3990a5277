// zandrel --stats: the bowler's figures from the history of finished games,
// as a table, as JSON, as every ball for a spreadsheet, or as a page of charts.
#pragma once

// Whether the command line asks for the statistics rather than a game.
bool wantsStatistics(int argc, char** argv);

// Runs the statistics command; the data folder is the one the game would use:
// --data-dir when given, else defaultSavesFolder(). Returns the exit status.
int runStatistics(int argc, char** argv);
