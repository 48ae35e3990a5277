// The end of a ball's pen points, found 64 bytes at a time with SSE2 when the
// points are written as this game writes them, so that a line read without
// its points need not read them number by number.
#pragma once

#include "line/padded_line.h"

#if defined(__SSE2__)
#define ZANDREL_PEN_POINTS_SKIP 1

// The ']' closing a ball's pen points, given `at` just after their '[' within
// the line, when they are written as this game writes them: [x,y] pairs of
// whole numbers of at most seven digits (so well inside the points' range), no
// spaces, at most MAX_POINTS pairs. nullptr for any other text. Reads in
// steps of 64 bytes up to the line's end, into its padding.
const char* penPointsEnd(const char* at, const PaddedLine& line);
#endif
