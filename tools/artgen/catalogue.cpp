#include "catalogue.h"

#include <array>

namespace artgen {

namespace {

constexpr std::array<BitmapSize, BITMAP_COUNT> SIZES = {{
    {240, 320}, // 500 lane picture
    {1, 1},     // 501 white pixel
    // 502..519 balls, near to far
    {96, 97},
    {89, 90},
    {84, 84},
    {79, 81},
    {74, 76},
    {79, 77},
    {72, 68},
    {65, 60},
    {56, 52},
    {50, 47},
    {45, 41},
    {41, 38},
    {36, 35},
    {30, 29},
    {26, 26},
    {23, 23},
    {20, 21},
    {19, 20},
    {17, 17}, // 520 smallest ball
    // 521..528 tumbling pins
    {23, 25},
    {14, 29},
    {13, 29},
    {20, 29},
    {17, 17},
    {18, 26},
    {17, 29},
    {20, 12},
    // 529..538 standing pins
    {10, 67},
    {10, 66},
    {10, 66},
    {10, 65},
    {10, 65},
    {10, 65},
    {9, 64},
    {10, 64},
    {9, 64},
    {9, 64},
    {23, 17},  // 539 panel top-left corner
    {23, 18},  // 540 panel bottom-left corner
    {23, 116}, // 541 panel left edge
    {90, 150}, // 542 panel body
    {83, 14},  // 543 New Game
    {98, 12},  // 544 Back to Game, black
    {96, 12},  // 545 Back to Game, orange
    {84, 12},  // 546 High Scores
    {57, 14},  // 547 Options
    {35, 14},  // 548 Help
    {51, 12},  // 549 Volume
    {65, 11},  // 550 Animation
    {41, 11},  // 551 Cancel
    {18, 12},  // 552 Ok
    {84, 5},   // 553 slider track
    {53, 11},  // 554 Lane Oil
    {81, 12},  // 555 One Player
    {83, 15},  // 556 Two Player
    {86, 38},  // 557 opponent prompt
    {68, 12},  // 558 vs Human
    {89, 12},  // 559 vs Computer
    {66, 12},  // 560 menu caption
    {29, 39},  // 561 drawer top
    {29, 66},  // 562 drawer middle
    {29, 135}, // 563 drawer bottom
    // 564..573 numbered pin discs
    {12, 13},
    {12, 14},
    {12, 14},
    {14, 12},
    {12, 12},
    {12, 12},
    {12, 12},
    {12, 12},
    {12, 12},
    {12, 12},
    // 574..583 plain pin discs
    {12, 12},
    {12, 14},
    {12, 14},
    {14, 12},
    {12, 12},
    {12, 12},
    {12, 12},
    {12, 12},
    {12, 12},
    {12, 12},
    {42, 12}, // 584 Frame
    // 585..595 numbers 1..11
    {5, 12},
    {9, 12},
    {9, 12},
    {8, 12},
    {9, 12},
    {8, 12},
    {9, 12},
    {9, 12},
    {9, 12},
    {15, 12},
    {14, 12},
    {40, 39}, // 596 first frame box
    {38, 39}, // 597 joining frame box
    {40, 39}, // 598 last frame box
    {21, 39}, // 599 third-roll box
    {57, 26}, // 600 return to game
    // 601..613 score glyphs
    {11, 12},
    {11, 12},
    {11, 12},
    {11, 12},
    {11, 12},
    {11, 12},
    {11, 12},
    {11, 12},
    {11, 12},
    {11, 12},
    {11, 12},
    {11, 12},
    {11, 12},
    {45, 18}, // 614 menu button
    {86, 20}, // 615 continue
    // 616..623 slider segments
    {11, 5},
    {11, 5},
    {11, 5},
    {11, 5},
    {11, 5},
    {11, 5},
    {11, 5},
    {11, 5},
    // 624..633 pin dots
    {2, 2},
    {2, 2},
    {2, 2},
    {2, 2},
    {2, 2},
    {2, 2},
    {2, 2},
    {2, 2},
    {2, 2},
    {2, 2},
    {38, 14},   // 634 Player
    {240, 240}, // 635 help base picture
    {102, 102}, // 636 caption 1
    {103, 102}, // 637 caption 2
    {109, 72},  // 638 caption 3
    {26, 48},   // 639 slightly curved arrow
    {21, 64},   // 640 strongly curved arrow
    {90, 18},   // 641 Previous
    {88, 18},   // 642 Next
    {45, 96},   // 643 stroke diagram
    {63, 96},   // 644 caption 4
    {72, 96},   // 645 caption 5
    {240, 240}, // 646 help page 6
    {240, 240}, // 647 help page 7
    {240, 240}, // 648 credits
    {101, 71},  // 649 initials keyboard
    // 650..675 letters A..Z
    {11, 11},
    {9, 11},
    {10, 11},
    {9, 11},
    {8, 11},
    {8, 11},
    {11, 11},
    {9, 11},
    {2, 11},
    {8, 11},
    {10, 11},
    {8, 11},
    {11, 11},
    {9, 11},
    {11, 11},
    {8, 11},
    {11, 12},
    {9, 11},
    {9, 11},
    {8, 11},
    {9, 11},
    {10, 11},
    {16, 11},
    {11, 11},
    {11, 11},
    {9, 11},
    {18, 15},  // 676 initials cursor
    {110, 59}, // 677 prompt, player one
    {110, 59}, // 678 prompt, player two
    {118, 87}, // 679 text panel
    {113, 19}, // 680 text panel
    {89, 33},  // 681 Spare banner
    {89, 33},  // 682 Strike banner
    {212, 32}, // 683 New High Score banner
    {101, 11}, // 684 Throw Difficulty, italics
    {96, 11},  // 685 High Score Code
    {96, 14},  // 686 Throw Difficulty, orange
}};

constexpr std::array<int, LAST_SOUND - FIRST_SOUND + 1> SAMPLE_BYTES = {9552, 5872,  8752, 9313,
                                                                        8592, 11840, 9456};

} // namespace

std::optional<BitmapSize> bitmapSize(int id) {
    if (id < FIRST_BITMAP || id > LAST_BITMAP) {
        return std::nullopt;
    }
    return SIZES[static_cast<std::size_t>(id - FIRST_BITMAP)];
}

bool isEightBit(int id) {
    return (id >= 584 && id <= 595) || id == 615 || id == 634;
}

bool carriesKey(int id) {
    return id >= 502 && id <= 542;
}

int soundSampleBytes(int id) {
    if (id < FIRST_SOUND || id > LAST_SOUND) {
        return 0;
    }
    return SAMPLE_BYTES[static_cast<std::size_t>(id - FIRST_SOUND)];
}

} // namespace artgen
