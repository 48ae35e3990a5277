// The headless binding: no window and no audio device, virtual time, driven by
// a script; writes a trace and PNG shots.
#pragma once

#include <cstdint>
#include <string>

int runHeadless(int argc, char** argv);

// A live match's client (--create, --join), which the program hands the
// runner (ports/send/live_client.h, on libcurl), so that the runner itself
// reaches no network and the browser build's runner, given none, refuses the
// options. Each call is false with the reason when the match cannot go on.
struct LiveMatchClient {
    // Before the script: create a match on the board at target, or join the
    // one of the link target; the initials page is opened.
    bool (*begin)(bool create, const std::string& target, std::string& problem);
    // Before the script of a run with neither: the data folder's kept live
    // match, when there is one, is resumed at its seat (true; problem says
    // when it cannot be).
    bool (*resume)(std::string& problem);
    // After each command: the board's side of it.
    bool (*afterCommand)(std::string& problem);
    // wait other MS, in real time.
    bool (*waitForOther)(int32_t ms, std::string& problem);
    // After the script, when the match went on to its end.
    bool (*end)(std::string& problem);
    // The run is over, however it ended: the match's connections close.
    void (*close)();
};
// The client later runs use; null: none.
void useLiveMatchClient(const LiveMatchClient* client);

// One trace line "<virtual ms> <event>" (nothing when no trace is written).
void headlessTrace(const std::string& event);
// Blocking work (a tone) moves virtual time on by ms.
void headlessBlockFor(int32_t ms);
