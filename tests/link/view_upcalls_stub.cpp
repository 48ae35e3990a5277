// Every call view/upcalls.h lists, doing nothing, for a program that links the
// pictures without the shell above them.
#include "view/upcalls.h"

[[gnu::weak]] void drawMenuPanel() {}
