// The game-data area: every record of the match, the settings, the high-score
// table, the ball, the pen stroke, the simulation flags, the flying pins, the
// lane hit table, the shell's state and the lane view's state.
//
// MatchRecord, ScoreSheet, Settings, HighScoreEntry and HighScoreTable are also
// the saved files, byte for byte (little-endian, fixed offsets and padding), so
// their layouts are checked at compile time below.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the saved files are the records' bytes, little-endian");

// Mark values of a score sheet.
constexpr int32_t MARK_STRIKE = 10;      // ten pins with one ball: "X"
constexpr int32_t MARK_SPARE = 11;       // "/"
constexpr int32_t MARK_NONE = 12;        // a later ball that hit nothing: "-"
constexpr int32_t MARK_STRIKE_SLOT = 99; // strike marker in a frame's first slot, never drawn
constexpr int32_t TOTAL_UNKNOWN = 999;   // a running total that still waits for bonus balls

constexpr int32_t MATCH_MAGIC = 306;
constexpr int32_t SETTINGS_MAGIC = 305;
constexpr int32_t HIGH_SCORE_MAGIC = 311;

constexpr int PIN_COUNT = 10;
constexpr int HIT_TABLE_ROWS = 152;
constexpr int STROKE_POINTS = 200;
constexpr int TRAIL_SLOTS = 20;

struct ScoreSheet {
    int32_t ballInFrame;   // 1, 2, or 3 between a frame's end and the continue tap
    int32_t frame;         // 1..10; 11 for the extra ball and for a finished player
    int32_t marks[30];     // slot 2(f-1)+(b-1) holds ball b of frame f; 22..29 stay 0
    int32_t framePins[20]; // pins knocked down per frame; index 10 is the extra ball
    int32_t totals[20];    // running totals, 999 while not yet known
    int32_t marksShown;    // mark slots the score displays draw
    int32_t framesShown;   // frame totals the score displays draw
    uint8_t finished;
    uint8_t padding[3];
};

struct MatchRecord {
    uint8_t matchOver; // 1 while no match is in progress
    uint8_t gameReady; // set by start-up once the saved files are loaded
    uint8_t padding0[2];
    int32_t currentPlayer; // 0 or 1
    int32_t playerCount;   // 1 or 2
    uint8_t vsComputer;    // player 1 is the computer bowler
    uint8_t padding1[3];
    ScoreSheet sheets[2];
    // The pin rack: bytes 616..675.
    int32_t pins[PIN_COUNT]; // 1 standing, 0 down
    int32_t hookStart;       // whole lane units beyond which the hook acts
    // The throw difficulty the match was started at, whose hit table it is
    // played on; 0 in a record written before the match kept it.
    int32_t throwDifficulty;
    // A live match's: this device's seat, 1 or 2, whose game alone enters the
    // high-score table here; 3 a watched one (neither); 0 a local match.
    int32_t liveSeat;
    int32_t reserved[2];
    uint8_t awaitingThrow;
    uint8_t awaitingContinue;
    uint8_t padding2[2];
    int32_t initials[2][3]; // letter 0..25 for A..Z, -1 blank
    int32_t drawerState;    // the lane map drawer's stage, kept across runs
    int32_t magic;
};

struct Settings {
    int32_t reserved[7];
    int32_t volume;
    int32_t animationSpeed;
    int32_t laneOil;
    int32_t opponentDifficulty;
    int32_t throwDifficulty;
    int32_t magic;
};

struct HighScoreEntry {
    ScoreSheet games[2];        // the best game, then the second best
    int32_t gameInitials[2][3]; // -1 blank
};

struct HighScoreTable {
    HighScoreEntry entries[8]; // entry i for throw difficulty i + 1
    int32_t magic;
};

