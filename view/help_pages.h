// The eight help pages.
#pragma once

void drawHelpPage();
