/*
 * Builds a gzip or zlib stream of a repeated segment while deflating that segment only three
 * times. The compressed bytes of the second pass stand for each copy after the first, which works
 * because a full flush byte-aligns the output and drops the match history. SegmentDeflater carries
 * the zlib state from pass to pass, so the finishing call must come last. The trailer is then
 * rebuilt from the check of one segment, combined once per copy.
 */
#include "test_support/DeflatedCopies.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace tolvan::test_support {
namespace {

class SegmentDeflater {
public:
    explicit SegmentDeflater(DeflateWrapper wrapper)
    {
        // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its
        // own; the window stays at 32 KiB.
        const int windowBits = wrapper == DeflateWrapper::Gzip ? 15 + 16 : 15;
        if (deflateInit2(&m_stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error("the deflater did not start");
        }
    }
    ~SegmentDeflater() { deflateEnd(&m_stream); }
    SegmentDeflater(const SegmentDeflater&) = delete;
    SegmentDeflater& operator=(const SegmentDeflater&) = delete;

    // What deflating the input adds to the stream, ended with `flush`.
    std::string deflate(std::string_view input, int flush)
    {
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        m_stream.avail_in = static_cast<uInt>(input.size());
        std::string output;
        char buffer[65536];
        int result = Z_OK;
        do {
            m_stream.next_out = reinterpret_cast<Bytef*>(buffer);
            m_stream.avail_out = sizeof buffer;
            result = ::deflate(&m_stream, flush);
            // Z_BUF_ERROR is let through, because it only says that a call could make no progress,
            // for example with nothing left to flush.
            if (result == Z_STREAM_ERROR) {
                throw std::runtime_error("the deflater failed");
            }
            output.append(buffer, sizeof buffer - m_stream.avail_out);
        } while (m_stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        return output;
    }

private:
    // Zero-initialised because deflateInit2 reads the allocator fields, where null selects zlib's
    // default ones.
    z_stream m_stream{};
};

void appendLittleEndian(std::string& text, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        text += static_cast<char>((value >> shift) & 0xFFU);
    }
}

// Zlib's Adler-32 is stored highest byte first, unlike the gzip fields: 0x01020304 becomes 01 02
// 03 04.
void appendBigEndian(std::string& text, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        text += static_cast<char>((value >> shift) & 0xFFU);
    }
}

}  // namespace

std::string deflatedCopies(std::string_view segment, std::uint64_t copies, DeflateWrapper wrapper)
{
    const bool gzip = wrapper == DeflateWrapper::Gzip;
    SegmentDeflater deflater(wrapper);
    // Too few copies to fill the three passes below. Zero copies leave the input empty and give a
    // valid stream that inflates to nothing.
    if (copies < 3) {
        std::string whole;
        for (std::uint64_t index = 0; index < copies; ++index) {
            whole += segment;
        }
        return deflater.deflate(whole, Z_FINISH);
    }
    // The first copy carries the stream's header; the second and third show that the segment
    // after a full flush deflates to the same bytes each time, so that the copies are what the
    // deflater would have written.
    std::string stream = deflater.deflate(segment, Z_FULL_FLUSH);
    const std::string deflated = deflater.deflate(segment, Z_FULL_FLUSH);
    // This third pass serves only the comparison and its bytes are dropped. With 5 copies the
    // stream holds the first pass and 4 repeats of the second.
    if (deflater.deflate(segment, Z_FULL_FLUSH) != deflated) {
        throw std::logic_error("a segment deflated to other bytes after a full flush");
    }
    for (std::uint64_t index = 1; index < copies; ++index) {
        stream += deflated;
    }
    // The deflater's trailer checks the three copies it saw: the stream's own checks them all.
    std::string end = deflater.deflate({}, Z_FINISH);
    // Gzip ends with a CRC-32 and a length of 4 bytes each, zlib with a 4-byte Adler-32.
    const std::size_t trailerSize = gzip ? 8 : 4;
    if (end.size() < trailerSize) {
        throw std::logic_error("the deflater ended with no trailer");
    }
    end.resize(end.size() - trailerSize);
    stream += end;

    const auto* bytes = reinterpret_cast<const Bytef*>(segment.data());
    const auto length = static_cast<uInt>(segment.size());
    const uLong segmentCheck = gzip ? crc32(0, bytes, length) : adler32(1, bytes, length);
    uLong check = gzip ? crc32(0, Z_NULL, 0) : adler32(0, Z_NULL, 0);
    // Combining needs only the two checks and the length of the second part, so each round costs
    // no pass over the segment's bytes.
    for (std::uint64_t index = 0; index < copies; ++index) {
        check = gzip ? crc32_combine64(check, segmentCheck, static_cast<z_off64_t>(segment.size()))
                     : adler32_combine64(check, segmentCheck, static_cast<z_off64_t>(segment.size()));
    }
    if (gzip) {
        appendLittleEndian(stream, static_cast<std::uint32_t>(check));
        // Only the low 32 bits are stored: 5 copies of 1000 bytes give 5000. The mask keeps them
        // right even if the 64-bit product wraps.
        appendLittleEndian(stream, static_cast<std::uint32_t>((copies * segment.size()) & 0xFFFFFFFFU));
    } else {
        appendBigEndian(stream, static_cast<std::uint32_t>(check));
    }
    return stream;
}

}  // namespace tolvan::test_support
