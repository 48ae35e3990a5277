// Builds recordings in the canonical 44-byte WAV form for the sound tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// A recording in the canonical 44-byte form.
inline std::vector<uint8_t> makeWave(const std::vector<uint8_t>& samples, uint16_t bits = 8,
                                     uint32_t rate = 11025, uint16_t channels = 1) {
    std::vector<uint8_t> w(44 + samples.size());
    // WAV fields are little-endian whatever the host's byte order: 11025 (0x2B11) is stored as 11
    // 2B.
    auto put16 = [&](size_t at, uint32_t v) {
        w[at] = static_cast<uint8_t>(v);
        w[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    // Counts bytes, not samples: 16-bit samples must arrive already split, low byte first.
    const auto size = static_cast<uint32_t>(samples.size());
    std::memcpy(w.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so 100 sample bytes give 136.
    put32(4, size + 36);
    std::memcpy(w.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, channels);
    put32(24, rate);
    // Bytes per second; multiplying before dividing by 8 keeps the division exact for whole-byte
    // sample widths.
    put32(28, rate * channels * bits / 8);
    put16(32, static_cast<uint32_t>(channels * bits / 8));
    put16(34, bits);
    std::memcpy(w.data() + 36, "data", 4);
    put32(40, size);
    std::copy(samples.begin(), samples.end(), w.begin() + 44);
    return w;
}
