// The help pages, turned with their next and previous buttons.
#pragma once

#include <cstdint>

constexpr int32_t HELP_PAGE_COUNT = 8;

void drawHelpPage();
