/*
 * Tests the headless game in layers: script text through the parser, the virtual clock by itself,
 * whole games run inside the test process, and the built program started through a shell. A game
 * run in the process goes through the fixture's play(), which writes the script into the test's
 * own folder; the checks then read the trace, the shots, the saved files or the global game state
 * it left behind. Runs in one test share that folder, so a trace must be read before the next run
 * writes its own. Switches that outlive a run, such as the platform binding, have to be put back
 * by the test that changed them.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "data/game_data.h"
#include "headless_fixture.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/sprites.h"
#include "platform/surface.h"
#include "ports/headless/clock.h"
#include "ports/headless/headless.h"
#include "ports/headless/script.h"
#include "ports/headless/shot.h"

namespace {

// The RGB bytes of a 240 x 320 shot, empty when it cannot be read.
std::vector<uint8_t> readShot(const fs::path& path) {
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return {};
    }
    // The format has to be chosen before the size is asked for, since PNG_IMAGE_SIZE is worked out
    // from it: three bytes a pixel make 240 * 320 * 3 = 230400 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // The size is tested first, so pixels are decoded only for a picture of the screen's
    // dimensions, and callers can index the result without checking again.
    const bool good = image.width == 240 && image.height == 320 &&
                      png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
    // Needed for a picture of the wrong size, where the finishing call that would release the
    // reader is skipped.
    png_image_free(&image);
    return good ? rgb : std::vector<uint8_t>{};
}

TEST(HeadlessScript, FaultsNameTheirLine) {
    const struct {
        const char* script;
        const char* line;
    } cases[] = {
        {"tick\njump 3\n", "line 2"},
        {"# fine\n\ntap 10\n", "line 3"},
        {"tap 10 1x\n", "line 1"},
        {"tap 10 20 30\n", "line 1"},
        {"stroke 10 20\n", "line 1"},
        {"stroke 10 20 30\n", "line 1"},
        {"tick -1\n", "line 1"},
        {"tick two\n", "line 1"},
        {"wait\n", "line 1"},
        {"key escape\n", "line 1"},
        {"dialog cancel\n", "line 1"},
        {"shot\n", "line 1"},
        {"save now\n", "line 1"},
        {"tick\nclock 10:00:00.000\n", "line 2"},
        {"clock 25:00:00.000\n", "line 1"},
        {"tap 99999999999 5\n", "line 1"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.script);
        Script s;
        std::string error;
        EXPECT_FALSE(parseScript(in, s, error)) << c.script;
        EXPECT_NE(error.find(c.line), std::string::npos) << c.script << " gave " << error;
    }
}

TEST(HeadlessScript, ReadsCommandsCommentsAndTheClock) {
    std::istringstream in("clock 07:08:09.010\n  # a comment\n\ntap 1 2 # on the lane\r\n"
                          "stroke 1 2 3 4 5 6\ntick\ntick 3\nwait 250\ndialog deactivate\n");
    Script s;
    std::string error;
    ASSERT_TRUE(parseScript(in, s, error)) << error;
    EXPECT_TRUE(s.setsClock);
    // 07:08:09.010 is 25689 whole seconds and 10 ms, so 25689010 ms since midnight.
    EXPECT_EQ(s.clockStart, ((7 * 60 + 8) * 60 + 9) * 1000 + 10);
    // The clock line is itself a command, at index 0, which puts the tap at index 1. This stops
    // the test on a wrong count, as the lines below index up to 6.
    ASSERT_EQ(s.commands.size(), 7u);
    EXPECT_EQ(s.commands[1].kind, CommandKind::Tap);
    EXPECT_EQ(s.commands[1].line, 4);
    // Copies the span into a vector, because spans have no comparison of their own.
    auto numbers = [&](size_t i) {
        const std::span<const int32_t> n = s.numbersOf(s.commands[i]);
        return std::vector<int32_t>(n.begin(), n.end());
    };
    EXPECT_EQ(numbers(1), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(numbers(2), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    // A tick without a number is stored as a tick of 1, so whoever plays the command needs no
    // special case.
    EXPECT_EQ(numbers(3), std::vector<int32_t>{1});
    EXPECT_EQ(numbers(4), std::vector<int32_t>{3});
    EXPECT_EQ(numbers(5), std::vector<int32_t>{250});
    EXPECT_FALSE(s.commands[6].dialogOk);
}

// Compares the whole message, not just the line number. Control bytes and bytes beyond ASCII
// appear as \x and two hex digits, quotes and backslashes get a backslash, and a word is cut after
// 40 characters with the dots outside the quotes. Without this a script could send escape
// sequences to the terminal or flood it with a word of a million letters.
TEST(HeadlessScript, ErrorsShowTheOffendingWordQuotedEscapedAndCut) {
    const struct {
        std::string script;
        std::string error;
    } cases[] = {
        {"tap \x1b[2J 5\n", "line 1: \"\\x1b[2J\" is not a number"},
        {"jump\x07\n", "line 1: unknown command \"jump\\x07\""},
        {"tap 1 \"a\\b\"\n", "line 1: \"\\\"a\\\\b\\\"\" is not a number"},
        {"tap 1 caf\xc3\xa9\n", "line 1: \"caf\\xc3\\xa9\" is not a number"},
        {"tick " + std::string(1 << 20, 'x') + "\n",
         "line 1: \"" + std::string(40, 'x') + "\"... is not a number"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.script);
        Script s;
        std::string error;
        EXPECT_FALSE(parseScript(in, s, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(HeadlessScript, AScriptBeyondSixteenMegabytesIsRefused) {
    // A comment as long as the limit allows still reads; one byte more does not.
    std::string text = "tick 2\n#" + std::string(MAX_SCRIPT_BYTES - 8, '-');
    // Guards the sum above: "tick 2", its newline and the # are 8 bytes, so the dashes fill the
    // text to exactly the limit.
    ASSERT_EQ(text.size(), MAX_SCRIPT_BYTES);
    Script s;
    std::string error;
    std::istringstream whole(text);
    EXPECT_TRUE(parseScript(whole, s, error)) << error;
    EXPECT_EQ(s.commands.size(), 1u);
    // One more newline adds no command and is harmless as script text, so only the length can be
    // what refuses it.
    std::istringstream longer(text + "\n");
    EXPECT_FALSE(parseScript(longer, s, error));
    EXPECT_EQ(error, "the script is longer than 16 MB");
}

// The hour may have one digit, but the milliseconds need all three: 9:30:00.000 is 34200000 ms,
// while 12:00:00.5 is refused.
TEST(HeadlessScript, TimesOfDay) {
    const struct {
        const char* text;
        bool good;
        int32_t ms;
    } cases[] = {
        {"12:00:00.000", true, 43200000},
        {"23:59:59.999", true, 86399999},
        {"00:00:00.001", true, 1},
        {"9:30:00.000", true, 34200000},
        {"24:00:00.000", false, 0},
        {"12:60:00.000", false, 0},
        {"12:00:60.000", false, 0},
        {"12:00:00.5", false, 0},
        {"12:00", false, 0},
        {"noon", false, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no good text gives, so a parser that reports success without setting
        // the time fails the comparison.
        int32_t ms = -1;
        EXPECT_EQ(parseTimeOfDay(c.text, ms), c.good) << c.text;
        if (c.good) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
}

// 2000 is a leap year and 2001 is not, which the two rows for 29 February tell apart: 2000-02-29
// lies 59 days after 2000-01-01, so 10957 + 59 = 11016. A month needs both its digits.
TEST(HeadlessScript, ClockStartTakesAnOptionalDate) {
    const struct {
        const char* text;
        bool good;
        int32_t ms;
        int32_t day; // days since 1970-01-01
    } cases[] = {
        {"12:00:00.000", true, 43200000, 10957}, // 2000-01-01 without a date
        {"1970-01-01T00:00:00.000", true, 0, 0},
        {"2000-02-29T08:30:00.250", true, 30600250, 11016},
        {"2026-12-22T07:05:27.000", true, 25527000, 20809},
        {"2001-02-29T08:30:00.000", false, 0, 0}, // no such day
        {"2026-13-01T08:30:00.000", false, 0, 0},
        {"2026-12-00T08:30:00.000", false, 0, 0},
        {"2026-1-01T08:30:00.000", false, 0, 0},
        {"2026-12-22T25:00:00.000", false, 0, 0},
        {"2026-12-22", false, 0, 0},
    };
    for (const auto& c : cases) {
        int32_t ms = -1;
        int32_t day = -1;
        EXPECT_EQ(parseClockStart(c.text, ms, day), c.good) << c.text;
        if (c.good) {
            EXPECT_EQ(ms, c.ms) << c.text;
            EXPECT_EQ(day, c.day) << c.text;
            // The day counted is the date given, 2000-01-01 without one.
            const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
            // Turns the day number back into a date through the standard calendar, so a wrong day
            // in the table is caught as well as a wrong one from the parser.
            char given[32];
            std::snprintf(given, sizeof given, "%04d-%02u-%02u", static_cast<int>(date.year()),
                          static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
            const std::string text = c.text;
            // The choice between the literal and the substring gives a std::string, so the text is
            // compared here and not the address of a buffer.
            EXPECT_EQ(given,
                      text.find('T') == std::string::npos ? "2000-01-01" : text.substr(0, 10))
                << c.text;
        }
    }
}

// takeExpiry moves the clock on to the next expiry if that is no later than its second argument,
// and otherwise returns false. blockFor moves the time without handling expiries: however many
// pass, a single one is left waiting, and the due times after it keep their places.
TEST(HeadlessClock, BlockingWorkQueuesOneExpiryAndTheScheduleGoesOn) {
    VirtualClock c{};
    restartTimer(c, 50);
    ASSERT_TRUE(takeExpiry(c, INT64_MAX));
    EXPECT_EQ(c.now, 50);

    blockFor(c, 180); // tones from 50 to 230: 100, 150 and 200 pass, one waits
    EXPECT_EQ(c.now, 230);
    ASSERT_TRUE(takeExpiry(c, INT64_MAX));
    EXPECT_EQ(c.now, 230) << "the waiting expiry is handled at once";
    ASSERT_TRUE(takeExpiry(c, INT64_MAX));
    EXPECT_EQ(c.now, 250) << "then the schedule as it was";

    // From 250 this ends at 300, just when the timer is due; an expiry on the last millisecond of
    // the block counts as passed.
    blockFor(c, 50); // lands exactly on 300
    EXPECT_TRUE(c.waiting);
    // The time is already 300, so with a limit of 299 even a waiting expiry has to stay where it
    // is.
    EXPECT_FALSE(takeExpiry(c, 299)) << "a wait that ended before 300 leaves it waiting";
    ASSERT_TRUE(takeExpiry(c, 300));
    EXPECT_EQ(c.now, 300);
    ASSERT_TRUE(takeExpiry(c, 350));
    EXPECT_EQ(c.now, 350);
    EXPECT_FALSE(takeExpiry(c, 399));

    // Due at 350 + 1500 = 1850. The block ends at 650, well before that, so nothing waits and the
    // pause keeps its full length.
    restartTimer(c, 1500); // a pause started at 350
    blockFor(c, 300);
    EXPECT_FALSE(c.waiting);
    ASSERT_TRUE(takeExpiry(c, INT64_MAX));
    EXPECT_EQ(c.now, 1850);

    // A clock that was only zeroed has no timer running, so time passes without leaving anything
    // to take.
    VirtualClock stopped{};
    blockFor(stopped, 100);
    EXPECT_FALSE(takeExpiry(stopped, INT64_MAX)) << "no timer, no expiry";
}

// With a 100 ms tone and a period of 50, the tone runs from 50 to 150 and leaves an expiry
// waiting. The restart at 150 must throw it away, so the next expiry comes at 200; were it kept,
// the tick would come at 150, with no pause at all.
TEST(HeadlessClock, ARestartDropsAWaitingExpiry) {
    const struct {
        int32_t blockBefore; // ms of a tone in the tick, before the restart
        int32_t period;      // the restarted timer's period
    } cases[] = {{0, 1500}, {100, 1500}, {100, 2000}, {0, 50}, {100, 50}, {300, 1500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.blockBefore) + " ms, then period " +
                     std::to_string(c.period));
        VirtualClock clock{};
        restartTimer(clock, 50);
        ASSERT_TRUE(takeExpiry(clock, INT64_MAX)); // the tick at 50
        blockFor(clock, c.blockBefore);
        // Read after the block, because the new period counts from the end of the tone and not
        // from the tick that played it.
        const int64_t restartedAt = clock.now;
        restartTimer(clock, c.period);
        ASSERT_TRUE(takeExpiry(clock, INT64_MAX));
        EXPECT_EQ(clock.now, restartedAt + c.period);
    }
}

// Works out the expected frame times from the period found in the trace, so the test holds
// whatever normal period start-up chooses.
TEST_F(HeadlessRun, TimerFollowsItsFixedSchedule) {
    ASSERT_EQ(play("tick 2\nwait 100\ntick\n"), 0);
    const std::vector<TraceLine> t = trace();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].ms, 0);
    EXPECT_EQ(t[0].event, "timer 40");
    const int64_t p = startPeriod();
    // Also keeps the loop below from running forever, as it steps by this period.
    ASSERT_GT(p, 0);
    // tick 2 reaches p and 2p; wait 100 handles every expiry up to 2p + 100;
    // the next tick is the first one after that.
    std::vector<int64_t> expected = {p, 2 * p};
    // With a period of 40, say, the two ticks fall at 40 and 80, the wait reaches 180 and handles
    // 120 and 160, and the last tick falls at 200.
    for (int64_t due = 3 * p; due <= 2 * p + 100; due += p) {
        expected.push_back(due);
    }
    expected.push_back(expected.back() + p);
    std::vector<int64_t> frames;
    for (const TraceLine& l : t) {
        if (l.event.rfind("frame ", 0) == 0) {
            frames.push_back(l.ms);
        }
    }
    EXPECT_EQ(frames, expected);
}

TEST_F(HeadlessRun, InputEventsAreTracedAsTheyReachTheGame) {
    // A tap becomes a down and an up at one point. A stroke goes down at its first point and moves
    // to each later one, and the pen rises where the last move ended, so 125 200 appears twice.
    // The deactivate at the end brings the close with it.
    ASSERT_EQ(play("tap 100 200\nstroke 120 300 121 250 125 200\ndown 5 6\nmove 7 8\nup 9 10\n"
                   "wait 1\ndeactivate\n"),
              0);
    std::vector<std::string> input;
    for (const TraceLine& l : trace()) {
        const std::string name = l.event.substr(0, l.event.find(' '));
        // Compares the whole first word, so timer and frame events drop out and only what the
        // script sent, and the close, is left.
        if (name == "down" || name == "move" || name == "up" || name == "deactivate" ||
            name == "close") {
            input.push_back(l.event);
        }
    }
    EXPECT_EQ(input,
              (std::vector<std::string>{"down 100 200", "up 100 200", "down 120 300",
                                        "move 121 250", "move 125 200", "up 125 200", "down 5 6",
                                        "move 7 8", "up 9 10", "deactivate", "close"}));
}

// On the initials page a script types as the window's keyboard does, and Enter
// presses Ok there instead of ending the game; the trace names every key.
TEST_F(HeadlessRun, KeysTypeTheInitialsAndEnterStartsTheGame) {
    // The two taps lead to the initials page, with ticks between them that let the game act on
    // each. After Enter, more ticks run before the last two keys, so those meet the game and not
    // the page.
    ASSERT_EQ(play("tick 2\ntap 190 167\ntick 2\ntap 180 163\ntick 2\n"
                   "key t\nkey o\nkey m\nkey backspace\nkey p\nkey enter\ntick 2\n"
                   "key s\nkey space\n"),
              0);
    // The run took place in this process, so the game's state can still be read. Letters are
    // stored counting from A as 0, and the backspace makes P take the third place from M.
    EXPECT_EQ(game.match.initials[0][0], 19); // T
    EXPECT_EQ(game.match.initials[0][1], 14); // O
    EXPECT_EQ(game.match.initials[0][2], 15); // P, where M was
    EXPECT_EQ(game.match.matchOver, 0);       // the game started
    std::vector<std::string> keys;
    for (const TraceLine& l : trace()) {
        if (l.event.rfind("key ", 0) == 0 || l.event == "close") {
            keys.push_back(l.event);
        }
    }
    // Typed away from the page, s and space only reach the trace.
    EXPECT_EQ(keys, (std::vector<std::string>{"key t", "key o", "key m", "key backspace", "key p",
                                              "key enter", "key s", "key space", "close"}));
}

// Here Enter is pressed away from the initials page, where it ends the game. Each closer is
// followed by a tap and five ticks that must leave no mark: no down event, and one frame only,
// from the tick before it.
TEST_F(HeadlessRun, EveryWayOfClosingIsTracedOnceAndSkipsTheRest) {
    const char* closers[] = {"key enter", "key ctrl+q", "deactivate", "quit"};
    for (const char* closer : closers) {
        ASSERT_EQ(play(std::string("tick\n") + closer + "\ntap 10 10\ntick 5\n"), 0) << closer;
        const std::vector<TraceLine> t = trace();
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.back().event, "close") << closer;
        EXPECT_EQ(events("close").size(), 1u) << closer;
        EXPECT_TRUE(events("down").empty()) << closer;
        EXPECT_EQ(events("frame").size(), 1u) << closer;
    }
    // The end of the script closes too.
    ASSERT_EQ(play("tick 3\n"), 0);
    EXPECT_EQ(trace().back().event, "close");
    EXPECT_EQ(events("close").size(), 1u);
}

// The frame's CRC is that of the picture the shot shows (packed: row by row).
TEST_F(HeadlessRun, FrameCrcAndShotShowTheSamePicture) {
    ASSERT_EQ(play("tick 2\nshot " + file("a.png").string() + "\n"), 0);
    const std::vector<std::string> frames = events("frame");
    ASSERT_FALSE(frames.empty());
    // The checksum is the last word of a frame event, written as eight hex digits.
    const std::string crc = frames.back().substr(frames.back().rfind(' ') + 1);
    EXPECT_EQ(crc.size(), 8u);

    const std::vector<uint8_t> rgb = readShot(file("a.png"));
    ASSERT_FALSE(rgb.empty());
    std::vector<uint16_t> pixels(240 * 320);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Packs the shot's 8-bit colours back into the frame's 16 bits by keeping the top 5, 6 and
        // 5 bits: white, 255 255 255, becomes 31, 63 and 31, which is 0xFFFF. The bits the shot
        // added in widening are dropped, so the result can match the frame exactly.
        pixels[i] = static_cast<uint16_t>((rgb[3 * i] >> 3) << 11 | (rgb[3 * i + 1] >> 2) << 5 |
                                          (rgb[3 * i + 2] >> 3));
    }
    char text[16];
    // Runs zlib's own CRC over the 153600 bytes of pixels, in lower case with leading zeros, as
    // the trace has it.
    std::snprintf(text, sizeof text, "%08lx",
                  crc32(0, reinterpret_cast<const Bytef*>(pixels.data()), 240 * 320 * 2));
    EXPECT_EQ(crc, text);
}

namespace {
// A step right goes back 640 bytes and a step down goes on by 2, so each column of the picture is
// stored as a run of 320 two-byte pixels, the rightmost column first.
DisplayProperties rotatedProperties() {
    return {240, 320, -640, 2, 16, kfDirect565};
}
} // namespace

TEST_F(HeadlessRun, ShotReadsARotatedFrameBufferThroughItsPitches) {
    // Copies the current binding and swaps only the display's layout. The binding is selected by
    // address and this copy is local, so it must be deselected before the test returns.
    PlatformBinding rotated = *currentPlatformBinding();
    rotated.displayProperties = rotatedProperties;
    selectPlatformBinding(&rotated);
    Surface s{};
    constructSurface(s);
    ASSERT_TRUE(allocateBuffer(s));
    // Paints every pixel black first, so that a pixel next to a mark has a known colour to be
    // checked against.
    for (uint32_t y = 0; y < 320; ++y) {
        for (uint32_t x = 0; x < 240; ++x) {
            plot(s, x, y, 0);
        }
    }
    // Each corner gets a colour of its own, so a picture that is mirrored or turned puts a wrong
    // colour in at least one of them.
    plot(s, 0, 0, 0xFFFF);   // white
    plot(s, 239, 0, 0xF800); // red
    plot(s, 0, 319, 0x07E0); // green
    plot(s, 239, 319, 0x001F);
    plot(s, 10, 20, 0x8410);
    // Only stores the result. The surface is destroyed and the binding reset before it is
    // asserted, as a failed assertion would leave the test at once.
    const bool written = writeShot(file("r.png").string(), s.origin, s.properties);
    destroySurface(s);
    selectPlatformBinding(nullptr);
    ASSERT_TRUE(written);

    const std::vector<uint8_t> rgb = readShot(file("r.png"));
    ASSERT_FALSE(rgb.empty());
    auto at = [&](int x, int y) {
        const size_t i = static_cast<size_t>(y * 240 + x) * 3;
        return std::vector<int>{rgb[i], rgb[i + 1], rgb[i + 2]};
    };
    EXPECT_EQ(at(0, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(at(239, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(0, 319), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(at(239, 319), (std::vector<int>{0, 0, 255}));
    // 0x8410 holds 16, 32 and 16. Widening repeats the top bits at the bottom: 16 becomes 128 + 4
    // = 132 and 32 becomes 128 + 2 = 130.
    EXPECT_EQ(at(10, 20), (std::vector<int>{132, 130, 132}));
    EXPECT_EQ(at(11, 20), (std::vector<int>{0, 0, 0}));
}

// The game draws through the frame buffer's pitches, so a display stored
// turned by a quarter shows the same pictures as the packed one.
TEST_F(HeadlessRun, RotatedDisplayShowsThePackedPictures) {
    // Without the lane picture nothing paints the whole work buffer, and its
    // unpainted contents are whatever the allocation held.
    LoadedBitmap* lane = loadBitmap(FIRST_SPRITE);
    if (lane == nullptr) {
        GTEST_SKIP() << "the bitmaps are not built into the program yet";
    }
    deleteBitmap(lane);
    std::string script = "tick 4\nshot {}0.png\ntap 200 40\ntick 12\nshot {}1.png\n"
                         "stroke 120 300 121 280 122 250 124 220 127 190\ntick 30\n"
                         "shot {}2.png\n";
    auto forLayout = [&](const std::string& name) {
        std::string s = script;
        // Puts the layout's full path in place of each {}, so the first shot of the packed run
        // goes to packed0.png. The search begins again at the front, so the path itself must not
        // contain {}.
        for (size_t at = s.find("{}"); at != std::string::npos; at = s.find("{}")) {
            s.replace(at, 2, file(name).string());
        }
        return s;
    };
    ASSERT_EQ(play(forLayout("packed")), 0);
    // Taken now, since the second run writes over the trace.
    const std::vector<std::string> packedEvents = events("down");
    // The first run left its saved files in the folder. They are removed so that the second starts
    // from the same state and differs only in its display.
    fs::remove(file("zdsave0.dat"));
    fs::remove(file("zdhs0.dat"));
    fs::remove(file("zdprefs0.dat"));
    ASSERT_EQ(play(forLayout("rotated"), {"--display", "rotated"}), 0);
    EXPECT_EQ(events("down"), packedEvents);
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i) + ".png";
        const std::vector<uint8_t> packed = readShot(file("packed" + n));
        ASSERT_FALSE(packed.empty()) << n;
        // Compares inside EXPECT_TRUE, so a mismatch names the shot instead of printing two lists
        // of 230400 bytes.
        EXPECT_TRUE(packed == readShot(file("rotated" + n))) << "shot " << n;
    }
}

// A tick copies back from the lane's cache only what was drawn on the work
// buffer since the last copy. Whole games played that way trace every frame
// (its checksum) and event as the same games played with the whole frame
// copied on every tick: a pixel the tracking missed (the ball's last place, a
// scattered pin, the panel as it slides, a banner, a help page) would differ.
TEST_F(HeadlessRun, FramesOfTheNarrowedRestoreAreThoseOfTheWholeCopy) {
    struct Case {
        const char* script;
        const char* display;
    };
    for (const Case c : {Case{"one_player.txt", "packed"}, Case{"screens.txt", "packed"},
                         Case{"varied_strokes.txt", "rotated"}}) {
        SCOPED_TRACE(c.script);
        // The shots only read the frame; they are left out of the copy.
        std::ifstream in(fs::path(ZANDREL_SOURCE_DIR) / "tests" / "scripts" / c.script);
        std::string script, line;
        while (std::getline(in, line)) {
            if (line.rfind("shot ", 0) != 0) {
                script += line + "\n";
            }
        }
        // A script that could not be opened also reads as empty, and two empty runs would agree
        // without testing anything.
        ASSERT_FALSE(script.empty());
        std::string traces[2];
        for (const bool whole : {false, true}) {
            // Each way of copying has a data folder of its own, kept over the three scripts. Saves
            // carried from one script to the next therefore come from the same way of copying, and
            // neither run starts from the other's files.
            const fs::path data = file(whole ? "whole" : "narrowed");
            fs::create_directories(data);
            restoreWholeFrames(whole);
            const int status = play(script, {"--data-dir", data.string(), "--display", c.display});
            // The switch is global and outlives the run, so it is put back before the assertion
            // that could end the test.
            restoreWholeFrames(false);
            ASSERT_EQ(status, 0);
            traces[whole ? 1 : 0] = readAll(file("trace.txt"));
        }
        // Makes sure that real games were played, since two traces of hardly any frames could
        // agree by chance.
        EXPECT_GT(events("frame").size(), 100u);
        EXPECT_TRUE(traces[0] == traces[1]) << "the traces differ";
    }
}

// Start-up seeds the random source from the clock at virtual time 0.
TEST_F(HeadlessRun, ClockFromTheOptionOrTheScriptSeedsTheGame) {
    auto seedAfter = [&](const std::string& script, std::vector<std::string> extra) {
        // Without this the preferences saved by one run would be loaded by the next, and the clock
        // would not be the only thing that differs between them.
        fs::remove(file("zdprefs0.dat"));
        EXPECT_EQ(play(script, extra), 0);
        return game.randomState;
    };
    const uint32_t byOption = seedAfter("tick\n", {"--clock", "01:02:03.004"});
    EXPECT_EQ(seedAfter("clock 01:02:03.004\ntick\n", {}), byOption);
    EXPECT_EQ(seedAfter("clock 01:02:03.004\ntick\n", {"--clock", "05:00:00.000"}), byOption)
        << "the script's clock wins";
    // A single millisecond is enough to change the seed, and the default start time gives another
    // one too, so the option cannot have been ignored.
    EXPECT_NE(seedAfter("tick\n", {"--clock", "01:02:03.005"}), byOption);
    EXPECT_NE(seedAfter("tick\n", {}), byOption);
}

TEST_F(HeadlessRun, OptionErrorsShowTheWordQuotedAndEscaped) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(play("", {"--clock", "\x1b]0;owned\x07"}), 2);
    EXPECT_EQ(play("", {"--display", std::string(100, 'r')}), 2);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("not \"\\x1b]0;owned\\x07\""), std::string::npos) << told;
    EXPECT_NE(told.find("not \"" + std::string(40, 'r') + "\"... (try --help)\n"),
              std::string::npos)
        << told;
    // No raw escape byte may reach the terminal, whatever the option's value held.
    EXPECT_EQ(told.find('\x1b'), std::string::npos);
}

TEST_F(HeadlessRun, OptionsAndHelp) {
    EXPECT_EQ(play("", {"--frobnicate"}), 2);
    // play() puts extra arguments last, so here --clock has no value after it and must be refused
    // without reading past the end.
    EXPECT_EQ(play("", {"--clock"}), 2);
    EXPECT_EQ(play("", {"--clock", "noon"}), 2);
    EXPECT_EQ(play("", {"--display", "sideways"}), 2);
    ::testing::internal::CaptureStdout();
    // Asking for help is no error: it ends with status 0 and writes to standard output, where the
    // faults above end with 2.
    EXPECT_EQ(play("", {"--help"}), 0);
    const std::string usage = ::testing::internal::GetCapturedStdout();
    for (const char* option : {"--script", "--trace", "--data-dir", "--clock", "--display"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

TEST_F(HeadlessRun, MissingScriptFileStopsTheRun) {
    // Built by hand because play() would write the script file first, and here it must be missing.
    std::vector<std::string> args = {"zandrel",  "--headless",
                                     "--script", file("none.txt").string(),
                                     "--trace",  file("trace.txt").string()};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    EXPECT_EQ(runHeadless(static_cast<int>(argv.size()), argv.data()), 2);
    // The script is read before the trace is opened, so a run that cannot start leaves no empty
    // trace behind.
    EXPECT_FALSE(fs::exists(file("trace.txt")));
}

// Runs a command through the shell, so the arguments may carry redirections and here-documents.
// With program false the text is the whole command, for when something must stand before the
// program's name. Gives the exit status, or -1 when the command did not exit normally.
int runProgram(const std::string& arguments, bool program = true) {
    const std::string command =
        program ? std::string(ZANDREL_PROGRAM) + " " + arguments : arguments;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(HeadlessRun, MalformedScriptLeavesTheSavedFilesAlone) {
    const std::string saved(712, '\x5a');
    std::ofstream(file("zdsave0.dat"), std::ios::binary) << saved;
    std::ofstream(file("bad.txt")) << "tick 3\ntap 10 10\nwait soon\nquit\n";
    const int status = runProgram("--headless --script " + file("bad.txt").string() + " --trace " +
                                  file("trace.txt").string() + " --data-dir " + dir.string() +
                                  " 2>" + file("err.txt").string());
    EXPECT_EQ(status, 2);
    EXPECT_NE(readAll(file("err.txt")).find("line 3"), std::string::npos);
    EXPECT_EQ(readAll(file("zdsave0.dat")), saved);
    EXPECT_FALSE(fs::exists(file("zdhs0.dat")));
    EXPECT_FALSE(fs::exists(file("zdprefs0.dat")));
    EXPECT_FALSE(fs::exists(file("trace.txt")));
}

TEST_F(HeadlessRun, ProgramRunsAScriptFromStandardInput) {
    // Without --script the commands come from standard input. The quotes around EOF keep the shell
    // from expanding anything in them.
    const int status = runProgram("--headless --trace " + file("trace.txt").string() +
                                  " --data-dir " + dir.string() + " <<'EOF'\ntick 2\nquit\nEOF");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(events("frame").size(), 2u);
    EXPECT_EQ(trace().back().event, "close");
}

TEST_F(HeadlessRun, AFailedSaveIsToldAndTheRunStillEndsWithStatusOne) {
    fs::create_directory(file("zdsave0.dat")); // nothing can take the match file's name
    std::ofstream(file("play.txt")) << "tick 2\nsave\ntick 2\nquit\n";
    const int status = runProgram("--headless --script " + file("play.txt").string() + " --trace " +
                                  file("trace.txt").string() + " --data-dir " + dir.string() +
                                  " 2>" + file("err.txt").string());
    EXPECT_EQ(status, 1);
    const std::string told =
        "zandrel: could not save zdsave0.dat in " + dir.string() + ": Not a regular file\n";
    // Read at start-up as a file that is there but cannot be read, then its
    // saves told: at start-up (no match could be loaded), on save and at the end.
    const std::string unread = "zandrel: could not read zdsave0.dat in " + dir.string() +
                               ": Not a regular file; playing on its defaults, and it is not "
                               "saved over in this run\n";
    EXPECT_EQ(readAll(file("err.txt")), unread + told + told + told);
    // Two ticks on each side of the save: all four frames show that a failed save does not cut the
    // game short.
    EXPECT_EQ(events("frame").size(), 4u);
    EXPECT_EQ(trace().back().event, "close");
    // One file that cannot be written must not keep the others from being saved.
    EXPECT_TRUE(fs::exists(file("zdprefs0.dat")));
}

TEST_F(HeadlessRun, AMissingDataFolderIsMadeNestedFoldersToo) {
    const fs::path nested = dir / "a" / "b" / "c";
    // The fixture has already passed its own folder as --data-dir; the one given later wins, as
    // the files found below show.
    EXPECT_EQ(play("tick\n", {"--data-dir", nested.string()}), 0);
    for (const char* name : {"zdsave0.dat", "zdhs0.dat", "zdprefs0.dat"}) {
        EXPECT_TRUE(fs::is_regular_file(nested / name)) << name;
    }
}

TEST_F(HeadlessRun, AFolderAnotherGameHoldsIsLeftAlone) {
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    // The child must not return into the test framework, or the rest of the suite would run twice;
    // it stays here until it is killed.
    if (holder == 0) {
        lockDataFolder((dir.string() + "/").c_str(), nullptr);
        pause(); // holds the folder until the test ends it
        _exit(0);
    }
    while (!fs::exists(file(".zdlock"))) {
        usleep(1000);
    }
    usleep(50000); // the lock follows the file's creation at once
    testing::internal::CaptureStderr();
    const int status = play("tick\nsave\n");
    const std::string told = testing::internal::GetCapturedStderr();
    // Ends and reaps the child before the checks, so that it does not outlive a test that fails.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    // Status 1 tells of a run that could not keep its files, while 2 is for bad options and
    // scripts.
    EXPECT_EQ(status, 1);
    EXPECT_NE(told.find("another game is using the data folder " + dir.string()), std::string::npos)
        << told;
    EXPECT_FALSE(fs::exists(file("zdsave0.dat")));
    EXPECT_FALSE(fs::exists(file("zdprefs0.dat")));
    EXPECT_FALSE(fs::exists(file("trace.txt")));
}

// A lock that cannot be taken for any other reason than another game holding
// it (here a folder in its place) keeps the run from saving at all: two runs
// would mix their saves. Nothing is played.
TEST_F(HeadlessRun, WithoutItsLockTheRunPlaysNothingAndSavesNothing) {
    const struct {
        const char* what;
        void (*make)(const fs::path& lock);
        const char* reason;
    } cases[] = {
        {"a folder", [](const fs::path& lock) { fs::create_directory(lock); }, "Is a directory"},
        // A link is never followed, not even to make the lock outside the folder.
        {"a link to nothing",
         [](const fs::path& lock) { fs::create_symlink(lock.string() + ".elsewhere", lock); },
         "Not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.make(file(".zdlock"));
        testing::internal::CaptureStderr();
        const int status = play("tick\nsave\n");
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(told, "zandrel: cannot lock the data folder " + dir.string() + " (.zdlock: " +
                            c.reason + "), so nothing is played and nothing saved\n");
        // The link points to a name in this same folder, so following it would have made a third
        // entry.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2)
            << "only the script and the lock's name";
    }
}

TEST_F(HeadlessRun, AFifoInASavedFilesPlaceNeitherBlocksNorIsReplaced) {
    // Opening a fifo to read normally blocks until someone writes to it, so start-up could hang
    // here. The timeout turns that into a failure, and it has to stand before the program's name,
    // hence the false below.
    ASSERT_EQ(mkfifo(file("zdsave0.dat").c_str(), 0600), 0);
    const int status =
        runProgram("timeout 20 " + std::string(ZANDREL_PROGRAM) + " --headless --data-dir " +
                       dir.string() + " 2>" + file("err.txt").string() + " <<'EOF'\ntick\nEOF",
                   false);
    EXPECT_EQ(status, 1); // 124 when start-up hangs
    EXPECT_NE(readAll(file("err.txt")).find("could not save zdsave0.dat"), std::string::npos);
    EXPECT_TRUE(fs::is_fifo(file("zdsave0.dat")));
    // The preferences are still written in full beside the file that could not be saved.
    EXPECT_EQ(fs::file_size(file("zdprefs0.dat")), 52u);
}

TEST_F(HeadlessRun, AnOverlongScriptStopsTheRunBeforeAnythingIsTouched) {
    {
        // The inner block closes the stream, so all of the script is on disk before the program
        // reads it.
        std::ofstream big(file("big.txt"));
        // Builds 65536 lines at once, 7 bytes each, so the loop below needs few writes. All are
        // valid commands, which leaves the length as the only fault.
        const std::string ticks = [] {
            std::string t;
            for (int i = 0; i < 1 << 16; ++i) {
                t += "tick 0\n";
            }
            return t;
        }();
        while (static_cast<size_t>(big.tellp()) <= MAX_SCRIPT_BYTES) {
            big << ticks;
        }
    }
    const fs::path data = dir / "data";
    const int status = runProgram("--headless --script " + file("big.txt").string() + " --trace " +
                                  file("trace.txt").string() + " --data-dir " + data.string() +
                                  " 2>" + file("err.txt").string());
    EXPECT_EQ(status, 2);
    EXPECT_NE(readAll(file("err.txt")).find("longer than 16 MB"), std::string::npos);
    // The data folder did not exist before, and a refused script must not even have it made.
    EXPECT_FALSE(fs::exists(data));
    EXPECT_FALSE(fs::exists(file("trace.txt")));
}

TEST_F(HeadlessRun, PenPointsOutsideThePictureReachTheGameAtItsEdge) {
    // Coordinates are held to 0..239 and 0..319 before they are traced, so 2147483647 250 becomes
    // 239 250 and -5 320 becomes 0 319. The extremes of 32 bits must still parse, because being
    // outside the picture is no fault in a script.
    ASSERT_EQ(play("down 120 -2147483648\nup 120 2147483647\n"
                   "stroke 120 300 2147483647 250 -5 320 -2147483648 -1\n"),
              0);
    const std::vector<std::string> expected = {
        "down 120 0", "up 120 319", "down 120 300", "move 239 250",
        "move 0 319", "move 0 0",   "up 0 0",
    };
    std::vector<std::string> pen;
    for (const TraceLine& l : trace()) {
        if (l.event.rfind("down ", 0) == 0 || l.event.rfind("move ", 0) == 0 ||
            l.event.rfind("up ", 0) == 0) {
            pen.push_back(l.event);
        }
    }
    EXPECT_EQ(pen, expected);
}

} // namespace
