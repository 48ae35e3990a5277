// The computer bowler.
#pragma once

// Aims at the row that brings down the most standing pins, draws the aim
// error for the opponent difficulty and throws.
void computerTurn();
