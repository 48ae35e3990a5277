// Not built yet: empty until its work lands.
#include "platform/headless/headless.h"

int runHeadless(int, char**) {
    return 2;
}
void headlessTrace(const std::string&) {}
void headlessBlockFor(int32_t) {}
