/*
 * Turns pictures and sound samples into file bytes and reads BMP files back. The encoders build a
 * whole file in a byte vector, which writeFile can store, and readFile fills the kind of buffer
 * that decodeBmp parses; writePng goes straight to disk through libpng instead. BMP stores its
 * bottom row first and blue before red, so encoding and decoding both flip the rows and swap the
 * channels. Functions that can fail return false without giving a reason.
 */
#include "picture.h"

#include <cstdio>
#include <png.h>

namespace artgen {

Picture::Picture(int w, int h, Rgb fill)
    : width(w), height(h), pixels(static_cast<std::size_t>(w * h), fill) {}

// The copy is a plain 24-bit picture even when the source is indexed: the new Picture starts with
// indexed false, and neither the table nor the indices are carried over. Since at() does no range
// check, a rectangle running past the right edge would pick up pixels of the next row.
Picture Picture::crop(int x, int y, int w, int h) const {
    Picture out(w, h);
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            out.at(col, row) = at(x + col, y + row);
        }
    }
    return out;
}

namespace {

// Writes the low byte first and drops anything above 16 bits. put32 sends its lower half first, so
// 0x12345678 comes out as 78 56 34 12.
void put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(static_cast<std::uint8_t>(x & 0xFF));
    v.push_back(static_cast<std::uint8_t>((x >> 8) & 0xFF));
}

void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// Copies exactly four characters and no terminator, so a shorter name must be padded, like "fmt "
// with its trailing space.
void putTag(std::vector<std::uint8_t>& v, const char* tag) {
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<std::uint8_t>(tag[i]));
    }
}

// Inverse of put16. The caller must make sure that both bytes exist, and four bytes for get32.
std::uint32_t get16(const std::vector<std::uint8_t>& v, std::size_t at) {
    return static_cast<std::uint32_t>(v[at] | (v[at + 1] << 8));
}

std::uint32_t get32(const std::vector<std::uint8_t>& v, std::size_t at) {
    return get16(v, at) | (get16(v, at + 2) << 16);
}

constexpr std::uint32_t PELS_PER_METRE = 2835; // 72 dpi

} // namespace

std::vector<std::uint8_t> encodeBmp(const Picture& p) {
    const int bits = p.indexed ? 8 : 24;
    // BMP rows are rounded up to a multiple of four bytes: 5 pixels of 24 bits need 15 bytes and
    // take 16.
    const std::uint32_t rowBytes = static_cast<std::uint32_t>((p.width * bits / 8 + 3) / 4 * 4);
    const std::uint32_t tableBytes = p.indexed ? 1024 : 0;
    const std::uint32_t offset = 14 + 40 + tableBytes;
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(p.height);
    std::vector<std::uint8_t> v;
    v.reserve(offset + imageBytes);
    v.push_back('B');
    v.push_back('M');
    put32(v, offset + imageBytes);
    put32(v, 0);
    put32(v, offset);
    put32(v, 40);
    put32(v, static_cast<std::uint32_t>(p.width));
    put32(v, static_cast<std::uint32_t>(p.height)); // positive: rows stored bottom-up
    put16(v, 1);
    put16(v, static_cast<std::uint32_t>(bits));
    put32(v, 0); // BI_RGB
    put32(v, imageBytes);
    put32(v, PELS_PER_METRE);
    put32(v, PELS_PER_METRE);
    put32(v, p.indexed ? 256 : 0);
    put32(v, 0);
    if (p.indexed) {
        for (const Rgb& c : p.palette) {
            v.push_back(c.b);
            v.push_back(c.g);
            v.push_back(c.r);
            v.push_back(0);
        }
    }
    for (int y = p.height - 1; y >= 0; --y) {
        const std::size_t start = v.size();
        for (int x = 0; x < p.width; ++x) {
            if (p.indexed) {
                // An indexed picture is written from its indices alone, so a change made only to
                // its pixels does not reach the file.
                v.push_back(p.indices[static_cast<std::size_t>(y * p.width + x)]);
            } else {
                const Rgb& c = p.at(x, y);
                v.push_back(c.b);
                v.push_back(c.g);
                v.push_back(c.r);
            }
        }
        // Pads the row with zeros up to rowBytes, in either pixel format.
        v.resize(start + rowBytes, 0);
    }
    return v;
}

