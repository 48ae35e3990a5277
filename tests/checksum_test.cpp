#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/checksum.h"
#include "platform/frame_checksum.h"
#include "platform/surface.h"
#include "sprite_fixtures.h"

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

// The CRC one bit at a time, straight from the polynomial.
uint32_t bitwiseCrc(const uint8_t* bytes, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        c ^= bytes[i];
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
    }
    return c ^ 0xFFFFFFFFu;
}

// Random bytes of every length around the eight-byte steps, from every
// alignment, and a whole random frame.
TEST(Checksum, EightBytesAStepGivesTheBitwiseValueOnRandomData) {
    std::mt19937 random(2026);
    std::vector<uint8_t> bytes(240 * 320 * 2 + 16);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    for (size_t start = 0; start < 8; ++start) {
        for (size_t size = 0; size <= 300; size += size < 40 ? 1 : 13) {
            ASSERT_EQ(crc32Update(0, bytes.data() + start, size),
                      bitwiseCrc(bytes.data() + start, size))
                << start << " " << size;
        }
    }
    EXPECT_EQ(crc32Update(0, bytes.data() + 3, 240 * 320 * 2),
              bitwiseCrc(bytes.data() + 3, 240 * 320 * 2));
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

// A frame like the last one checksummed reuses its value; any pixel changed,
// the first or the last, gives the new frame's own CRC, with or without room
// kept for the copy.
TEST(Checksum, FrameChecksumFollowsEveryChangeOfTheFrame) {
    fixtures::setUpScreen();
    const size_t bytes = 240 * 320 * sizeof(uint16_t);
    const auto whole = [bytes] { return crc32Update(0, workBuffer.buffer, bytes); };
    for (const bool reserved : {true, false}) {
        if (reserved) {
            reserveFrameCopy(bytes);
        }
        for (const size_t pixel : {size_t{0}, size_t{240 * 320 - 1}, size_t{12345}}) {
            const uint32_t before = whole();
            EXPECT_EQ(frameChecksum(), before);
            EXPECT_EQ(frameChecksum(), before);
            workBuffer.buffer[pixel] ^= 0x0101;
            EXPECT_EQ(frameChecksum(), whole()) << pixel;
            EXPECT_NE(frameChecksum(), before) << pixel;
            workBuffer.buffer[pixel] ^= 0x0101;
            EXPECT_EQ(frameChecksum(), before) << pixel;
        }
    }
    fixtures::tearDownScreen();
    EXPECT_EQ(frameChecksum(), 0u) << "no work buffer: the CRC of nothing";
}

} // namespace
