// Not built yet: empty until its work lands.
#include "shell/celebrations.h"

void celebrate() {}