static_assert(sizeof(ScoreSheet) == 300);
static_assert(offsetof(ScoreSheet, frame) == 4);
static_assert(offsetof(ScoreSheet, marks) == 8);
static_assert(offsetof(ScoreSheet, framePins) == 128);
static_assert(offsetof(ScoreSheet, totals) == 208);
static_assert(offsetof(ScoreSheet, marksShown) == 288);
static_assert(offsetof(ScoreSheet, framesShown) == 292);
static_assert(offsetof(ScoreSheet, finished) == 296);

static_assert(sizeof(MatchRecord) == 712);
static_assert(offsetof(MatchRecord, gameReady) == 1);
static_assert(offsetof(MatchRecord, currentPlayer) == 4);
static_assert(offsetof(MatchRecord, playerCount) == 8);
static_assert(offsetof(MatchRecord, vsComputer) == 12);
static_assert(offsetof(MatchRecord, sheets) == 16);
static_assert(offsetof(MatchRecord, pins) == 616);
static_assert(offsetof(MatchRecord, hookStart) == 656);
static_assert(offsetof(MatchRecord, throwDifficulty) == 660);
static_assert(offsetof(MatchRecord, liveSeat) == 664);
static_assert(offsetof(MatchRecord, reserved) == 668);
static_assert(offsetof(MatchRecord, awaitingThrow) == 676);
static_assert(offsetof(MatchRecord, awaitingContinue) == 677);
static_assert(offsetof(MatchRecord, initials) == 680);
static_assert(offsetof(MatchRecord, drawerState) == 704);
static_assert(offsetof(MatchRecord, magic) == 708);

static_assert(sizeof(Settings) == 52);
static_assert(offsetof(Settings, volume) == 28);
static_assert(offsetof(Settings, animationSpeed) == 32);
static_assert(offsetof(Settings, laneOil) == 36);
static_assert(offsetof(Settings, opponentDifficulty) == 40);
static_assert(offsetof(Settings, throwDifficulty) == 44);
static_assert(offsetof(Settings, magic) == 48);

static_assert(sizeof(HighScoreEntry) == 624);
static_assert(offsetof(HighScoreEntry, gameInitials) == 600);
static_assert(sizeof(HighScoreTable) == 4996);
static_assert(offsetof(HighScoreTable, magic) == 4992);

// The ball, in 24.8 fixed point lane units.
struct BallState {
    int32_t distance;     // -24064 at the launch point, 109568 at the pins
    int32_t lateral;      // 0 left edge, 20480 centre, 42240 right edge
    int32_t lateralSpeed; // added to lateral on every roll step
    int32_t hook;         // subtracted from lateralSpeed on every hooked step
    int32_t screenX;      // projected point, logical coordinates
    int32_t screenY;
    int32_t trailLateral[TRAIL_SLOTS];
    int32_t trailDistance[TRAIL_SLOTS];
    int32_t trailCount; // slot of the last trail sample written
};

struct StrokePoint {
    int32_t x;
    int32_t y;
    bool operator==(const StrokePoint&) const = default;
};

struct Stroke {
    StrokePoint points[STROKE_POINTS]; // entry 0 is the sentinel (999, 999)
    int32_t pointCount;                // entries in use, the sentinel included
    int32_t penX, penY;                // last pen position, logical
    int32_t startX, startY;            // where the pen went down (the computer's aim in startX)
    bool strokeClosed;                 // the pen moved down the screen: nothing more is recorded
    bool strokeAccepted;               // the pen-up judged the stroke a throw
    int32_t spin;                      // the computer bowler's aim error
};

struct SimFlags {
    bool ballScored; // a ball ended its roll on this tick: it is saved once the frame is shown
    bool ballRolling;
    bool pinsFlying;
    int32_t scatterTicks;
    bool resetRackAfterScatter;
    bool keepRackForExtraBall;
};

struct FlyingPin {
    bool flying;
    int32_t sprite; // 521..528
    int32_t dx, dy; // logical units per tick; dy grows by 1 every tick
    int32_t x, y;   // logical coordinates of the picture
};

