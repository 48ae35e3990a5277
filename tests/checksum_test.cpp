#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/checksum.h"

namespace {

uint32_t zlibCrc(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// The frame checksums in every trace must not change with the build that makes them.
TEST(Checksum, GivesTheValuesOfZlib) {
    std::vector<uint8_t> ramp(70000);
    for (size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        {0x00},
        {0xFF},
        {'1', '2', '3', '4', '5', '6', '7', '8', '9'},
        std::vector<uint8_t>(240 * 320 * 2, 0xFF),
        ramp,
    };
    for (const std::vector<uint8_t>& bytes : cases) {
        EXPECT_EQ(crc32Update(0, bytes.data(), bytes.size()), zlibCrc(bytes)) << bytes.size();
    }
    const std::string check = "123456789";
    EXPECT_EQ(crc32Update(0, check.data(), check.size()), 0xCBF43926u);
}

TEST(Checksum, ChainedPartsGiveTheWhole) {
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i ^ (i >> 3));
    }
    const uint32_t whole = crc32Update(0, bytes.data(), bytes.size());
    for (size_t split : {size_t{0}, size_t{1}, size_t{499}, size_t{1000}}) {
        const uint32_t first = crc32Update(0, bytes.data(), split);
        EXPECT_EQ(crc32Update(first, bytes.data() + split, bytes.size() - split), whole) << split;
    }
}

} // namespace
