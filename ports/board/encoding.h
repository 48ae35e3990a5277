// What an answer's bytes are sent as: gzip for a client that takes it, and a
// validator (an ETag) that lets a client or a cache in front ask again for
// the same bytes and be told 304 Not Modified.
#pragma once

#include <string>
#include <string_view>

// zlib's levels: the best for a file gzipped once, the default (nearly as
// small, a quarter quicker) for an answer gzipped each time it is made.
constexpr int GZIP_BEST = 9;
constexpr int GZIP_QUICK = 6;

// The bytes gzipped at that level.
std::string gzipped(std::string_view bytes, int level = GZIP_QUICK);

// Whether an Accept-Encoding header takes gzip: gzip (or x-gzip) with a q
// above 0, or, when it names neither, * with a q above 0.
bool acceptsGzip(std::string_view acceptEncoding);

// A weak validator for the bytes, W/"..." from a 64-bit hash of them: the
// same for the gzipped and the plain form, which say the same thing.
std::string entityTag(std::string_view bytes);

// Whether an If-None-Match header names this tag (or is *), compared weakly
// as HTTP asks of If-None-Match.
bool tagMatches(std::string_view ifNoneMatch, std::string_view tag);

// One answer's bytes as sent: the plain ones, their gzip and their tag.
// `varies`: the answer has a gzip form for a client that takes it, in `gzip`
// or made when first asked for.
struct Representation {
    std::string plain;
    std::string gzip;
    std::string tag;
    bool varies = false;
};

// The representation of these bytes; they are gzipped at `level` when
// `compress` says so and the gzip is smaller.
Representation representationOf(std::string bytes, bool compress, int level = GZIP_QUICK);
