// Not built yet: empty until its work lands.
#include "view/help_pages.h"

void drawHelpPage() {}
