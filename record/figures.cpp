/*
 * Turns recorded bowling games into statistics and writes them as JSON. One pass over a game's
 * balls sorts each ball into a strike chance or a spare chance and derives strikes, spares,
 * leaves, open frames and the pins lost to missed single-pin spares. Tallies add up those per-game
 * results for a choice of games, and a tally's finishing step turns its raw list of leaves into
 * counts. The order of the games given matters, because the best series and the last 10 and 50
 * games depend on it. Ratios are formed only when the JSON is written.
 */
#include "record/figures.h"

#include <algorithm>
#include <bit>
#include <nlohmann/json.hpp>

#include "sim/game_score.h"

namespace {

using ordered_json = nlohmann::ordered_json;

// --- the figures of one game ------------------------------------------------------

// A game's own figures are worked out in arrays of a whole game's balls,
// without an allocation: a game read from the history has no more (the reader
// refuses a line with more).

enum class Chance { Strike, Spare };

// What each of the first count balls of a whole game was a chance at.
void chancesOf(const std::vector<HistoryBall>& balls, size_t count, Chance* chances) {
    for (size_t i = 0; i < count; ++i) {
        chances[i] = Chance::Strike;
        const HistoryBall& b = balls[i];
        if (b.ball == 1) {
            // Ball 1 of a frame meets a full rack. A later ball reads balls[i - 1], so the first
            // ball of a game must be numbered 1.
            continue;
        }
        const HistoryBall& previous = balls[i - 1];
        // Ten pins count as a strike only when the ball before had a full rack. Clearing what was
        // left of a rack is a spare.
        const bool previousStrike =
            chances[i - 1] == Chance::Strike && isStrike(pinCount(previous.down));
        const bool previousSpare =
            chances[i - 1] == Chance::Spare && previous.down == previous.standing;
        // A second ball has a full rack only after a strike, which happens in the tenth frame
        // alone.
        if (b.frame < 10 || b.ball == 2) {
            chances[i] = previousStrike ? Chance::Strike : Chance::Spare;
        } else {
            // The third ball of the tenth has a fresh rack after a second strike or after a spare.
            // With a strike, then 7, the third ball is a spare chance at the 3 pins left.
            chances[i] = previousStrike || previousSpare ? Chance::Strike : Chance::Spare;
        }
    }
}

// Whether each of the 1024 pin sets is a split, worked out once.
const std::vector<bool>& splitTable() {
    static const std::vector<bool> table = [] {
        std::vector<bool> splits(1u << PIN_COUNT);
        for (uint32_t leave = 0; leave < splits.size(); ++leave) {
            // The index into the table is the pin set itself, so a lookup needs no search.
            splits[leave] = isSplit(static_cast<uint16_t>(leave));
        }
        return splits;
    }();
    return table;
}

// What one game adds to the figures of every choice of games it is in.
struct GameFigures {
    GameCounts counts;
    // Pins knocked down by every ball thrown at a full rack, the tenth frame's extra ones
    // included, not just by the first ball of each frame.
    int64_t firstBallPins;
    MadeOf headPin;
    std::pair<uint16_t, bool> leaves[GAME_BALLS]; // each leave and whether it was converted
    size_t leaveCount;
};

// One game's own counts; with f, also what it adds to the figures.
GameCounts addGame(const HistoryGame& entry, GameFigures* f) {
    // The counts are returned and not stored through f. What goes through f is added to what is
    // there, so the caller must pass it zeroed.
    GameCounts counts{};
    const std::vector<HistoryBall>& balls = entry.balls;
    // Keeps every index within the fixed arrays below, even for a longer list of balls.
    const size_t count = std::min(balls.size(), static_cast<size_t>(GAME_BALLS));
    Chance chances[GAME_BALLS];
    chancesOf(balls, count, chances);
    int32_t rolls[GAME_BALLS];
    uint32_t missedSingles = 0; // bit i: ball i missed a single-pin leave
    bool markInFrame[11] = {};
    for (size_t i = 0; i < count; ++i) {
        const HistoryBall& b = balls[i];
        const int32_t n = pinCount(b.down);
        rolls[i] = n;
        if (chances[i] == Chance::Strike) {
            counts.strikes.chances += 1;
            const bool strike = isStrike(n);
            counts.strikes.made += strike ? 1 : 0;
            if (f) {
                f->firstBallPins += n;
                f->headPin.chances += 1;
                // Bit 0 is pin 1, the head pin.
                f->headPin.made += (b.down & 1u) ? 1 : 0;
            }
            // In the tenth only the first ball's strike marks the frame here. A strike on a later
            // ball follows a strike or a spare that has already marked it.
            if (strike && (b.frame < 10 || b.ball == 1)) {
                markInFrame[b.frame] = true;
            }
            // A leave counts only when a ball was thrown at it in the same frame. After a spare in
            // the tenth, a last ball of 8 leaves 2 pins that nobody gets to try for, so they are
            // not a leave.
            const bool leaveFollows = !strike && i + 1 < count && chances[i + 1] == Chance::Spare &&
                                      balls[i + 1].frame == b.frame;
            if (leaveFollows) {
                const uint16_t leave = static_cast<uint16_t>(b.standing & ~b.down);
                const HistoryBall& next = balls[i + 1];
                const bool converted = next.down == next.standing;
                if (f) {
                    f->leaves[f->leaveCount++] = {leave, converted};
                }
                // The bit set is that of the spare ball, i + 1, because it is that ball's pins
                // which get replaced below.
                if (!converted && pinCount(leave) == 1) {
                    missedSingles |= 1u << (i + 1);
                }
            }
        } else {
            counts.spares.chances += 1;
            const bool converted = b.down == b.standing;
            counts.spares.made += converted ? 1 : 0;
            // A spare on the third ball of the tenth needs no mark, as the strike that opened the
            // frame has given it.
            if (converted && (b.frame < 10 || b.ball == 2)) {
                markInFrame[b.frame] = true;
            }
        }
    }
    // A frame without a strike or spare is open, and so is one with no balls recorded.
    for (int frame = 1; frame <= 10; ++frame) {
        counts.openFrames += markInFrame[frame] ? 0 : 1;
    }
    // The same game with every missed single pin made, the later balls as thrown.
    if (missedSingles != 0) {
        int32_t mended[GAME_BALLS];
        for (size_t i = 0; i < count; ++i) {
            // Takes the pins that stood before a missed ball as its roll. For 9 then 0, with 7 on
            // the next ball, the roll 0 becomes 1. By the rules of tenpins the frame then scores
            // 17 where it scored 9, a gain of 8.
            mended[i] = (missedSingles >> i) & 1 ? pinCount(balls[i].standing) : rolls[i];
        }
        const auto balls32 = static_cast<int32_t>(count);
        counts.singlePinGain = gameScore(mended, balls32) - gameScore(rolls, balls32);
    }
    return counts;
}

void addMadeOf(MadeOf& into, const MadeOf& add) {
    into.made += add.made;
    into.chances += add.chances;
}

// --- writing the figures ----------------------------------------------------------

ordered_json optionalNumber(const std::optional<int32_t>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Gives null when there is nothing to divide by, such as an average over no games, so that a
// reader can tell it from a real 0.
ordered_json ratio(int64_t over, int64_t under) {
    return under == 0 ? ordered_json(nullptr)
                      : ordered_json(static_cast<double>(over) / static_cast<double>(under));
}

ordered_json madeOfJson(const MadeOf& m) {
    return ordered_json{{"made", m.made}, {"chances", m.chances}};
}

ordered_json leaveCountJson(const LeaveCount& c) {
    return ordered_json{{"left", c.left}, {"converted", c.converted}};
}

// Bit i stands for pin i + 1, and the numbers come out ascending: 576 is 64 + 512, bits 6 and 9,
// so pins 7 and 10.
std::vector<int> pinNumbers(uint16_t pins) {
    std::vector<int> numbers;
    for (int i = 0; i < PIN_COUNT; ++i) {
        if (pins & (1u << i)) {
            numbers.push_back(i + 1);
        }
    }
    return numbers;
}

// The keys appear in the output in the order they are assigned here, since ordered_json keeps
// insertion order.
ordered_json basicJson(const BasicFigures& f) {
    ordered_json j;
    j["games"] = f.games;
    j["average"] = ratio(f.totalScore, f.games);
    j["high_game"] = optionalNumber(f.highGame);
    j["low_game"] = optionalNumber(f.lowGame);
    j["perfect_games"] = f.perfectGames;
    j["best_series"] = optionalNumber(f.bestSeries);
    j["strikes"] = madeOfJson(f.strikes);
    j["spares"] = madeOfJson(f.spares);
    j["head_pin"] = madeOfJson(f.headPin);
    // Each ball at a full rack adds one strike chance, so the strike chances are also the number
    // of balls behind firstBallPins. Twelve strikes give 120 / 12 = 10.
    j["first_ball_average"] = ratio(f.firstBallPins, f.strikes.chances);
    j["open_frames"] = f.openFrames;
    j["clean_games"] = f.cleanGames;
    j["scores"] = f.scores;

    // Most frequent leaves first. Equal counts are ordered by their pin numbers compared one by
    // one, which differs from the order of the masks: 4-10 (mask 520) comes before 5 (mask 16).
    std::vector<std::pair<uint16_t, LeaveCount>> leaves(f.leaves.begin(), f.leaves.end());
    std::stable_sort(leaves.begin(), leaves.end(), [](const auto& a, const auto& b) {
        if (a.second.left != b.second.left) {
            return a.second.left > b.second.left;
        }
        return pinNumbers(a.first) < pinNumbers(b.first);
    });
    ordered_json list = ordered_json::array();
    for (const auto& [pins, count] : leaves) {
        list.push_back({{"pins", pinNumbers(pins)},
                        {"left", count.left},
                        {"converted", count.converted},
                        {"split", isSplit(pins)}});
    }
    j["leaves"] = list;
    j["splits"] = leaveCountJson(f.splits);
    ordered_json singles = ordered_json::object();
    // All ten pins are written, also those never left alone, with zero counts.
    for (int i = 0; i < PIN_COUNT; ++i) {
        singles[std::to_string(i + 1)] = leaveCountJson(f.singlePins[i]);
    }
    j["single_pins"] = singles;
    j["single_pin_gain"] = ratio(f.singlePinGainPins, f.games);
    j["per_game"] = {{"strikes", ratio(f.strikes.made, f.games)},
                     {"spares", ratio(f.spares.made, f.games)},
                     {"opens", ratio(f.openFrames, f.games)}};
    return j;
}

} // namespace

bool isSplit(uint16_t leave) {
    const auto standing = [leave](int pin) { return (leave & (1u << (pin - 1))) != 0; };
    // With the head pin standing nothing is a split, and neither is an empty lane. The checks
    // below rely on pin 1 being down.
    if (standing(1) || leave == 0) {
        return false;
    }
    static const std::vector<std::vector<int>> ROWS = {{2, 3}, {4, 5, 6}, {7, 8, 9, 10}};
    for (const std::vector<int>& row : ROWS) {
        // Despite its name this moves along the row and holds the place of the last standing pin
        // seen, or -1 before the first. For 7-8-10 the 10 is compared with the 8: 3 - 1 = 2, a
        // gap.
        int firstStanding = -1;
        for (size_t k = 0; k < row.size(); ++k) {
            if (!standing(row[k])) {
                continue;
            }
            if (firstStanding >= 0 && static_cast<int>(k) - firstStanding > 1) {
                return true; // a gap between two standing pins of this row
            }
            firstStanding = static_cast<int>(k);
        }
    }
    // Pin p down with both pins directly behind it standing.
    static const int BEHIND[6][3] = {{1, 2, 3}, {2, 4, 5}, {3, 5, 6},
                                     {4, 7, 8}, {5, 8, 9}, {6, 9, 10}};
    // Catches neighbours in one row, which have no gap between them: 5-6 is a split once pin 3 is
    // down. Pin 1 is down by now, so 2 and 3 standing together are enough.
    for (const auto& [pin, left, right] : BEHIND) {
        if (!standing(pin) && standing(left) && standing(right)) {
            return true;
        }
    }
    return false;
}

GameCounts countGame(const HistoryGame& entry) {
    return addGame(entry, nullptr);
}

// The pointers point into games, so that vector must outlive the result and must not grow
// meanwhile. The order is kept, and empty initials in the filter let every player through.
std::vector<const HistoryGame*> chooseGames(const std::vector<HistoryGame>& games,
                                            const HistoryFilter& filter) {
    std::vector<const HistoryGame*> chosen;
    for (const HistoryGame& g : games) {
        if (g.computer == filter.computer &&
            (filter.initials.empty() || g.initials == filter.initials)) {
            chosen.push_back(&g);
        }
    }
    return chosen;
}

namespace {

// The figures of one choice of games as they are added up, game by game.
struct Tally {
    BasicFigures f{};
    // Per player, the last two scores and how many games, for the best series.
    struct Run {
        int32_t before;
        int32_t last;
        int64_t games;
    };
    std::map<std::string, Run> runs;
    // Every leave as its pins, with CONVERTED when the spare was made; counted at the end.
    static constexpr uint16_t CONVERTED = 1u << PIN_COUNT;
    // One entry for each leave of each game, so adding a game stays cheap and the table of all pin
    // sets is needed only once, at the end.
    std::vector<uint16_t> leaves;

