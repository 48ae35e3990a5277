#include "shell/ball_feed.h"

#include "data/game_data.h"
#include "sim/match.h"
#include "sim/scoring.h"

namespace {

// The continue the player would tap once the pins have settled: the turn
// passes as the rules pass it, and at the match's end the score card shows
// and the finished game enters the high-score table.
void giveContinue() {
    if (game.match.matchOver) {
        continueAfterRoll();
    } else {
        replay::continueMatch();
    }
}

} // namespace

ReplayAnswer beginFedBall(BallFeed& feed, const HistoryBall& ball, size_t number) {
    ReplayAnswer answer = replay::begin(feed.ball, ball, number);
    feed.underWay = answer.progress != ReplayProgress::Refused;
    return answer;
}

FedTick feedTick(BallFeed& feed, bool givesContinue, ReplayAnswer& answer) {
    if (feed.underWay) {
        const bool stroking = !feed.ball.thrown;
        answer = replay::step(feed.ball);
        if (answer.progress == ReplayProgress::Refused) {
            feed.underWay = false;
            return FedTick::Refused;
        }
        if (answer.progress != ReplayProgress::Fell) {
            return FedTick::Stepped;
        }
        feed.underWay = false;
        feed.pause = FEED_PAUSE_TICKS;
        // A pen event takes its tick; the tick that brought the ball to the
        // pins also counts the pause.
        if (!stroking) {
            --feed.pause;
        }
        return FedTick::Fell;
    }
    if (feed.pause > 0) {
        --feed.pause;
        return FedTick::Paused;
    }
    if (game.match.awaitingContinue) {
        if (givesContinue && !game.flags.pinsFlying && game.shell.celebrationKind == 0) {
            giveContinue();
            feed.pause = FEED_PAUSE_TICKS;
            return FedTick::Continued;
        }
        return FedTick::Waiting;
    }
    return FedTick::Ready;
}
