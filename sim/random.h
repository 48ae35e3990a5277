// The program's one random source: the classic C run-time generator, so that
// a given seed plays the same game everywhere.
#pragma once

#include <cstdint>

void seedRandom();
int32_t randomNumber();
void seedRandomWith(uint32_t seed);
