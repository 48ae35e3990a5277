/*
 * Turns a 64-bit game id into fixed-width hex text and back, one digit for four bits.
 */
#include "line/game_id.h"

GameIdText gameIdText(uint64_t id) {
    static constexpr char HEX[] = "0123456789abcdef";
    GameIdText text{};
    // Fills from the right, lowest four bits first, so a small id keeps its leading zeros: 0x2f
    // gives fourteen zeros, then "2f".
    for (size_t i = GAME_ID_DIGITS; i-- > 0; id >>= 4) {
        text.digits[i] = HEX[id & 0xf];
    }
    text.digits[GAME_ID_DIGITS] = '\0';
    return text;
}

std::optional<uint64_t> parseGameId(std::string_view text) {
    // At sixteen digits or fewer, the shift below never pushes one out of the 64 bits.
    if (text.empty() || text.size() > GAME_ID_DIGITS) {
        return std::nullopt;
    }
    uint64_t id = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        id = id << 4 | static_cast<uint64_t>(digit);
    }
    return id;
}
