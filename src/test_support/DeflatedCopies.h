#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvan::test_support {

// The wrappers an HTTP body's deflate stream comes in: "Content-Encoding: gzip" or "deflate" (zlib).
enum class DeflateWrapper { Gzip, Zlib };

// The compressed form of `copies` copies of a segment one after the other, for answers that inflate
// far past what they weigh on the wire. Made without compressing them all: the segment is deflated
// after a full flush (so that it refers to nothing before it) and its bytes repeated, and the
// trailer's check value is combined from the segment's. It inflates, as the plain compression of
// the whole would, to exactly those copies.
std::string deflatedCopies(std::string_view segment, std::uint64_t copies, DeflateWrapper wrapper);

}  // namespace tolvan::test_support