    // Call this once, after the last game: it moves the figures out and leaves the tally spent.
    BasicFigures finish() {
        std::vector<LeaveCount> counts(1u << PIN_COUNT);
        for (uint16_t leave : leaves) {
            LeaveCount& count = counts[leave & ALL_PINS];
            count.left += 1;
            count.converted += (leave & CONVERTED) ? 1 : 0;
        }
        const std::vector<bool>& splits = splitTable();
        // Going through the pin sets in ascending order puts each new key at the end of the map,
        // which makes the hint below right every time.
        for (uint16_t leave = 0; leave < counts.size(); ++leave) {
            const LeaveCount& count = counts[leave];
            if (count.left == 0) {
                continue;
            }
            f.leaves.emplace_hint(f.leaves.end(), leave, count);
            if (splits[leave]) {
                f.splits.left += count.left;
                f.splits.converted += count.converted;
            }
            if (pinCount(leave) == 1) {
                // A single pin has one bit set, so the count of zeros below it is the pin's index:
                // mask 64 gives 6, which is pin 7.
                LeaveCount& single = f.singlePins[std::countr_zero(leave)];
                single.left += count.left;
                single.converted += count.converted;
            }
        }
        return std::move(f);
    }

    void add(const HistoryGame& g, const GameFigures& own) {
        f.games += 1;
        f.totalScore += g.score;
        // With no value yet, the game's own score stands in, so the first game becomes both the
        // high and the low one.
        f.highGame = std::max(f.highGame.value_or(g.score), g.score);
        f.lowGame = std::min(f.lowGame.value_or(g.score), g.score);
        f.perfectGames += g.score == 300 ? 1 : 0;
        f.scores.push_back(g.score);
        f.firstBallPins += own.firstBallPins;
        addMadeOf(f.headPin, own.headPin);
        for (size_t k = 0; k < own.leaveCount; ++k) {
            const auto& [leave, converted] = own.leaves[k];
            leaves.push_back(
                static_cast<uint16_t>((leave & ALL_PINS) | (converted ? CONVERTED : 0)));
        }
        addMadeOf(f.strikes, own.counts.strikes);
        addMadeOf(f.spares, own.counts.spares);
        f.openFrames += own.counts.openFrames;
        f.cleanGames += own.counts.openFrames == 0 ? 1 : 0;
        f.singlePinGainPins += own.counts.singlePinGain;
        // Starts a player at zero games, or finds the entry already there and leaves it as it is.
        Run& run = runs.try_emplace(g.initials, Run{0, 0, 0}).first->second;
        // A series is any three successive games of one player within this choice, and series may
        // overlap. Scores of 150, 200, 180 and 210 give 530 and then 590. Other players' games in
        // between do not break it.
        if (run.games >= 2) {
            const int32_t series = run.before + run.last + g.score;
            f.bestSeries = std::max(f.bestSeries.value_or(series), series);
        }
        run.before = run.last;
        run.last = g.score;
        run.games += 1;
    }
};

GameFigures figuresOfGame(const HistoryGame& g) {
    // The zeroing is required, as addGame adds to these fields and uses leaveCount as the next
    // free place.
    GameFigures figures{};
    figures.counts = addGame(g, &figures);
    return figures;
}

} // namespace

BasicFigures basicFigures(const std::vector<const HistoryGame*>& games) {
    Tally tally;
    tally.f.scores.reserve(games.size());
    for (const HistoryGame* g : games) {
        tally.add(*g, figuresOfGame(*g));
    }
    return tally.finish();
}

// Each game is worked out once and added to every choice it belongs to.
Figures computeFigures(const std::vector<const HistoryGame*>& games) {
    Tally all;
    all.f.scores.reserve(games.size());
    Tally byOil[8];
    Tally last10;
    Tally last50;
    std::map<std::string, Tally> players;
    const size_t count = games.size();
    for (size_t i = 0; i < count; ++i) {
        const HistoryGame& g = *games[i];
        // The balls of the game after next are asked of memory now, so that
        // they are at hand when it is added: each game's balls lie apart.
        if (i + 2 < count) {
            const std::vector<HistoryBall>& ahead = games[i + 2]->balls;
            const auto* bytes = reinterpret_cast<const char*>(ahead.data());
            // A prefetch is only a hint to the processor, so no figure depends on this loop.
            for (size_t at = 0; at < ahead.size() * sizeof(HistoryBall); at += 64) {
                __builtin_prefetch(bytes + at);
            }
        }
        const GameFigures own = figuresOfGame(g);
        all.add(g, own);
        // A game with an oil level outside 1 to 8 still counts in all the other choices.
        if (g.oil >= 1 && g.oil <= 8) {
            byOil[g.oil - 1].add(g, own);
        }
        // Adding to i avoids count - 10, which would wrap around for fewer than ten games. With 25
        // games this starts at i = 15, and with 4 it takes them all.
        if (i + 10 >= count) {
            last10.add(g, own);
        }
        if (i + 50 >= count) {
            last50.add(g, own);
        }
        players[g.initials].add(g, own);
    }
    Figures figures;
    figures.all = all.finish();
    // Every level gets an entry, also one without games.
    for (int32_t oil = 1; oil <= 8; ++oil) {
        figures.byOil[oil] = byOil[oil - 1].finish();
    }
    figures.last10 = last10.finish();
    figures.last50 = last50.finish();
    for (auto& [initials, tally] : players) {
        figures.players[initials] = tally.finish();
    }
    return figures;
}

std::string figuresJson(const Figures& figures) {
    // The figures over all games form the top level of the object, and the narrower choices are
    // nested in it with the same layout.
    ordered_json j = basicJson(figures.all);
    ordered_json oil = ordered_json::object();
    for (const auto& [level, f] : figures.byOil) {
        oil[std::to_string(level)] = basicJson(f);
    }
    j["by_oil"] = oil;
    j["last_10"] = basicJson(figures.last10);
    j["last_50"] = basicJson(figures.last50);
    ordered_json players = ordered_json::object();
    for (const auto& [initials, f] : figures.players) {
        players[initials] = basicJson(f);
    }
    j["players"] = players;
    return j.dump(2);
}
