#include "sim/computer.h"

#include "data/game_data.h"
#include "sim/pins.h"
#include "sim/random.h"
#include "sim/stroke.h"

namespace {

// Rows from this one on get no right-hand neighbour in the aim score.
constexpr int32_t LAST_ROW_WITH_RIGHT_NEIGHBOUR = 55;
constexpr int32_t DEFAULT_TARGET = 30;

int32_t half(int32_t x) {
    return x / 2; // truncating toward zero
}

// The row the computer aims at: the first with the best count of pins it
// brings down, smoothed by half of each neighbour's count.
int32_t chooseTarget() {
    int32_t count[HIT_TABLE_ROWS];
    int32_t hits[PIN_COUNT];
    for (int32_t r = 0; r < HIT_TABLE_ROWS; ++r) {
        count[r] = pinPass(game.hitTable, r, game.match.pins, hits);
    }
    int32_t best = 0;
    int32_t target = DEFAULT_TARGET;
    for (int32_t r = 0; r < HIT_TABLE_ROWS; ++r) {
        int32_t score = count[r];
        if (r > 0) {
            score += half(count[r - 1]);
        }
        if (r <= LAST_ROW_WITH_RIGHT_NEIGHBOUR) {
            score += half(count[r + 1]);
        }
        if (score > best) {
            best = score;
            target = r;
        }
    }
    return target;
}

// The aim error by opponent difficulty: how often one is drawn at all and
// how wide it can be.
int32_t drawSpin(int32_t difficulty) {
    const int32_t spread = difficulty == 8 ? 21 : (15 - difficulty) * 4;
    const int32_t missLimit = difficulty == 8 ? 2 : 15 - difficulty;
    const int32_t q = randomNumber() % 10;
    if (q + 1 > missLimit || spread <= 0) {
        return 0;
    }
    return half(spread) - randomNumber() % spread;
}

} // namespace

void computerTurn() {
    const int32_t target = chooseTarget();
    game.stroke.spin = drawSpin(game.settings.opponentDifficulty);
    game.stroke.startX = target + 7;
    launchThrow();
}
