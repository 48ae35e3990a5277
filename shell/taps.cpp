// Not built yet: empty until its work lands.
#include "shell/taps.h"

void dispatchTap() {}
