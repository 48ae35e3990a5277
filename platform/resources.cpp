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
