// The lane hit table, the pin fall at the end of a roll and the pin scatter.
#pragma once

#include <cstdint>

#include "data/game_data.h"

void loadBuiltInHitTable(LaneHitTable& table);
void applyThrowDifficulty();
// A resumed match is played on the hit table of the difficulty it was started
// at; a record that did not keep it (0) resumes on the built-in table.
void applyResumedMatchDifficulty();

// Hit-table row of a lateral position: whole units - 7, clamped to 0..152.
int32_t laneRow(int32_t lateral);

// One pass over the pins with the ball in row r: hits[i] becomes 4 for a pin
// struck by the ball, 1 for a pin knocked down by another, 0 otherwise.
// A row outside the table (152) strikes nothing. Returns the number of standing pins brought down.
int32_t pinPass(const LaneHitTable& table, int32_t row, const int32_t pins[PIN_COUNT],
                int32_t hits[PIN_COUNT]);

int32_t resolvePins();
int32_t pinSideSpeed(int32_t a);
void scatterStep();
void endScatter();
