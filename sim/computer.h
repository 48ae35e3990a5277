// The computer bowler.
#pragma once

void computerTurn();
