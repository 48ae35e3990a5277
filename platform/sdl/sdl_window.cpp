// Not built yet: empty until its work lands.
#include "platform/sdl/sdl_binding.h"

int runWindow(int, char**) {
    return 1;
}
