// The table of the files built into the program, written by the build
// (cmake/embed_resources.cmake) and searched by findResource.
#pragma once

#include <cstdint>

struct EmbeddedResource {
    int32_t kind; // a ResourceKind; 0 ends the table
    int32_t id;
    const uint8_t* data;
    uint32_t size;
};

extern const EmbeddedResource embeddedResources[];
