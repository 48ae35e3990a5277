#include "platform/resources.h"

#include <cstdint>

// Laid out by the build: one row per embedded file, ended by a row of zeros.
struct EmbeddedResource {
    uint64_t kind;
    uint64_t id;
    const uint8_t* data;
    uint64_t size;
};
extern "C" const EmbeddedResource zandrel_resource_table[];

ResourceBytes findResource(ResourceKind kind, int32_t id) {
    for (const EmbeddedResource* r = zandrel_resource_table; r->kind != 0; ++r) {
        if (r->kind == static_cast<uint64_t>(kind) && r->id == static_cast<uint64_t>(id)) {
            return {r->data, static_cast<uint32_t>(r->size)};
        }
    }
    return {nullptr, 0};
}
