// Runs the headless game in the test process: one folder per test holds the
// script, the trace, the shots and the saved files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ports/headless/headless.h"

namespace fs = std::filesystem;

inline std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TraceLine {
    int64_t ms;
    std::string event;
};

class HeadlessRun : public ::testing::Test {
  protected:
    fs::path dir;

    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process number keeps two suites running at once (another build's)
        // out of each other's folders.
        dir = fs::path(::testing::TempDir()) / (std::string(info->test_suite_name()) + "_" +
                                                info->name() + "_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    fs::path file(const std::string& name) const { return dir / name; }

    // Runs the headless game in this process on the script text.
    int play(const std::string& script, std::vector<std::string> extra = {}) {
        std::ofstream(file("script.txt")) << script;
        std::vector<std::string> args = {"zandrel",    "--headless",
                                         "--script",   file("script.txt").string(),
                                         "--trace",    file("trace.txt").string(),
                                         "--data-dir", dir.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        return runHeadless(static_cast<int>(args.size()), argv.data());
    }

    std::vector<TraceLine> trace() const {
        std::vector<TraceLine> lines;
        std::istringstream in(readAll(file("trace.txt")));
        std::string line;
        while (std::getline(in, line)) {
            const size_t space = line.find(' ');
            lines.push_back({std::stoll(line.substr(0, space)), line.substr(space + 1)});
        }
        return lines;
    }

    std::vector<std::string> events(const std::string& prefix = "") const {
        std::vector<std::string> out;
        for (const TraceLine& l : trace()) {
            if (l.event.rfind(prefix, 0) == 0) {
                out.push_back(std::to_string(l.ms) + " " + l.event);
            }
        }
        return out;
    }

    // The normal tick period, from the last timer start of start-up.
    int64_t startPeriod() const {
        int64_t period = 0;
        for (const TraceLine& l : trace()) {
            if (l.ms != 0 || l.event.rfind("timer ", 0) != 0) {
                break;
            }
            period = std::stoll(l.event.substr(6));
        }
        return period;
    }
};
