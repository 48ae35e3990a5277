// One seat of a live match played by the headless runner, which the program
// hands it (ports/headless/headless.h): --create BOARD_URL takes seat 1 and
// prints the match's link, --join LINK takes seat 2. The script enters the
// seat's initials on the initials page the run opens with, then plays its
// seat's balls; the board referees each stroke, and the other seat's balls
// come from the match's event stream.
#pragma once

#include <cstdint>
#include <string>

// Before the script: a link read and its match looked up, then the initials
// page opened. create: --create (target the board's address), else --join
// (target the link). false with the reason.
bool beginLiveRun(bool create, const std::string& target, std::string& problem);
// Before the script of a run with neither option: the live match the data
// folder keeps (zdlive.json), resumed at its seat; false when it keeps none.
// problem is set when it cannot be resumed.
bool resumeLiveRun(std::string& problem);
// After every command of the script: the board's side of what it did (the
// match created or joined once the initials are in, its strokes sent, the
// events read). false with the reason once the match cannot go on.
bool afterLiveCommand(std::string& problem);
// wait other MS: blocks in real time until the other seat's next ball has
// come, at most ms; the virtual clock does not move. false with the reason.
bool waitForOther(int32_t ms, std::string& problem);
// The script has ended: the strokes still unsent go, the end of a match that
// is over is awaited briefly, and the history's lines are held to the
// board's. false with the reason.
bool endLiveRun(std::string& problem);
// The run is over, however it ended: the requests and the event stream end;
// a match not over is kept for the next run.
void closeLiveRun();