// Builds into a local picture that is moved to out at the very end, so out keeps its old contents
// whenever the result is false.
bool decodeBmp(const std::vector<std::uint8_t>& v, Picture& out) {
    if (v.size() < 54 || v[0] != 'B' || v[1] != 'M' || get32(v, 14) != 40) {
        return false;
    }
    const auto width = static_cast<std::int32_t>(get32(v, 18));
    const auto height = static_cast<std::int32_t>(get32(v, 22));
    const std::uint32_t bits = get16(v, 28);
    const std::uint32_t offset = get32(v, 10);
    // A negative height, which BMP uses for rows stored top-down, is refused here together with
    // compressed data.
    if (width < 1 || height < 1 || get32(v, 30) != 0 || (bits != 8 && bits != 24)) {
        return false;
    }
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * bits / 8 + 3) / 4 * 4;
    if (offset + rowBytes * static_cast<std::size_t>(height) > v.size()) {
        return false;
    }
    Picture p(width, height);
    if (bits == 8) {
        // Zero stands for a full table. After a shorter one the remaining palette entries stay
        // black, so an index beyond it decodes to black.
        std::uint32_t used = get32(v, 46);
        if (used == 0) {
            used = 256;
        }
        // The table must end before the pixel data starts: with 256 colours that is at byte 54 +
        // 1024 = 1078.
        if (used > 256 || 54 + used * 4 > offset) {
            return false;
        }
        p.indexed = true;
        for (std::uint32_t i = 0; i < used; ++i) {
            const std::size_t at = 54 + i * 4;
            p.palette[i] = {v[at + 2], v[at + 1], v[at]};
        }
        p.indices.resize(static_cast<std::size_t>(width * height));
    }
    for (int y = 0; y < height; ++y) {
        // With height 10, y = 0 reads the tenth stored row and y = 9 the first.
        const std::size_t row = offset + static_cast<std::size_t>(height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            if (bits == 8) {
                const std::uint8_t index = v[row + static_cast<std::size_t>(x)];
                p.indices[static_cast<std::size_t>(y * width + x)] = index;
                p.at(x, y) = p.palette[index];
            } else {
                const std::size_t at = row + static_cast<std::size_t>(x) * 3;
                p.at(x, y) = {v[at + 2], v[at + 1], v[at]};
            }
        }
    }
    out = std::move(p);
    return true;
}

std::vector<std::uint8_t> encodeWav(const std::vector<std::uint8_t>& samples) {
    const auto n = static_cast<std::uint32_t>(samples.size());
    std::vector<std::uint8_t> v;
    v.reserve(44 + n);
    putTag(v, "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file, so 1000 samples give 1036 in a file
    // of 1044 bytes.
    put32(v, 36 + n);
    putTag(v, "WAVE");
    putTag(v, "fmt ");
    put32(v, 16);
    put16(v, 1);     // PCM
    put16(v, 1);     // mono
    put32(v, 11025); // samples per second
    put32(v, 11025); // bytes per second
    put16(v, 1);     // block alignment
    put16(v, 8);     // bits per sample
    putTag(v, "data");
    put32(v, n);
    v.insert(v.end(), samples.begin(), samples.end());
    return v;
}

// Writes the pixels as RGB for both kinds of picture; an indexed one loses its table. A failure
// after opening leaves an incomplete file at the path.
bool writePng(const std::string& path, const Picture& p) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // No error handlers were passed, so a libpng error jumps back to this setjmp, which then
    // returns nonzero. One branch thus cleans up after both a failed setup and a failed write. The
    // null test comes first because png_jmpbuf needs a valid png.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(p.width) * 3);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const Rgb& c = p.at(x, y);
            row[static_cast<std::size_t>(x) * 3] = c.r;
            row[static_cast<std::size_t>(x) * 3 + 1] = c.g;
            row[static_cast<std::size_t>(x) * 3 + 2] = c.b;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed
    // write.
    return std::fclose(f) == 0;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first in the condition so that it also happens after a short write. An empty
    // vector succeeds and leaves an empty file.
    return std::fclose(f) == 0 && ok;
}

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    // Old contents are dropped only once the file is open, so bytes is unchanged when opening
    // fails.
    bytes.clear();
    std::uint8_t buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(f);
    return true;
}

} // namespace artgen
