// The tables of the files built into the program, written by the build
// (cmake/embed_resources.cmake) and searched by findResource and findPicture.
#pragma once

#include <cstdint>

struct EmbeddedResource {
    int32_t kind; // a ResourceKind; 0 ends the table
    int32_t id;
    const uint8_t* data;
    uint32_t size;
};

extern const EmbeddedResource embeddedResources[];

// The bitmaps, decoded by the build: width * height pixels of three bytes
// (blue, green, red), top row first, no gaps. An id of 0 ends the table.
struct EmbeddedPicture {
    int32_t id;
    int32_t width;
    int32_t height;
    const uint8_t* pixels;
};

extern const EmbeddedPicture embeddedPictures[];
