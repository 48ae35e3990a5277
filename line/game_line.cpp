/*
 * Checks a game line's texts in turn and copies each into the record once it passes, so a failure
 * leaves the earlier ones already stored.
 */
#include "line/game_line.h"

#include "line/game_id.h"
#include "line/instant.h"

bool keepGameTexts(const GameTexts& texts, HistoryGame& out, std::string& reason) {
    const std::optional<uint64_t> id = parseGameId(texts.id);
    if (!id) {
        reason = "\"id\" is not a 64-bit id";
        return false;
    }
    out.id = *id;
    // Times given with different fraction lengths end up alike: "09:26:53Z" is kept as
    // "09:26:53.000Z".
    const std::optional<InstantText> ended = normalisedInstant(texts.ended);
    if (!ended) {
        reason = "\"ended\" is not an ISO 8601 UTC time";
        return false;
    }
    out.ended = ended->view();
    if (!isGameType(texts.type)) {
        reason = "unknown game type";
        return false;
    }
    out.type = texts.type;
    if (!isInitials(texts.initials)) {
        reason = "\"initials\" are not three letters";
        return false;
    }
    out.initials = texts.initials;
    return true;
}
