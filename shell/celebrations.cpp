// Strikes, spares and new high scores: a banner over the lane, a short tune,
// and one long timer interval in which the game stands still.
#include "shell/celebrations.h"

#include <cstdint>

#include "data/game_data.h"
#include "platform/platform.h"
#include "platform/tones.h"
#include "view/geometry.h"

namespace {

struct Celebration {
    SpriteId banner;
    int32_t x, y;    // logical
    int32_t pauseMs; // the tick timer's one long interval
    int32_t toneCount;
    int32_t tones[5]; // Hz, in order
};

constexpr Celebration CELEBRATIONS[] = {
    {682, 52, 68, 1500, 3, {1200, 1500, 1700}},           // 1 strike
    {681, 52, 68, 1500, 2, {900, 1100}},                  // 2 spare
    {683, 13, 70, 2000, 5, {700, 900, 1200, 1500, 1800}}, // 3 new high score
};
constexpr int32_t KINDS = 3;

} // namespace

void celebrate() {
    ShellState& s = game.shell;
    const int32_t kind = s.celebrationKind;
    if (kind < 1 || kind > KINDS) {
        s.celebrationKind = 0; // nothing to celebrate
        return;
    }
    const Celebration& c = CELEBRATIONS[kind - 1];
    s.redrawAll = true; // the frame after the pause is whole again, without the banner
    drawSprite(c.banner, c.x, c.y);
    s.celebrationKind = 0;
    platformSetTickTimer(c.pauseMs);
    s.celebrationPause = true;
    // The tones block, so the banner reaches the screen after the tune and
    // stays there for the pause.
    for (int32_t i = 0; i < c.toneCount; ++i) {
        playTone(c.tones[i], game.settings.volume);
    }
}
