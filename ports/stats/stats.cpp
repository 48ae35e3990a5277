/*
 * Turns the history of finished games into printed figures, a CSV file and an HTML page, as the
 * command line asks. wantsStatistics only looks for the words that call for this; runStatistics
 * then parses the whole line into Options, reads the history, picks the games that pass the filter
 * and computes one set of figures from them. Figures go to standard output and problems to
 * standard error. A file that cannot be written does not stop the other outputs but makes the exit
 * status 1.
 */
#include "ports/stats/stats.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/command_line.h"
#include "platform/files.h"
#include "record/history.h"
#include "record/history_report.h"

namespace {

const char* const USAGE =
    "usage: zandrel --stats [--json] [--csv FILE] [--html FILE] [--player ABC]\n"
    "                       [--computer] [--data-dir DIR]\n"
    "\n"
    "Shows the figures of every finished game kept in the history (zdhistory.jsonl\n"
    "in the data folder): average, strikes, spares, first-ball average, the leaves\n"
    "and how often they are converted, over the players' games.\n"
    "\n"
    "  --stats           print the figures as a table\n"
    "  --json            print the figures as one JSON object instead\n"
    "  --csv FILE        write every ball of the chosen games to FILE, one row each\n"
    "  --html FILE       write a page with the charts to FILE (it needs no network)\n"
    "  --player ABC      only the games of the player with these initials\n"
    "  --computer        the computer bowler's own games instead of the players'\n"
    "  --data-dir DIR    the data folder, as for playing\n"
    "  -h, --help        show this and exit\n"
    "  --version         show the version and exit\n";

// true marks an option that takes a value. A new entry also needs its own branch in parseOptions,
// whose last branch treats whatever name is left as --player.
const OptionName STATS_OPTIONS[] = {
    {"--stats", false}, {"--json", false},     {"--csv", true},      {"--html", true},
    {"--player", true}, {"--computer", false}, {"--data-dir", true}, {"--help", false},
    {"-h", false},      {"--version", false},
};

struct Options {
    bool help = false;
    bool version = false;
    // Matters only beside --csv or --html: with neither, the table is printed anyway unless --json
    // is given.
    bool table = false;
    bool json = false;
    std::string csv;
    std::string html;
    HistoryFilter filter{};
    std::string dataDir;
};

// Initials as the game shows them: three letters, '-' for a blank.
bool readInitials(std::string text, std::string& out) {
    if (text.size() != 3) {
        return false;
    }
    for (char& c : text) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        if (!((c >= 'A' && c <= 'Z') || c == '-')) {
            return false;
        }
    }
    // Written only once all three characters have passed, so a refused text leaves `out` alone;
    // "ab-" becomes "AB-".
    out = text;
    return true;
}

int parseOptions(int argc, char** argv, Options& o) {
    CommandLine line{argc, argv, 1};
    Argument a;
    while (nextArgument(line, STATS_OPTIONS, a)) {
        if (a.kind != ArgumentKind::Option) {
            return optionError(argumentProblem(a));
        }
        const std::string& name = a.name;
        // An empty csv or html means "not asked for", so an empty value is refused here; otherwise
        // the option would silently do nothing.
        if (a.option->takesValue && a.value.empty()) {
            return optionError("option " + quotedWord(name, '\'') + " needs a value");
        }
        if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (name == "--stats") {
            o.table = true;
        } else if (name == "--json") {
            o.json = true;
        } else if (name == "--csv") {
            o.csv = a.value;
        } else if (name == "--html") {
            o.html = a.value;
        } else if (name == "--computer") {
            o.filter.computer = true;
        } else if (name == "--data-dir") {
            o.dataDir = a.value;
        } else if (!readInitials(a.value, o.filter.initials)) {
            return optionError("--player needs three letters (a '-' for a blank), not " +
                               quotedWord(a.value, '\''));
        }
    }
    return 0;
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a full disk shows in the test below instead of going
    // unnoticed in the destructor.
    out.close();
    if (!out) {
        std::cerr << "zandrel: could not write " << path << "\n";
        return false;
    }
    return true;
}

} // namespace

bool wantsStatistics(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Cuts "--csv=games.csv" down to "--csv"; without an '=', find gives npos and the word
        // stays whole.
        const std::string name = word.substr(0, word.find('='));
        if (name == "--stats" || name == "--json" || name == "--csv" || name == "--html") {
            return true;
        }
    }
    return false;
}

int runStatistics(int argc, char** argv) {
    Options o;
    if (const int status = parseOptions(argc, argv, o); status != 0) {
        return status;
    }
    if (o.help) {
        std::cout << USAGE;
        return 0;
    }
    if (o.version) {
        std::cout << versionLine() << "\n";
        return 0;
    }
    std::string folder = o.dataDir.empty() ? defaultSavesFolder() : o.dataDir;
    // The history's file name is appended to the folder as it is, so a slash has to stand between
    // them.
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    // A folder that is not there holds no history: most likely a misspelt name.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        std::cerr << "zandrel: there is no data folder " << folder << "\n";
        return 1;
    }
    const std::string path = folder + HISTORY_FILE_NAME;
    // Only the rows of every ball need the pen points.
    const HistoryRead read = readHistoryFile(path, !o.csv.empty());
    // Problems do not end the run by themselves: as long as the file was readable, the figures
    // come from the games that were read.
    for (const std::string& problem : read.problems) {
        std::cerr << "zandrel: " << path << " " << problem << "\n";
    }
    if (!read.readable) {
        return 1; // told above, like a save that failed
    }
    // These are pointers, not copies, so `read` has to outlive them.
    const std::vector<const HistoryGame*> games = chooseGames(read.games, o.filter);
    const Figures figures = computeFigures(games);
    bool good = true;
    if (!o.csv.empty()) {
        good = writeText(o.csv, ballsCsv(games)) && good;
    }
    if (!o.html.empty()) {
        // writeText stands left of && so that the page is still written after the CSV file failed.
        good = writeText(o.html, statisticsPage(games, figures, o.filter)) && good;
    }
    // --json wins over --stats when both are given, so standard output holds one JSON object and
    // no table.
    if (o.json) {
        std::cout << figuresJson(figures) << "\n";
    } else if (o.table || (o.csv.empty() && o.html.empty())) {
        std::cout << figuresTable(figures, o.filter);
    }
    return good ? 0 : 1;
}
