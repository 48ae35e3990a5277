// The pictures on their own, with the history and the rules under them: the
// ball's size at the foul line, to show that what is linked also runs.
#include "sim/game_reset.h"
#include "view/lane_view.h"

int main() {
    resetGameData();
    return ballSize(0) > 0 ? 0 : 1;
}
