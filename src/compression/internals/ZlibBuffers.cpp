#include "compression/internals/ZlibBuffers.h"

#include <QByteArray>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace tolvan::compression::internals {

namespace {

constexpr std::size_t zlibChunkLimit = std::numeric_limits<uInt>::max();
// Deflate cannot pack more than about 1032 output bytes into one input byte.
constexpr std::size_t largestInflateRatio = 1032;

Bytef* bytesOf(void* data)
{
    return static_cast<Bytef*>(data);
}

// Growing room for output of unknown size: realloc can move large blocks without copying them,
// and nothing is zero-filled.
class RawBuffer {
public:
    RawBuffer() = default;
    ~RawBuffer() { std::free(m_data); }
    RawBuffer(const RawBuffer&) = delete;
    RawBuffer& operator=(const RawBuffer&) = delete;

    unsigned char* data() { return m_data; }
    void resize(std::size_t length)
    {
        void* grown = std::realloc(m_data, std::max<std::size_t>(length, 1));
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        m_data = static_cast<unsigned char*>(grown);
    }

private:
    unsigned char* m_data = nullptr;
};

template <typename Output>
void resizeTo(Output& output, std::size_t length)
{
    if constexpr (std::is_same_v<Output, QByteArray>) {
        output.resize(static_cast<qsizetype>(length));
    } else {
        output.resize(length);
    }
}

// Feeds the input and offers output space to the stream until it ends.
template <typename Output>
ZlibOutcome runInflate(z_stream& stream, const Bytef* input, std::size_t inputLength, std::size_t maximumSize,
                       bool sizeExpected, Output& output)
{
    // One byte beyond the maximum tells an output of exactly the maximum from a larger one.
    const std::size_t limit = maximumSize == std::numeric_limits<std::size_t>::max() ? maximumSize : maximumSize + 1;
    const std::size_t possible =
        inputLength > (limit - 64) / largestInflateRatio ? limit : inputLength * largestInflateRatio + 64;
    std::size_t capacity =
        sizeExpected ? std::min(limit, possible) : std::min(std::max<std::size_t>(inputLength, 32) * 2, limit);
    resizeTo(output, capacity);
    std::size_t consumed = 0;
    std::size_t produced = 0;
    for (;;) {
        if (stream.avail_in == 0 && consumed < inputLength) {
            const std::size_t piece = std::min(inputLength - consumed, zlibChunkLimit);
            stream.next_in = const_cast<Bytef*>(input + consumed);  // zlib does not write to its input
            stream.avail_in = static_cast<uInt>(piece);
            consumed += piece;
        }
        if (produced == capacity) {
            if (capacity == limit) {
                return {Z_BUF_ERROR, true};
            }
            capacity = capacity > limit / 2 ? limit : capacity * 2;
            resizeTo(output, capacity);
        }
        const std::size_t room = std::min(capacity - produced, zlibChunkLimit);
        stream.next_out = bytesOf(output.data()) + produced;
        stream.avail_out = static_cast<uInt>(room);
        const int result = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (result == Z_STREAM_END) {
            if (produced > maximumSize) {
                return {Z_BUF_ERROR, true};
            }
            resizeTo(output, produced);
            return {Z_OK, false, produced};
        }
        if (result == Z_NEED_DICT) {
            return {Z_DATA_ERROR, false};
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            return {result, false};
        }
        if (stream.avail_out != 0 && stream.avail_in == 0 && consumed == inputLength) {
            // All input taken, room left, and the stream has not ended: the data is cut short.
            return {Z_DATA_ERROR, false};
        }
    }
}

}  // namespace

template <typename Output>
ZlibOutcome deflateBuffer(const void* input, std::size_t inputLength, Output& output)
{
    uLongf length = compressBound(static_cast<uLong>(inputLength));
    resizeTo(output, length);
    const int result =
        ::compress(bytesOf(output.data()), &length, static_cast<const Bytef*>(input), static_cast<uLong>(inputLength));
    if (result != Z_OK) {
        return {result, false};
    }
    resizeTo(output, length);
    return {Z_OK, false};
}

template <typename Output>
ZlibOutcome inflateBuffer(const void* input, std::size_t inputLength, std::size_t maximumSize, bool sizeExpected,
                          Output& output)
{
    z_stream stream{};
    const int started = inflateInit(&stream);
    if (started != Z_OK) {
        return {started, false};
    }
    ZlibOutcome outcome;
    try {
        if (sizeExpected) {
            outcome = runInflate(stream, static_cast<const Bytef*>(input), inputLength, maximumSize, true, output);
        } else {
            RawBuffer growing;
            outcome = runInflate(stream, static_cast<const Bytef*>(input), inputLength, maximumSize, false, growing);
            if (outcome.code == Z_OK) {
                resizeTo(output, outcome.length);
                if (outcome.length != 0) {
                    std::memcpy(output.data(), growing.data(), outcome.length);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        outcome = {Z_MEM_ERROR, false};
    }
    inflateEnd(&stream);
    return outcome;
}

template ZlibOutcome deflateBuffer(const void*, std::size_t, std::vector<unsigned char>&);
template ZlibOutcome deflateBuffer(const void*, std::size_t, std::string&);
template ZlibOutcome deflateBuffer(const void*, std::size_t, QByteArray&);
template ZlibOutcome inflateBuffer(const void*, std::size_t, std::size_t, bool, std::vector<unsigned char>&);
template ZlibOutcome inflateBuffer(const void*, std::size_t, std::size_t, bool, std::string&);
template ZlibOutcome inflateBuffer(const void*, std::size_t, std::size_t, bool, QByteArray&);

}  // namespace tolvan::compression::internals
