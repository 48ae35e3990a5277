// Not built yet: empty until its work lands.
#include "shell/menu_panel.h"

void drawMenuPanel() {}
void backToGame() {}
void toggleMenuPanel() {}
void openMenuPanelIfIdle() {}
