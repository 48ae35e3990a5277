// The board page served at /board, embedded at build time from board.html.
#pragma once

extern const char boardPage[];
extern const unsigned long boardPageSize;
