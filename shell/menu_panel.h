// The sliding menu panel and its five pages.
#pragma once

void drawMenuPanel();
void backToGame();
void toggleMenuPanel();
void openMenuPanelIfIdle();
