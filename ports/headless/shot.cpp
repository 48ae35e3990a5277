/*
 * Turns a 16-bit frame buffer into tightly packed 8-bit RGB rows, top row first, then hands them
 * to a PNG encoder chosen at build time: stb_image_write or libpng.
 */
#include "ports/headless/shot.h"

#ifdef ZANDREL_SHOT_STB
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#else
#include <png.h>
#endif

#include <vector>

namespace {

// The top bits are repeated in the low ones so that the full range is reached: 31 gives 248 | 7 =
// 255, where the shift alone would stop at 248.
uint8_t expand5(uint32_t v) {
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}
// As above with six bits: 63 gives 252 | 3 = 255.
uint8_t expand6(uint32_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

} // namespace

bool writeShot(const std::string& path, const uint16_t* origin, const DisplayProperties& display) {
    const uint32_t width = display.cxWidth;
    const uint32_t height = display.cyHeight;
    // The pitches are in bytes and origin counts 16-bit pixels, hence the halving. They stay
    // signed, so a layout that runs backwards in memory is walked correctly.
    const int32_t xPitch = display.cbxPitch >> 1;
    const int32_t yPitch = display.cbyPitch >> 1;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    size_t at = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p =
                origin[static_cast<int32_t>(x) * xPitch + static_cast<int32_t>(y) * yPitch];
            rgb[at++] = expand5((p >> 11) & 0x1F);
            rgb[at++] = expand6((p >> 5) & 0x3F);
            rgb[at++] = expand5(p & 0x1F);
        }
    }
#ifdef ZANDREL_SHOT_STB
    // Other bytes than libpng's, the same pixels. Made in memory first, so that
    // a short write is seen.
    int size = 0;
    unsigned char* png =
        stbi_write_png_to_mem(rgb.data(), static_cast<int>(width * 3), static_cast<int>(width),
                              static_cast<int>(height), 3, &size);
    if (png == nullptr) {
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool written = file != nullptr && std::fwrite(png, 1, static_cast<size_t>(size), file) ==
                                          static_cast<size_t>(size);
    // Closing flushes what is still buffered, so a failure here also means an incomplete file.
    if (file != nullptr && std::fclose(file) != 0) {
        written = false;
    }
    std::free(png);
    return written;
#else
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    const int written = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
    png_image_free(&image);
    return written != 0;
#endif
}
