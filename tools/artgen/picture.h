// Pictures in memory and their files: BMP (24-bit or 8-bit with a colour table), WAV and PNG.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace artgen {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// A picture of 24-bit pixels, top row first. An indexed picture also keeps its colour table
// and one index a pixel; its pixels then always equal the table entries of their indices.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    bool indexed = false;
    std::array<Rgb, 256> palette{};
    std::vector<std::uint8_t> indices;

    Picture() = default;
    Picture(int w, int h, Rgb fill = {});
    Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
    const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    // A copy of the rectangle (x, y, w, h), which must lie inside the picture.
    Picture crop(int x, int y, int w, int h) const;
};

std::vector<std::uint8_t> encodeBmp(const Picture& picture);
// Decodes an uncompressed 24-bit or 8-bit BMP; false on anything else.
bool decodeBmp(const std::vector<std::uint8_t>& bytes, Picture& out);

// A canonical 44-byte-header WAV file of 8-bit unsigned mono samples at 11,025 Hz.
std::vector<std::uint8_t> encodeWav(const std::vector<std::uint8_t>& samples);

bool writePng(const std::string& path, const Picture& picture);

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes);

} // namespace artgen
