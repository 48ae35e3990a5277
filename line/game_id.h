// A game's id: 64 bits, written as sixteen lowercase hex digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

constexpr size_t GAME_ID_DIGITS = 16;

// The id's text, kept without allocating (the balls file is written after
// every ball).
struct GameIdText {
    char digits[GAME_ID_DIGITS + 1];
    std::string_view view() const { return {digits, GAME_ID_DIGITS}; }
};
GameIdText gameIdText(uint64_t id);

// The id a text names: 1 to 16 hex digits of either case, as an id is given
// by hand or by an older writer; nullopt for anything else.
std::optional<uint64_t> parseGameId(std::string_view text);
