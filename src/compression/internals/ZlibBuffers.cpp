#include "compression/internals/ZlibBuffers.h"

#include <QByteArray>

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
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

// Below this an output is too small for the page size to matter.
constexpr std::size_t largePagesFrom = std::size_t{4} << 20;

// Asks the system to back the pages of the range with large pages where they fit. Touching fresh
// memory page by page costs more than decompressing into it; large pages take a five-hundredth
// of the faults. Only a hint: without large pages the memory stays as it is. The range is widened
// to whole pages, so that a mapping of its own is marked as a whole and not split in parts that
// could no longer be resized together.
void preferLargePages(void* data, std::size_t length)
{
    if (length < largePagesFrom) {
        return;
    }
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = begin / page * page;
    const std::uintptr_t last = (begin + length + page - 1) / page * page;
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Growing room for output of unknown size, a mapping of its own: mremap moves its pages to a larger
// range without copying them, and nothing is zero-filled.
class RawBuffer {
public:
    RawBuffer() = default;
    ~RawBuffer()
    {
        if (m_data != nullptr) {
            ::munmap(m_data, m_length);
        }
    }
    RawBuffer(const RawBuffer&) = delete;
    RawBuffer& operator=(const RawBuffer&) = delete;

    unsigned char* data() { return m_data; }
    void resize(std::size_t length)
    {
        length = std::max<std::size_t>(length, 1);
        void* grown = m_data == nullptr
                          ? ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                          : ::mremap(m_data, m_length, length, MREMAP_MAYMOVE);
        if (grown == MAP_FAILED) {
            throw std::bad_alloc();
        }
        m_data = static_cast<unsigned char*>(grown);
        m_length = length;
        preferLargePages(m_data, m_length);
    }
    // Gives the whole pages between the two offsets back to the system (they read as zero
    // afterwards): a copy that went past them then finds free pages for its own.
    void release(std::size_t begin, std::size_t end)
    {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t first = (begin + page - 1) / page * page;
        const std::size_t last = end / page * page;
        if (last > first) {
            ::madvise(m_data + first, last - first, MADV_DONTNEED);
        }
    }

private:
    unsigned char* m_data = nullptr;
    std::size_t m_length = 0;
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

// Makes the output a copy of the buffer's bytes: one copy, no zero-filling first, in pieces whose
// source pages are released as soon as they are copied, so that the output does not need as much
// fresh memory again.
template <typename Output>
void moveTo(Output& output, RawBuffer& buffer, std::size_t length)
{
    constexpr std::size_t piece = std::size_t{8} << 20;
    output.clear();
    if constexpr (std::is_same_v<Output, QByteArray>) {
        output.reserve(static_cast<qsizetype>(length));
    } else {
        output.reserve(length);
    }
    preferLargePages(output.data(), length);
    for (std::size_t copied = 0; copied < length;) {
        const std::size_t count = std::min(piece, length - copied);
        const auto* start = buffer.data() + copied;
        if constexpr (std::is_same_v<Output, std::vector<unsigned char>>) {
            output.insert(output.end(), start, start + count);
        } else if constexpr (std::is_same_v<Output, std::string>) {
            output.append(reinterpret_cast<const char*>(start), count);
        } else {
            output.append(reinterpret_cast<const char*>(start), static_cast<qsizetype>(count));
        }
        buffer.release(copied, copied + count);
        copied += count;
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
                moveTo(output, growing, outcome.length);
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
