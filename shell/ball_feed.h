// Balls handed to the real game from their lines, one step a tick, through the
// rules' one replay of a ball (sim/replay.h): the watch feeds a stored game's
// balls so, and a live match the other seat's balls as they arrive. Each
// ball begins on the match as it stands (its oil and stroke difficulty set as
// the menu panel's sliders set them, then its pen-down), takes one pen event a
// tick, is rolled by the tick itself, and is held to what its line says it
// knocked down; half a second after the pins settle the continue is given
// when the feed is the one to give it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/replay.h"

// Ticks between a ball's end (or the start) and the next stroke or the
// continue, so that the viewer sees the pins settle: half a second at the
// default animation speed.
constexpr int32_t FEED_PAUSE_TICKS = 10;

struct BallFeed {
    BallReplay ball;
    bool underWay; // its pen is down, or it rolls to the pins
    int32_t pause;
};

enum class FedTick {
    Stepped,   // the ball under way took its step (a pen event, or a roll step)
    Fell,      // the ball reached the pins and knocked down what its line says
    Refused,   // the ball is not what its line says (the reason in the answer)
    Paused,    // the pins settle
    Continued, // the continue was given
    Waiting,   // the match waits for a continue that is not the feed's, or a scatter
    Ready,     // nothing under way: the match may take the next ball
};

// The line's ball begins on the match as it stands (number: its place in its
// game, from 0); Refused with the reason, else the feed has it under way. The
// ball must outlive its replay.
ReplayAnswer beginFedBall(BallFeed& feed, const HistoryBall& ball, size_t number);

// The feed's part of a tick, once its frame is shown. givesContinue: a
// continue the match waits for is the feed's to give (else it waits for the
// player's tap). answer holds the replay's answer of a Fell or Refused.
FedTick feedTick(BallFeed& feed, bool givesContinue, ReplayAnswer& answer);
