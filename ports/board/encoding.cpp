/*
 * Turns an answer's bytes into what HTTP sends, and reads the two request headers that choose
 * between those forms. representationOf tags the plain bytes and gzips them when asked, keeping
 * the gzip if it is the smaller. acceptsGzip and tagMatches read their headers through one list
 * walker, forEachMember, which works on views into the caller's string and copies nothing. No
 * state is shared between calls.
 */
#include "ports/board/encoding.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Calls `each` with every comma-separated member of a header's list, trimmed.
template <typename Each> void forEachMember(std::string_view list, Each each) {
    while (!list.empty()) {
        // Without a comma `comma` is npos, and substr(0, npos) is the whole rest, so the last
        // member needs no case of its own.
        const size_t comma = list.find(',');
        const std::string_view member = trimmed(list.substr(0, comma));
        if (!member.empty()) {
            each(member);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
    }
}

// The q of a coding's parameters ("q=0.5"), 1 without one.
double qualityOf(std::string_view parameters) {
    // A later q replaces an earlier one; other parameters are passed over.
    double q = 1.0;
    while (!parameters.empty()) {
        const size_t semicolon = parameters.find(';');
        const std::string_view p = trimmed(parameters.substr(0, semicolon));
        if (p.size() > 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') {
            // strtod needs a terminated string, which a view into the header does not promise.
            const std::string value(p.substr(2));
            char* end = nullptr;
            q = std::strtod(value.c_str(), &end);
            if (end == value.c_str()) {
                q = 0.0; // not a number: not an acceptance
            }
        }
        if (semicolon == std::string_view::npos) {
            break;
        }
        parameters.remove_prefix(semicolon + 1);
    }
    return q;
}

} // namespace

std::string gzipped(std::string_view bytes, int level) {
    z_stream z{};
    // 15 window bits, plus 16: a gzip header and trailer around the deflate.
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("zlib cannot start a gzip stream");
    }
    // deflateBound's size is enough for the whole stream, so the one deflate call with Z_FINISH
    // can end it without a loop; the string is cut to the true length afterwards.
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (done != Z_STREAM_END) {
        throw std::runtime_error("zlib cannot gzip an answer");
    }
    return out;
}

bool acceptsGzip(std::string_view header) {
    // gzip named decides; else * does.
    std::optional<double> named;
    std::optional<double> any;
    forEachMember(header, [&](std::string_view member) {
        const size_t semicolon = member.find(';');
        const std::string_view coding = trimmed(member.substr(0, semicolon));
        const double q =
            qualityOf(semicolon == std::string_view::npos ? std::string_view()
                                                          : member.substr(semicolon + 1));
        if (sameLetters(coding, "gzip") || sameLetters(coding, "x-gzip")) {
            // The larger q of gzip and x-gzip counts. "gzip;q=0, *" leaves named at 0 and any at
            // 1, and the answer is no: a refusal by name beats the star.
            named = std::max(named.value_or(0.0), q);
        } else if (coding == "*") {
            any = q;
        }
    });
    return named ? *named > 0.0 : any.value_or(0.0) > 0.0;
}

std::string entityTag(std::string_view bytes) {
    // FNV-1a, 64 bits: enough to tell one answer from the next of one address.
    uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char text[24];
    std::snprintf(text, sizeof text, "W/\"%016llx\"", static_cast<unsigned long long>(hash));
    return text;
}

bool tagMatches(std::string_view header, std::string_view tag) {
    // Drops the weak mark, so that W/"ab" and "ab" compare equal.
    const auto opaque = [](std::string_view t) { return t.substr(0, 2) == "W/" ? t.substr(2) : t; };
    bool matched = false;
    forEachMember(header, [&](std::string_view member) {
        matched = matched || member == "*" || opaque(member) == opaque(tag);
    });
    return matched;
}

Representation representationOf(std::string bytes, bool compress, int level) {
    Representation r;
    // Taken from the plain bytes before they are moved into r.plain at the end.
    r.tag = entityTag(bytes);
    if (compress) {
        std::string gz = gzipped(bytes, level);
        // The gzip header and trailer cost 18 bytes, so a very short answer grows; r.gzip then
        // stays empty and varies false.
        if (gz.size() < bytes.size()) {
            r.gzip = std::move(gz);
            r.varies = true;
        }
    }
    r.plain = std::move(bytes);
    return r;
}
