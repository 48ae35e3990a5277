// The pictures, recordings and icon that ship inside the program.
#pragma once

#include <cstdint>

enum class ResourceKind : int32_t {
    Bitmap = 1, // FIRST_SPRITE..LAST_SPRITE (resources/sprite_ids.h), BMP files, built in
                // as decoded pictures (see findPicture)
    Sound = 2,  // 132..138, WAV files
    Icon = 3,   // 101, BMP file
};

struct ResourceBytes {
    const uint8_t* data; // null when the program has no such resource
    uint32_t size;
};

ResourceBytes findResource(ResourceKind kind, int32_t id);

// A bitmap of the program as the build decoded it: width * height pixels of
// three bytes (blue, green, red), top row first, no gaps.
struct Picture {
    int32_t width;
    int32_t height;
    const uint8_t* pixels; // null when the program has no such bitmap
};

Picture findPicture(int32_t id);
