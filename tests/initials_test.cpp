/*
 * Drives the page where players enter three initials, by taps and by typed keys, and reads the
 * outcome from the shared game state. A tap goes through tapAt, a typed key through onTypedKey or
 * onEnterKey; both routes fill the slots of game.match.initials, where initialsPlayer picks the
 * row and initialsCursor the slot. A test that sends input first makes a RecordingPlatform, then
 * calls onInitialsPage, and only then taps or types. Two tests stand apart: the first asks
 * initialsKeyAt directly, and the last draws the panel and looks up pictures by position.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <vector>

#include "data/game_data.h"
#include "play_binding.h"
#include "shell/initials.h"
#include "shell/menu_panel.h"
#include "shell/shell.h"

namespace {

constexpr int32_t ORIGIN = PANEL_OPEN_X + 4; // the keyboard of the open panel

TEST(Initials, KeysAreInclusiveAndTheLowerKeyWinsOnASharedEdge) {
    struct Case {
        int32_t dx, dy, key;
    };
    // Offsets count from the keyboard's top left corner. Keys 0 to 25 are the letters, 26 the
    // blank, 27 to 29 the three slots, and -1 means no key. Edges belong to their key, so
    // neighbours can overlap: x 59 lies in both O (14) and P (15), and the answer is 14.
    const Case cases[] = {
        {1, 1, 0},    {8, 9, 0},    // A, both corners
        {59, 12, 14},               // O and P share x 59
        {9, 30, 23},                // X and Y share x 9
        {26, 30, 25},               // Z and the blank share x 26
        {10, 9, 1},                 // B over J on the shared row edge
        {60, 17, 15},               // P over W on the shared row edge
        {0, 17, -1},  {0, 18, 16},  // Q starts a row lower than its neighbours
        {34, 34, 26}, {35, 30, -1}, // the blank key's right edge
        {17, 38, 27}, {28, 46, 28}, {49, 42, 29}, {50, 42, -1}, {0, 0, -1}, {66, 1, 7}, {67, 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(initialsKeyAt(ORIGIN, ORIGIN + c.dx, KEYBOARD_Y + c.dy), c.key)
            << c.dx << "," << c.dy;
    }
}

// Taps a letter (or the blank, 26) on the page of the open panel.
void tapKey(int32_t key) {
    // Offsets from the keyboard's corner, indexed by key. Only 0 to 26 have an entry, so a slot
    // key (27 to 29) must not be passed; those are tapped by position instead.
    static const int32_t centre[27][2] = {
        {4, 5},   {13, 5},  {21, 5},  {29, 5},  {38, 5},  {46, 5},  {54, 5},  {62, 5},  {4, 13},
        {12, 13}, {21, 13}, {30, 13}, {38, 13}, {46, 13}, {55, 13}, {62, 13}, {4, 22},  {12, 21},
        {21, 21}, {29, 21}, {37, 21}, {46, 21}, {56, 21}, {5, 30},  {13, 30}, {22, 30}, {30, 30},
    };
    const int32_t x = ORIGIN + centre[key][0], y = KEYBOARD_Y + centre[key][1];
    // Checks the point itself first, so a wrong table entry fails here and not only as a puzzling
    // letter later.
    EXPECT_EQ(initialsKeyAt(ORIGIN, x, y), key);
    tapAt(x, y);
}

// Leaves initialsCursor, initialsPlayer and menuOpen as they are. A test that types must open the
// menu itself, and one that calls this twice must put the cursor back.
void onInitialsPage(int32_t type) {
    game.match.matchOver = 1;
    game.shell.menuPage = PAGE_INITIALS;
    game.shell.chosenGameType = type;
    for (auto& player : game.match.initials) {
        for (int32_t& letter : player) {
            // 1 is an ordinary letter (B), so an untouched slot can be told from a blanked one,
            // which holds -1.
            letter = 1;
        }
    }
}

TEST(Initials, FourthLetterWrapsToTheFirstSlot) {
    RecordingPlatform platform;
    onInitialsPage(1);
    // The letters land in slots 0, 1, 2 and 0 again: 7 replaces 25, and the cursor ends on 1.
    for (const int32_t key : {25, 0, 12, 7}) {
        tapKey(key);
    }
    EXPECT_EQ(game.match.initials[0][0], 7);
    EXPECT_EQ(game.match.initials[0][1], 0);
    EXPECT_EQ(game.match.initials[0][2], 12);
    EXPECT_EQ(game.shell.initialsCursor, 1);
    EXPECT_EQ(game.match.initials[1][0], 1); // the other player's are untouched
}

TEST(Initials, BlankKeyClearsTheSlotAndMovesOn) {
    RecordingPlatform platform;
    onInitialsPage(1);
    // From the last slot, one key shows both the blanking and the wrap from 2 to 0.
    game.shell.initialsCursor = 2;
    tapKey(KEY_BLANK);
    EXPECT_EQ(game.match.initials[0][2], -1);
    EXPECT_EQ(game.shell.initialsCursor, 0);
}

TEST(Initials, SlotKeysOnlyMoveTheCursor) {
    RecordingPlatform platform;
    onInitialsPage(1);
    for (const int32_t slot : {1, 2, 0}) {
        // Slot keys begin 17 pixels in and are 11 apart; 5 more reaches the middle, so slot 2 is
        // tapped at offset 44.
        tapAt(ORIGIN + 17 + 11 * slot + 5, KEYBOARD_Y + 42);
        EXPECT_EQ(game.shell.initialsCursor, slot);
    }
    for (const int32_t letter : game.match.initials[0]) {
        EXPECT_EQ(letter, 1);
    }
}

TEST(Initials, VersusHumanNeedsTwoOksAndPlayerTwoStartsAfterPlayerOnesLastLetter) {
    RecordingPlatform platform;
    onInitialsPage(3);
    tapKey(3);
    tapKey(4);
    tapAt(ORIGIN + 60, 150); // Ok
    EXPECT_EQ(game.shell.initialsPlayer, 1);
    EXPECT_EQ(game.shell.initialsCursor, 2);
    EXPECT_EQ(game.shell.menuPage, PAGE_INITIALS);
    EXPECT_EQ(game.match.matchOver, 1); // no game yet

    // The cursor stayed on 2 through the Ok, so this letter goes to player two's last slot and the
    // first two keep their 1.
    tapKey(10);
    EXPECT_EQ(game.match.initials[1][2], 10);
    EXPECT_EQ(game.match.initials[1][0], 1);
    EXPECT_EQ(game.match.initials[0][0], 3);
    EXPECT_EQ(game.match.initials[0][1], 4);
    EXPECT_EQ(game.match.initials[0][2], 1);
}

TEST(Initials, ThreeLettersBringPlayerTwoBackToTheFirstSlot) {
    RecordingPlatform platform;
    onInitialsPage(3);
    tapKey(0);
    tapKey(1);
    tapKey(2);
    // The very corner at which the Ok picture is drawn, so the button's top left edge must count
    // as a hit.
    tapAt(PANEL_OPEN_X + 58, 146);
    EXPECT_EQ(game.shell.initialsPlayer, 1);
    EXPECT_EQ(game.shell.initialsCursor, 0);
}

TEST(Initials, OkStartsTheGameOnceEveryHumanHasTyped) {
    struct Case {
        int32_t type;
        int32_t oks;
    };
    for (const Case c : {Case{1, 1}, Case{2, 1}, Case{3, 2}}) {
        RecordingPlatform platform;
        onInitialsPage(c.type);
        for (int32_t i = 0; i < c.oks; ++i) {
            tapAt(PANEL_OPEN_X + 70, 154);
        }
        EXPECT_EQ(game.match.matchOver, 0) << c.type;
        EXPECT_EQ(game.shell.menuPage, PAGE_MAIN);
        EXPECT_FALSE(game.shell.menuOpen);
        EXPECT_EQ(game.shell.panelStep, PANEL_SLIDE);
        EXPECT_EQ(game.match.initials[1][0], 1); // one Ok never touches player two
    }
}

TEST(Initials, CancelLeavesTheTypedLettersInTheMatch) {
    RecordingPlatform platform;
    onInitialsPage(1);
    tapKey(19);
    // Each tap writes straight into game.match, so leaving the page has no pending letters to
    // drop.
    tapAt(PANEL_OPEN_X + 9, 154);
    EXPECT_EQ(game.shell.menuPage, PAGE_MAIN);
    EXPECT_EQ(game.match.initials[0][0], 19);
}

// The keyboard types as the taps on the picture do: the same letters, the same
// cursor, the same click; M, P and S are letters like any other.
TEST(Initials, TypedKeysDoWhatTheirTapsDo) {
    struct Step {
        char typed;
        int32_t key; // the key of the picture tapped for it
    };
    const Step steps[] = {{'M', 12}, {'P', 15}, {'S', 18}, {'Z', 25}, {' ', KEY_BLANK}, {'A', 0}};
    const auto seen = [] {
        return std::vector<int32_t>{game.match.initials[0][0], game.match.initials[0][1],
                                    game.match.initials[0][2], game.shell.initialsCursor,
                                    static_cast<int32_t>(playRecorder().tones.size())};
    };
    // Runs each prefix of the steps from a fresh start, so a failure names the first key that
    // differs. Four keys or more also cover the wrap: Z, the fourth, overwrites M in slot 0.
    for (size_t n = 1; n <= std::size(steps); ++n) {
        RecordingPlatform platform;
        onInitialsPage(1);
        game.shell.menuOpen = true;
        for (size_t i = 0; i < n; ++i) {
            tapKey(steps[i].key);
        }
        const std::vector<int32_t> tapped = seen();
        onInitialsPage(1);
        // The click count is part of what is compared, so the clicks of the tapped run must go
        // before typing begins.
        playRecorder().tones.clear();
        // Needed because the taps moved the cursor: after one key it would stand on 1 and the
        // typed letter would miss slot 0.
        game.shell.initialsCursor = 0;
        for (size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(initialsTyping());
            onTypedKey(steps[i].typed);
        }
        EXPECT_EQ(seen(), tapped) << n << " keys";
    }
}

TEST(Initials, BackspaceStepsBackAndBlanksFromTheFirstSlotToTheLast) {
    RecordingPlatform platform;
    onInitialsPage(1);
    game.shell.menuOpen = true;
    // Backspace moves first and blanks the slot it arrives at, so slot 1, where the cursor stood,
    // keeps its letter. From slot 0 it wraps to 2.
    game.shell.initialsCursor = 1;
    onTypedKey('\b');
    EXPECT_EQ(game.shell.initialsCursor, 0);
    EXPECT_EQ(game.match.initials[0][0], -1);
    EXPECT_EQ(game.match.initials[0][1], 1);
    onTypedKey('\b');
    EXPECT_EQ(game.shell.initialsCursor, 2);
    EXPECT_EQ(game.match.initials[0][2], -1);
    EXPECT_EQ(game.match.initials[0][1], 1);
    EXPECT_EQ(playRecorder().tones, (std::vector<int32_t>{CLICK_TONE, CLICK_TONE}));
}

TEST(Initials, EnterPressesOkThere) {
    RecordingPlatform platform;
    onInitialsPage(3);
    game.shell.menuOpen = true;
    onEnterKey();
    EXPECT_EQ(game.shell.initialsPlayer, 1); // the second player's turn
    onEnterKey();
    EXPECT_EQ(game.match.matchOver, 0); // the game started
    EXPECT_EQ(game.shell.menuPage, PAGE_MAIN);
    EXPECT_FALSE(initialsTyping());
}

// Only the initials page, with nothing over it, takes the typing.
TEST(Initials, ElsewhereTypedKeysDoNothing) {
    const std::function<void()> elsewhere[] = {
        [] { game.shell.menuPage = PAGE_MAIN; },  [] { game.shell.menuOpen = false; },
        [] { game.shell.scoreCardShown = true; }, [] { game.shell.helpMode = true; },
        [] { game.shell.highScoreShown = true; }, [] { game.shell.dialogShowing = true; },
    };
    for (const auto& make : elsewhere) {
        RecordingPlatform platform;
        onInitialsPage(1);
        game.shell.menuOpen = true;
        // Must come last: the lines before it set menuPage and menuOpen, and would undo the first
        // two cases.
        make();
        EXPECT_FALSE(initialsTyping());
        onTypedKey('Q');
        onTypedKey('\b');
        EXPECT_EQ(game.match.initials[0][0], 1);
        EXPECT_EQ(game.shell.initialsCursor, 0);
        EXPECT_TRUE(playRecorder().tones.empty());
    }
}

TEST(Initials, PageFiveDrawsPromptCursorAndLettersAtFixedPoints) {
    // Two panel positions separate what moves from what stays: the keyboard and both buttons
    // follow panelX, while the prompt, cursor and letters keep their screen points.
    for (const int32_t panelX : {PANEL_OPEN_X, 95}) {
        RecordingPlatform platform;
        StandInPictures pictures;
        game.shell.menuPage = PAGE_INITIALS;
        game.shell.panelX = panelX;
        game.shell.initialsPlayer = 1;
        game.shell.initialsCursor = 1;
        game.match.initials[1][0] = 25; // Z
        game.match.initials[1][1] = -1; // blank: no letter
        // Lies past Z (25), so the drawing has to check the upper end of the letter range as well
        // as the blank's -1.
        game.match.initials[1][2] = 40; // no letter at all: nothing drawn
        drawMenuPanel();
        EXPECT_EQ(StandInPictures::at(panelX + 4, 89), 649); // the keyboard moves with the panel
        EXPECT_EQ(StandInPictures::at(9, 98), 678);          // player two's prompt
        EXPECT_EQ(StandInPictures::at(116, 125), 676);       // the cursor on slot 1
        EXPECT_EQ(StandInPictures::at(104, 125), 0);
        EXPECT_EQ(StandInPictures::at(105, 126), 675);
        EXPECT_EQ(StandInPictures::at(117, 126), 0);
        EXPECT_EQ(StandInPictures::at(128, 126), 0);
        EXPECT_EQ(StandInPictures::at(panelX + 9, 147), 551);
        EXPECT_EQ(StandInPictures::at(panelX + 58, 146), 552);
    }
}

} // namespace
