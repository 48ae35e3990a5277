// A fresh, empty data directory for each test, seen by the game through a copy
// of the current platform binding whose data directory points at it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/game_data.h"
#include "platform/platform.h"
#include "sim/game_reset.h"
#include "sim/saved_files.h"

namespace data_dir {

// The binding takes a plain function pointer, which can't carry a fixture object, so the path is
// kept in this one static string that dataDirectory can reach.
inline std::string& current() {
    static std::string directory;
    return directory;
}

inline const char* dataDirectory() {
    return current().c_str();
}

} // namespace data_dir

class DataDirTest : public testing::Test {
  protected:
    // The order matters: the directory and its path exist before the binding that reports them is
    // selected, and the game data is reset before findProgramDirectory looks for the directory.
    // Only dataDirectory is replaced in the copied table.
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/zandrel-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        data_dir::current() = dir.string() + "/";
        previous = *currentPlatformBinding();
        binding = previous;
        binding.dataDirectory = data_dir::dataDirectory;
        selectPlatformBinding(&binding);
        resetGameData();
        findProgramDirectory();
    }

    void TearDown() override {
        selectPlatformBinding(&previous);
        std::filesystem::remove_all(dir);
        resetGameData();
    }

    std::filesystem::path file(const char* name) const { return dir / name; }

    // A file that can't be opened gives an empty vector, just like an empty file.
    std::vector<uint8_t> readBytes(const char* name) const {
        std::ifstream in(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    void writeBytes(const char* name, const void* data, size_t size) const {
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    // Writes the record's memory as it stands, padding included, so Record must be trivially
    // copyable.
    template <typename Record> void writeRecord(const char* name, const Record& record) const {
        writeBytes(name, &record, sizeof record);
    }

    std::filesystem::path dir;
    PlatformBinding binding{};
    PlatformBinding previous{}; // the table before the test's, copied
};

// Little-endian int32 at a byte offset of a file's contents.
inline int32_t int32At(const std::vector<uint8_t>& bytes, size_t offset) {
    // Bytes 10 27 00 00 (hex) give 10000. With fewer than four bytes left, at() throws.
    const uint32_t value = uint32_t{bytes.at(offset)} | uint32_t{bytes.at(offset + 1)} << 8 |
                           uint32_t{bytes.at(offset + 2)} << 16 |
                           uint32_t{bytes.at(offset + 3)} << 24;
    return static_cast<int32_t>(value);
}
