// What the pictures ask of the shell above them.
#pragma once

// shell/menu_panel.cpp: the lane's frame ends with the menu panel, drawn over
// the ball, while the panel is in or sliding.
void drawMenuPanel();
