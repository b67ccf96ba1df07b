#pragma once

#include <cstdint>
#include <string>

namespace tolvan::test_support {

// The wrappers an HTTP body's deflate stream comes in: "Content-Encoding: gzip" or "deflate" (zlib).
enum class ZeroStreamWrapper { Gzip, Zlib };

// The compressed form of `size` zero bytes, for answers that inflate far past what they weigh on
// the wire. Made without compressing them all: one segment of zeros is deflated after a full flush
// (so that it refers to nothing before it) and repeated, and the trailer's check value is combined
// from the segment's. It inflates, as their plain compression would, to exactly `size` zeros.
std::string compressedZeros(std::uint64_t size, ZeroStreamWrapper wrapper);

}  // namespace tolvan::test_support
