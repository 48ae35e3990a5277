// Not built yet: empty until its work lands.
#include "sim/computer.h"

void computerTurn() {}
