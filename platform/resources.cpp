/*
 * Looks up built-in resources and pictures by walking tables that end at an entry with kind or id
 * 0; a miss gives a null pointer and zero sizes.
 */
#include "platform/resources.h"

#include "platform/embedded_resources.h"

ResourceBytes findResource(ResourceKind kind, int32_t id) {
    for (const EmbeddedResource* r = embeddedResources; r->kind != 0; ++r) {
        if (r->kind == static_cast<int32_t>(kind) && r->id == id) {
            return {r->data, r->size};
        }
    }
    return {nullptr, 0};
}

Picture findPicture(int32_t id) {
    for (const EmbeddedPicture* p = embeddedPictures; p->id != 0; ++p) {
        if (p->id == id) {
            return {p->width, p->height, p->pixels};
        }
    }
    return {0, 0, nullptr};
}