// One row per lateral lane row: cells 0..9 direct hits, 10..19 knock-ons
// (cell 10+i = k: pin i falls when pin k-1 fell earlier in the same pass).
struct LaneHitTable {
    int32_t rows[HIT_TABLE_ROWS][20];
};

struct ShellState {
    bool menuOpen;
    int32_t menuPage;
    int32_t panelX;
    int32_t panelStep;
    bool helpMode;
    int32_t helpPage;
    int32_t chosenGameType;
    int32_t initialsCursor;
    int32_t initialsPlayer;
    bool scoreCardShown;
    bool highScoreShown;
    int32_t highScorePage;
    int32_t tapPending;
    int32_t rejectedStrokes;
    int32_t quickHelpCount;
    int32_t celebrationKind; // 0 none, 1 strike, 2 spare, 3 new high score
    bool celebrationPause;
    bool computerDelayArmed;
    bool computerTurnDue;
    bool closeDownInBox;
    bool closeUpInBox;
    bool dialogShowing;
    bool dialogOkPressed;
    bool aboutOkPressed;
    bool redrawAll;
};

struct LaneViewState {
    bool initialRebuild;
    int32_t drawerState; // 0..3, 4 briefly after a tap
    int32_t drawerMiddleY;
    int32_t drawerBottomY;
    int32_t drawerStep;
    // A live match's word on the lane ("WAITING FOR ABC"), drawn over it in
    // the game's letters; empty for none. The shell sets it and redraws.
    char notice[32];
};

// The balls of each seat's game in progress, for the history of finished
// games; the fourth saved file, beside the match record.
constexpr int GAME_BALLS = 21;

struct LoggedBall {
    int32_t frame;    // 1..10
    int32_t ball;     // 1..3
    int32_t standing; // pins standing before the ball, bit i = pin i
    int32_t down;     // pins it knocked down
    int32_t lateral;  // the stroke as the ball was launched, 24.8
    int32_t lateralSpeed;
    int32_t hook;
    int32_t pointCount; // pen points kept (none for the computer bowler)
    StrokePoint points[STROKE_POINTS - 1];
    // The rest of what decided the ball, so that it can be rolled again.
    StrokePoint penDown;      // where the pen went down
    StrokePoint penUp;        // the point the stroke was judged at
    int32_t strokeDifficulty; // the throw difficulty that judged it; 0: the computer's, or unknown
    int32_t oil;              // the lane oil; 0: unknown (kept before the balls carried it)
    int32_t tableDifficulty;  // the hit table's throw difficulty, 0 for the built-in table
};

struct BallLog {
    uint64_t id; // 0: this game is not followed (not seen from its first ball)
    int32_t ballCount;
    LoggedBall balls[GAME_BALLS];
    // A finished game's end, ISO 8601 in UTC, kept with its balls until the
    // game is in the history; empty while the game goes on.
    char ended[32];
};

struct BallLogs {
    BallLog seats[2];
    LoggedBall launch;    // the stroke of the ball now rolling
    bool finishedGame[2]; // a seat's game finished in this tick, not yet in the history
    // A live match on a world board: each seat's game has the board's id, and
    // a finished one waits, in the saved balls, for the board's time of its
    // last ball before it enters the history.
    bool boardMatch;
    uint64_t boardIds[2]; // 0: not known yet
    bool awaitsBoard[2];  // its end waits for the board's time
};

struct GameData {
    MatchRecord match;
    Settings settings;
    HighScoreTable highScores;
    BallState ball;
    Stroke stroke;
    SimFlags flags;
    FlyingPin flyingPins[PIN_COUNT];
    LaneHitTable hitTable;
    int32_t highScoreIndex;
    ShellState shell;
    LaneViewState laneView;
    uint32_t randomState;
    char programDirectory[4096]; // ends with the path separator
    BallLogs ballLogs;
    // Per saved file (the match, the high-score table, the settings): why it
    // could not be read at start-up, 0 when it was read or was not there. Such
    // a file is never written during the run.
    int32_t unreadableFiles[3];
};

// The one game-data area of the program.
extern GameData game;
