// Not built yet: empty until its work lands.
#include "platform/files.h"

long readWholeFile(const char*, void*, size_t) {
    return -1;
}
bool writeWholeFile(const char*, const void*, size_t) {
    return false;
}
