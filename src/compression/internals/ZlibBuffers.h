#pragma once

#include <cstddef>

namespace tolvan::compression::internals {

// The outcome of a one-shot zlib operation on a buffer.
struct ZlibOutcome {
    // zlib's result code (Z_OK, Z_DATA_ERROR ...).
    int code = 0;
    // The decompressed output would have been larger than allowed.
    bool tooLarge = false;
    // The length of the output.
    std::size_t length = 0;
};

// Compresses into `output`, resizing it to the compressed length. Output is any contiguous byte
// container with resize(), data() and size().
template <typename Output>
ZlibOutcome deflateBuffer(const void* input, std::size_t inputLength, Output& output);

// Decompresses into `output`, cutting it to the decompressed length. Without an expected size the
// buffer grows from twice the input length, doubling, up to `maximumSize` bytes; with one, room
// for it is taken at once (never more than the input could decompress to).
template <typename Output>
ZlibOutcome inflateBuffer(const void* input, std::size_t inputLength, std::size_t maximumSize, bool sizeExpected,
                          Output& output);

}  // namespace tolvan::compression::internals
