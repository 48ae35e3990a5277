/*
 * Turns already computed bowling figures and games into text in three forms: a fixed-width table
 * for the terminal, CSV rows for each ball, and an HTML page with charts. Small formatters at the
 * top give numbers, ratios and missing values one look, and both the table and the page draw on
 * them. The page gathers its chart data into one JSON object, which the embedded script reads back
 * in the browser. Every function builds and returns a string; nothing here writes a file or
 * changes the figures passed in.
 */
#include "record/history_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "line/game_id.h"
#include "resources/chart_library.h"

namespace {

// The pattern must take exactly one double. The result is cut at 63 characters, the buffer less
// its terminator, which is ample for the short numbers formatted here.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// A quotient with two decimals: 577 over 3 gives "192.33". A zero divisor gives "-", so callers
// can pass the counts of an empty selection without checking first.
std::string fixed2(int64_t over, int64_t under) {
    return under == 0 ? "-"
                      : format("%.2f", static_cast<double>(over) / static_cast<double>(under));
}

// Like fixed2 but scaled to a percentage with one decimal: 7 of 12 gives "58.3%". The doubled
// percent sign in the pattern is how printf writes a literal one.
std::string percent(int64_t over, int64_t under) {
    return under == 0
               ? "-"
               : format("%.1f%%", 100.0 * static_cast<double>(over) / static_cast<double>(under));
}

// Shows the counts beside the rate, as in "7/12 58.3%". With no chances it reads "0/0 -", because
// percent handles the zero.
std::string madeOf(const MadeOf& m) {
    return std::to_string(m.made) + "/" + std::to_string(m.chances) + " " +
           percent(m.made, m.chances);
}

// An absent value shows as "-", the same mark the ratios use, so it can't be mistaken for a real
// score of 0.
std::string optional(const std::optional<int32_t>& value) {
    return value ? std::to_string(*value) : "-";
}

// With right set, the spaces go in front and the text ends at the column's right edge; otherwise
// they follow it. Text already as wide as the column is returned whole, so a long value pushes the
// rest of its line along rather than losing characters.
std::string pad(const std::string& text, size_t width, bool right = true) {
    if (text.size() >= width) {
        return text;
    }
    const std::string space(width - text.size(), ' ');
    return right ? space + text : text + space;
}

// A row of the table: a label and one value per column.
std::string row(const std::string& label, const std::vector<std::string>& values) {
    // The label takes 22 characters and each value 18, so the summary's three columns make lines
    // of 76. Headings go through here too, which keeps them over their values.
    std::string line = pad(label, 22, false);
    for (const std::string& v : values) {
        line += pad(v, 18);
    }
    return line + "\n";
}

// The argument is a bit mask of standing pins in which bit i stands for pin i + 1.
std::string leaveName(uint16_t pins) {
    return pinList(pins, '-') + (isSplit(pins) ? " (split)" : "");
}

// Works on a copy, since the figures are const and keep their own order. The stable sort leaves
// equally frequent leaves in that order, so the same figures list the same way each time.
std::vector<std::pair<uint16_t, LeaveCount>> leavesByFrequency(const BasicFigures& f) {
    std::vector<std::pair<uint16_t, LeaveCount>> leaves(f.leaves.begin(), f.leaves.end());
    std::stable_sort(leaves.begin(), leaves.end(),
                     [](const auto& a, const auto& b) { return a.second.left > b.second.left; });
    return leaves;
}

// Reads the input one character at a time and writes to a separate string, so the ampersands it
// adds are not escaped again. An apostrophe passes through unchanged, which is harmless in element
// text, where the results are placed.
std::string escapeHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// JSON placed inside a script element: "</" may not appear in it.
std::string scriptSafe(std::string json) {
    // A browser ends a script element at its closing tag even inside a JSON string, and entities
    // are not decoded there, so escapeHtml would not serve. JSON reads "\/" as a plain slash, so
    // the parsed value is unchanged. After a replacement the search resumes at the same spot,
    // which no longer matches, so the loop moves on.
    for (size_t at = json.find("</"); at != std::string::npos; at = json.find("</", at)) {
        json.replace(at, 2, "<\\/");
    }
    return json;
}

// The rack as the bowler sees it, each pin shaded by how often it was left.
std::string rackPicture(const BasicFigures& f) {
    // Grid positions indexed by pin number less one. X counts half the distance between neighbours
    // in a row, so each row sits staggered against the next; ROW 0 is the back row, drawn at the
    // top, and ROW 3 holds pin 1 at the bottom.
    static const int X[PIN_COUNT] = {3, 2, 4, 1, 3, 5, 0, 2, 4, 6};
    static const int ROW[PIN_COUNT] = {3, 2, 2, 1, 1, 1, 0, 0, 0, 0};
    int64_t left[PIN_COUNT] = {};
    for (const auto& [pins, count] : f.leaves) {
        for (int i = 0; i < PIN_COUNT; ++i) {
            // A leave adds its count to every pin in it: one left 4 times with pins 3 and 10
            // standing adds 4 to both. The totals over all pins can therefore exceed the number of
            // first balls.
            left[i] += (pins & (1u << i)) ? count.left : 0;
        }
    }
    std::string svg = "<svg class=\"rack\" viewBox=\"0 0 280 200\" role=\"img\" "
                      "aria-label=\"How often each pin was left standing\">\n";
    for (int i = 0; i < PIN_COUNT; ++i) {
        // The chances for a strike serve as the number of balls thrown at a full rack. With none
        // the rate is 0, which avoids a division by zero.
        const double rate = f.strikes.chances == 0 ? 0.0
                                                   : static_cast<double>(left[i]) /
                                                         static_cast<double>(f.strikes.chances);
        // Pin 1 lands at (140, 165), pin 7 at (35, 30) and pin 10 at (245, 30). With a radius of
        // 19 all the circles stay inside the 280 by 200 view box.
        const int cx = 35 + X[i] * 35;
        const int cy = 30 + ROW[i] * 45;
        // Opacity runs from 0.080 for a pin never left to 1.000 for one left on a third of first
        // balls or more. Tripling the rate spreads the low values apart: a rate of 0.1 gives 0.08
        // + 0.92 * 0.3 = 0.356.
        svg += "  <g><circle cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) +
               "\" r=\"19\" fill=\"rgb(200,30,40)\" fill-opacity=\"" +
               format("%.3f", 0.08 + 0.92 * std::min(rate * 3.0, 1.0)) +
               "\" stroke=\"#333\"/><text x=\"" + std::to_string(cx) + "\" y=\"" +
               std::to_string(cy + 5) + "\" text-anchor=\"middle\">" + std::to_string(i + 1) +
               "</text><title>pin " + std::to_string(i + 1) + ": left " + std::to_string(left[i]) +
               " times, " + percent(left[i], f.strikes.chances) + " of first balls</title></g>\n";
    }
    return svg + "</svg>\n";
}

// The strike, spare and open-frame rates are charted as averages of this many games.
constexpr int64_t RATE_SPAN = 10;

// Pasted into the page's style element as it stands. The class names must match those written by
// statisticsPage and rackPicture.
const char* const PAGE_STYLE = R"css(
body { font-family: sans-serif; margin: 1.5em auto; padding: 0 1em; max-width: 60em; color: #222; }
h1 { font-size: 1.6em; } h2 { font-size: 1.2em; margin-top: 1.6em; }
.cards { display: flex; flex-wrap: wrap; gap: 0.8em; }
.card { flex: 1 1 8em; border: 1px solid #ccc; border-radius: 6px; padding: 0.6em 1em; }
.card b { display: block; font-size: 1.4em; }
.note, .wait { color: #555; } .wait { font-style: italic; }
.table { overflow-x: auto; }
table { border-collapse: collapse; } td, th { padding: 0.2em 0.8em; border-bottom: 1px solid #ddd; }
td.n, th.n { text-align: right; }
.rack { width: 18em; max-width: 100%; } .rack text { font-size: 14px; }
.chart { position: relative; width: 100%; height: min(22em, 60vw); min-height: 12em; }
)css";

// Runs at the end of the body, once the chart library, the canvases and the JSON element exist. It
// is pasted in raw, so it must not contain a closing script tag. Rates that are null are left out
// of a rolling average, and a window with nothing but nulls draws no point. The rates canvas may
// be absent, hence the check before its chart. The span comes from the data, but the labels spell
// out 10, so a change to RATE_SPAN must change them as well.
const char* const PAGE_SCRIPT = R"js(
const data = JSON.parse(document.getElementById('zandrel-data').textContent);
const labels = data.scores.map((_, i) => i + 1);
// The average of the last span games, from the span-th game on.
function rolling(values, span) {
  return values.map((_, i) => {
    if (i + 1 < span) {
      return null;
    }
    const part = values.slice(i - span + 1, i + 1).filter(v => v !== null);
    return part.length ? part.reduce((a, b) => a + b, 0) / part.length : null;
  });
}
const running = data.scores.map((_, i) =>
  data.scores.slice(0, i + 1).reduce((a, b) => a + b, 0) / (i + 1));
const options = { animation: false, responsive: true, maintainAspectRatio: false };
new Chart(document.getElementById('scores'), {
  type: 'line',
  data: { labels, datasets: [
    { label: 'Score', data: data.scores, borderColor: '#1f5fa8', backgroundColor: '#1f5fa8', pointRadius: 3 },
    { label: 'Running average', data: running, borderColor: '#c8281e', backgroundColor: '#c8281e', pointRadius: 0 } ] },
  options: { ...options, scales: { y: { suggestedMin: 0, suggestedMax: 300 } } }
});
const rates = document.getElementById('rates');
if (rates) {
  new Chart(rates, {
    type: 'line',
    data: { labels, datasets: [
      { label: 'Strikes (10-game average)', data: rolling(data.strike_rates, data.rate_span), borderColor: '#c8281e', pointRadius: 0 },
      { label: 'Spares (10-game average)', data: rolling(data.spare_rates, data.rate_span), borderColor: '#1f5fa8', pointRadius: 0 },
      { label: 'Open frames (10-game average)', data: rolling(data.open_rates, data.rate_span), borderColor: '#777', pointRadius: 0 } ] },
    options: { ...options, scales: { y: { min: 0, max: 100, title: { display: true, text: '%' } } } }
  });
}
)js";

} // namespace

// With initials "ABC" this gives "ABC's games", or "ABC's games as the computer bowler" when the
// computer flag is set. The result is plain text, so the page has to escape it.
std::string choiceName(const HistoryFilter& filter) {
    if (!filter.initials.empty()) {
        return filter.initials + (filter.computer ? "'s games as the computer bowler" : "'s games");
    }
    return filter.computer ? "the computer bowler's games" : "the players' games";
}

namespace {

// The main rows: one column each for all games, the last 10 and the last 50.
std::string summaryRows(const Figures& figures) {
    // The order here must match the headings in the first row below, since values are matched to
    // columns by position alone.
    const BasicFigures* columns[] = {&figures.all, &figures.last10, &figures.last50};
    // Applies one formatting function to each column's figures in turn, so every row states its
    // formula once and the three columns can't differ in how they are computed.
    const auto each = [&columns](auto value) {
        std::vector<std::string> values;
        for (const BasicFigures* f : columns) {
            values.push_back(value(*f));
        }
        return values;
    };
    std::string out = row("", {"all games", "last 10", "last 50"});
    out += row("Games", each([](const BasicFigures& f) { return std::to_string(f.games); }));
    out +=
        row("Average", each([](const BasicFigures& f) { return fixed2(f.totalScore, f.games); }));
    out += row("High game", each([](const BasicFigures& f) { return optional(f.highGame); }));
    out += row("Low game", each([](const BasicFigures& f) { return optional(f.lowGame); }));
    out += row("Perfect games",
               each([](const BasicFigures& f) { return std::to_string(f.perfectGames); }));
    out +=
        row("Best series of 3", each([](const BasicFigures& f) { return optional(f.bestSeries); }));
    out += row("Strikes", each([](const BasicFigures& f) { return madeOf(f.strikes); }));
    out += row("Spares", each([](const BasicFigures& f) { return madeOf(f.spares); }));
    out += row("Head pin", each([](const BasicFigures& f) { return madeOf(f.headPin); }));
    // Divides by the strike chances rather than by games or frames, because each ball at a full
    // rack is one chance for a strike, and the tenth frame can hold several.
    out +=
        row("First-ball average",
            each([](const BasicFigures& f) { return fixed2(f.firstBallPins, f.strikes.chances); }));
    out += row("Strikes per game",
               each([](const BasicFigures& f) { return fixed2(f.strikes.made, f.games); }));
    out += row("Spares per game",
               each([](const BasicFigures& f) { return fixed2(f.spares.made, f.games); }));
    out += row("Open frames per game",
               each([](const BasicFigures& f) { return fixed2(f.openFrames, f.games); }));
    out += row("Clean games",
               each([](const BasicFigures& f) { return std::to_string(f.cleanGames); }));
    // Splits are counted as left and converted instead of made and chances, so madeOf can't take
    // them and the same layout is put together here.
    out += row("Splits", each([](const BasicFigures& f) {
                   return std::to_string(f.splits.converted) + "/" + std::to_string(f.splits.left) +
                          " " + percent(f.splits.converted, f.splits.left);
               }));
    return out;
}

// What converting every missed single pin would have added, and each pin's count.
std::string singlePinLines(const BasicFigures& all) {
    // The gain is a total over all games, so it is divided by their number: 45 pins over 20 games
    // reads "2.25".
    std::string out = "\nSingle pins: converting every missed one would have added " +
                      fixed2(all.singlePinGainPins, all.games) + " pins a game.\n";
    for (int i = 0; i < PIN_COUNT; ++i) {
        const LeaveCount& c = all.singlePins[i];
        // A pin that was never left alone gets no line, which keeps out rows reading "0/0 -".
        if (c.left > 0) {
            out += "  pin " + std::to_string(i + 1) + ": " + std::to_string(c.converted) + "/" +
                   std::to_string(c.left) + " " + percent(c.converted, c.left) + "\n";
        }
    }
    return out;
}

// The fifteen most frequent leaves and how many more there are.
std::string leaveLines(const BasicFigures& all) {
    std::string out = "\nLeaves                        left   converted      rate\n";
    size_t shown = 0;
    for (const auto& [pins, count] : leavesByFrequency(all)) {
        // The counter goes up before the test, so fifteen leaves are printed and the sixteenth
        // prints the remainder instead. With 18 leaves the last line says "3 more"; with exactly
        // 15 there is no such line.
        if (++shown > 15) {
            out += "  ... " + std::to_string(all.leaves.size() - 15) + " more\n";
            break;
        }
        // The indent of 2 and the widths 26, 6, 12 and 10 put each value's right edge under the
        // end of its heading, so the heading text and these widths must change together.
        out += "  " + pad(leaveName(pins), 26, false) + pad(std::to_string(count.left), 6) +
               pad(std::to_string(count.converted), 12) +
               pad(percent(count.converted, count.left), 10) + "\n";
    }
    return out;
}

// One line for each lane oil that has games.
std::string oilLines(const Figures& figures) {
    std::string out = "\nLane oil   games   average   strikes    spares\n";
    for (const auto& [oil, f] : figures.byOil) {
        // An oil may have an entry without games; it is skipped so that it doesn't fill a line
        // with dashes.
        if (f.games > 0) {
            out += pad(std::to_string(oil), 8) + pad(std::to_string(f.games), 8) +
                   pad(fixed2(f.totalScore, f.games), 10) +
                   pad(percent(f.strikes.made, f.strikes.chances), 10) +
                   pad(percent(f.spares.made, f.spares.chances), 10) + "\n";
        }
    }
    return out;
}

// One line for each player, when there is more than one.
std::string playerLines(const Figures& figures) {
    // With a single player this section would repeat the main table, so it comes back empty and
    // adds nothing to the output.
    if (figures.players.size() <= 1) {
        return {};
    }
    std::string out = "\nPlayer     games   average      high    series\n";
    for (const auto& [initials, f] : figures.players) {
        out += pad(initials, 8) + pad(std::to_string(f.games), 8) +
               pad(fixed2(f.totalScore, f.games), 10) + pad(optional(f.highGame), 10) +
               pad(optional(f.bestSeries), 10) + "\n";
    }
    return out;
}

} // namespace

std::string figuresTable(const Figures& figures, const HistoryFilter& filter) {
    // A choice of initials that matches nothing gets its own message, since the general one below
    // suggests that the history itself has no games yet. Past both checks there is at least one
    // game.
    if (figures.all.games == 0 && !filter.initials.empty()) {
        return "No games for " + filter.initials +
               (filter.computer ? " as the computer bowler\n" : "\n");
    }
    if (figures.all.games == 0) {
        return "No games yet among " + choiceName(filter) +
               ": every finished game is added to the history.\n";
    }
    return "Statistics of " + choiceName(filter) + "\n\n" + summaryRows(figures) +
           singlePinLines(figures.all) + leaveLines(figures.all) + oilLines(figures) +
           playerLines(figures);
}

namespace {

// One cell of the CSV, as RFC 4180 writes it: quoted, its quotes doubled, when
// it holds a comma, a quote or a line break. A free-text cell that would begin
// with what a spreadsheet takes for a formula (= + - @, a tab or a carriage
// return) starts with ' instead, so that opening the file runs nothing.
std::string csvCell(std::string_view text, bool freeText) {
    std::string cell;
    // The test looks at the first character alone, so a minus sign further in is left as it is.
    // Numbers don't pass through here as free text, so a negative one keeps its sign and still
    // loads as a number.
    if (freeText && !text.empty() &&
        std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) {
        cell = "'";
    }
    cell += text;
    // Tested after the apostrophe is added, so the quotes enclose it too. The free text =A1,"x"
    // comes out as "'=A1,""x""".
    if (cell.find_first_of(",\"\r\n") == std::string::npos) {
        return cell;
    }
    std::string quoted = "\"";
    for (char c : cell) {
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

} // namespace

std::string ballsCsv(const std::vector<const HistoryGame*>& games) {
    // The header: the game's id, then the line's own names of the fields given.
    std::string out = "game";
    // The order of these names is the column order and must match the field calls below. Each name
    // brings its own comma in front, since "game" is already written.
    for (const std::string_view name :
         {GAME_FIELD_NAMES[ENDED], GAME_FIELD_NAMES[SEAT], GAME_FIELD_NAMES[INITIALS],
          BALL_FIELD_NAMES[FRAME], BALL_FIELD_NAMES[BALL], BALL_FIELD_NAMES[STANDING],
          BALL_FIELD_NAMES[DOWN], BALL_FIELD_NAMES[LATERAL], BALL_FIELD_NAMES[LATERAL_SPEED],
          BALL_FIELD_NAMES[HOOK]}) {
        out += ',';
        out += name;
    }
    out += ",pen_points\n";
    for (const HistoryGame* g : games) {
        // Held as a string of its own, so the text doesn't depend on gameIdText's result living
        // on, and it is built once for all of the game's balls.
        const std::string id(gameIdText(g->id).view());
        for (const HistoryBall& b : g->balls) {
            // Appended piece by piece: a chain of + here makes GCC 12 see an
            // overlapping copy in std::string that is not there (-Wrestrict).
            const auto field = [&out](const std::string& text) {
                // The comma follows every field, so the pen points, written last without this
                // helper, come right after one and need none themselves.
                out += text;
                out += ',';
            };
            field(id);
            // Only ended is free text: the initials are letters or "-" for a
            // blank, the rest numbers, all as they stand.
            field(csvCell(g->ended, true));
            field(std::to_string(g->seat));
            field(csvCell(g->initials, false));
            field(std::to_string(b.frame));
            field(std::to_string(b.ball));
            // Pins are separated by spaces because a comma would split the cell; the terminal and
            // the page use dashes instead.
            field(pinList(b.standing, ' '));
            field(pinList(b.down, ' '));
            field(std::to_string(b.lateral));
            field(std::to_string(b.lateralSpeed));
            field(std::to_string(b.hook));
            // Points are written as x:y with a space between them, such as "3:10 4:22", so they
            // share one cell. A ball without points leaves that cell empty and keeps the column
            // count.
            for (size_t i = 0; i < b.points.size(); ++i) {
                if (i > 0) {
                    out += ' ';
                }
                out += std::to_string(b.points[i].x);
                out += ':';
                out += std::to_string(b.points[i].y);
            }
            out += '\n';
        }
    }
    return out;
}

std::string statisticsPage(const std::vector<const HistoryGame*>& games, const Figures& figures,
                           const HistoryFilter& filter) {
    const BasicFigures& all = figures.all;
    nlohmann::json data;
    // The script numbers the games from this list, while the rates below follow the games
    // argument. Both must cover the same games in the same order, or the two charts would disagree
    // about which game is which.
    data["scores"] = all.scores;
    nlohmann::json strikes = nlohmann::json::array();
    nlohmann::json spares = nlohmann::json::array();
    nlohmann::json opens = nlohmann::json::array();
    for (const HistoryGame* g : games) {
        const GameCounts c = countGame(*g);
        // A game without a chance has no rate, so null goes into the JSON. A 0 would pull the
        // rolling average down as if chances had been missed.
        const auto rate = [](const MadeOf& m) {
            return m.chances == 0 ? nlohmann::json(nullptr)
                                  : nlohmann::json(100.0 * static_cast<double>(m.made) /
                                                   static_cast<double>(m.chances));
        };
        strikes.push_back(rate(c.strikes));
        spares.push_back(rate(c.spares));
        // A game has ten frames, so each open one is worth 10 percent: 3 open frames give 30.
        opens.push_back(10.0 * c.openFrames);
    }
    data["strike_rates"] = strikes;
    data["spare_rates"] = spares;
    data["open_rates"] = opens;
    data["rate_span"] = RATE_SPAN;

    const std::string title = "Zandrel statistics: " + choiceName(filter);
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>" +
                       escapeHtml(title) + "</title>\n<style>" + PAGE_STYLE + "</style>\n";
    page += "<script>\n";
    // The length is passed explicitly, so the library is copied in full without relying on a
    // terminating zero. It goes in the head so that Chart is defined before the page's script
    // runs.
    page.append(chartLibrary, chartLibrarySize);
    page += "\n</script>\n</head>\n<body>\n<h1>" + escapeHtml(title) + "</h1>\n";
    // Stops before the charts and their script, which expects the scores canvas and the data
    // element to be there. The closing tags are added here, so the short page is still complete.
    if (all.games == 0) {
        return page + "<p>No games yet: every finished game is added to the history.</p>\n"
                      "</body>\n</html>\n";
    }
    // Takes plain text and escapes both parts itself, so callers must not escape them beforehand.
    const auto card = [](const std::string& label, const std::string& value) {
        return "<div class=\"card\"><b>" + escapeHtml(value) + "</b>" + escapeHtml(label) +
               "</div>\n";
    };
    page += "<div class=\"cards\">\n" + card("games", std::to_string(all.games)) +
            card("average", fixed2(all.totalScore, all.games)) +
            card("high game", optional(all.highGame)) +
            card("best series", optional(all.bestSeries)) +
            card("strikes", percent(all.strikes.made, all.strikes.chances)) +
            card("spares", percent(all.spares.made, all.spares.chances)) +
            card("first-ball average", fixed2(all.firstBallPins, all.strikes.chances)) +
            card("open frames a game", fixed2(all.openFrames, all.games)) + "</div>\n";
    page += "<p class=\"note\">First-ball average: the pins knocked down by every ball thrown at "
            "a full rack, the tenth frame's included, over the number of those balls.</p>\n";
    page += "<h2>Scores</h2>\n<div class=\"chart\"><canvas id=\"scores\" role=\"img\" "
            "aria-label=\"Score and running average, game by game\"></canvas></div>\n";
    page += "<h2>Strikes, spares and open frames over time</h2>\n";
    if (all.games < RATE_SPAN) {
        // The rates are averages of ten games: none is drawn before the tenth.
        page += "<p class=\"wait\">The chart shows the rates over time from the tenth game on (" +
                std::to_string(all.games) + (all.games == 1 ? " game" : " games") +
                " so far).</p>\n";
    } else {
        page += "<div class=\"chart\"><canvas id=\"rates\" role=\"img\" aria-label=\"Strike, "
                "spare and open-frame rates, ten-game averages\"></canvas></div>\n";
    }
    // The picture is ready markup built from numbers and fixed text; escaping it would show the
    // tags instead of the drawing.
    page += "<h2>Pins left standing</h2>\n" + rackPicture(all);
    page += "<h2>Single pins</h2>\n<p class=\"single\">Converting every missed single pin would "
            "have added <b>" +
            fixed2(all.singlePinGainPins, all.games) + "</b> pins a game.</p>\n";
    page +=
        "<h2>Leaves</h2>\n<div class=\"table\"><table>\n<tr><th>leave</th><th class=\"n\">left</th>"
        "<th class=\"n\">converted</th><th class=\"n\">rate</th></tr>\n";
    // Lists every leave, unlike the terminal table, which stops at fifteen.
    for (const auto& [pins, count] : leavesByFrequency(all)) {
        page += "<tr><td>" + escapeHtml(leaveName(pins)) + "</td><td class=\"n\">" +
                std::to_string(count.left) + "</td><td class=\"n\">" +
                std::to_string(count.converted) + "</td><td class=\"n\">" +
                percent(count.converted, count.left) + "</td></tr>\n";
    }
    page += "</table></div>\n";
    // The data element comes before the script that looks it up by id. Its type marks it as data,
    // so the browser keeps it as text and doesn't run it.
    page += "<script type=\"application/json\" id=\"zandrel-data\">" + scriptSafe(data.dump()) +
            "</script>\n<script>" + PAGE_SCRIPT + "</script>\n</body>\n</html>\n";
    return page;
}
