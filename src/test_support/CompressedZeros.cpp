/*
 * Builds a gzip or zlib stream of zeros by deflating a few segments of 1 MiB and repeating the
 * bytes of one of them. ZeroDeflater keeps one zlib stream open across calls, so its calls must
 * come in stream order: the first segment, two probes that must match, then the remainder with the
 * finish. The deflater's own trailer is cut off and replaced by one computed for the full size.
 * Sizes below three segments are deflated in one call.
 */
#include "test_support/CompressedZeros.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace tolvan::test_support {
namespace {

constexpr std::uint64_t zeroSegmentSize = 1 << 20;

// Owns one zlib stream for its lifetime. It cannot be copied, because zlib's internal state points
// back to its z_stream and two owners would both end it.
class ZeroDeflater {
public:
    explicit ZeroDeflater(ZeroStreamWrapper wrapper)
    {
        const int windowBits = wrapper == ZeroStreamWrapper::Gzip ? 15 + 16 : 15;
        if (deflateInit2(&m_stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error("the deflater did not start");
        }
    }
    ~ZeroDeflater() { deflateEnd(&m_stream); }
    ZeroDeflater(const ZeroDeflater&) = delete;
    ZeroDeflater& operator=(const ZeroDeflater&) = delete;

    // What deflating that many zeros adds to the stream, ended with `flush`.
    std::string deflate(std::uint64_t zeros, int flush)
    {
        const std::string input(zeros, '\0');
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        m_stream.avail_in = static_cast<uInt>(input.size());
        std::string output;
        char buffer[65536];
        int result = Z_OK;
        // A full buffer may mean that more output is pending, so the call repeats with the same
        // flush until space is left over; finishing also has to reach Z_STREAM_END.
        do {
            m_stream.next_out = reinterpret_cast<Bytef*>(buffer);
            m_stream.avail_out = sizeof buffer;
            result = ::deflate(&m_stream, flush);
            if (result == Z_STREAM_ERROR) {
                throw std::runtime_error("the deflater failed");
            }
            output.append(buffer, sizeof buffer - m_stream.avail_out);
        } while (m_stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        return output;
    }

private:
    z_stream m_stream{};
};

// Appends the lowest byte first: 0x01020304 becomes 04 03 02 01.
void appendLittleEndian(std::string& text, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        text += static_cast<char>((value >> shift) & 0xFFU);
    }
}

void appendBigEndian(std::string& text, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        text += static_cast<char>((value >> shift) & 0xFFU);
    }
}

}  // namespace

std::string compressedZeros(std::uint64_t size, ZeroStreamWrapper wrapper)
{
    ZeroDeflater deflater(wrapper);
    const std::uint64_t segments = size / zeroSegmentSize;
    const std::uint64_t rest = size % zeroSegmentSize;
    // The path below needs one segment for the header and two to compare. A size of 2.5 MiB gives
    // 2 segments and is deflated whole; 3 MiB + 5 gives 3 segments and a rest of 5.
    if (segments < 3) {
        return deflater.deflate(size, Z_FINISH);
    }
    // The first segment carries the stream's header; the second and third show that a segment
    // after a full flush deflates to the same bytes each time, so that the copies are what the
    // deflater would have written.
    std::string stream = deflater.deflate(zeroSegmentSize, Z_FULL_FLUSH);
    const std::string segment = deflater.deflate(zeroSegmentSize, Z_FULL_FLUSH);
    if (deflater.deflate(zeroSegmentSize, Z_FULL_FLUSH) != segment) {
        throw std::logic_error("a segment of zeros deflated to other bytes after a full flush");
    }
    // Starts at 1 because the first segment is already in the stream.
    for (std::uint64_t index = 1; index < segments; ++index) {
        stream += segment;
    }
    // Even with a rest of 0 this call is needed, as it writes the final block that ends the
    // stream.
    std::string end = deflater.deflate(rest, Z_FINISH);
    // The deflater's trailer checks the three segments it saw: the stream's own checks them all.
    const std::size_t trailerSize = wrapper == ZeroStreamWrapper::Gzip ? 8 : 4;
    if (end.size() < trailerSize) {
        throw std::logic_error("the deflater ended with no trailer");
    }
    end.resize(end.size() - trailerSize);
    stream += end;

    const std::string zeros(zeroSegmentSize, '\0');
    const auto* bytes = reinterpret_cast<const Bytef*>(zeros.data());
    const bool gzip = wrapper == ZeroStreamWrapper::Gzip;
    const uLong segmentCheck = gzip ? crc32(0, bytes, zeroSegmentSize) : adler32(1, bytes, zeroSegmentSize);
    // Starts from the check of empty data, which is 0 for CRC-32 and 1 for Adler-32.
    uLong check = gzip ? crc32(0, Z_NULL, 0) : adler32(0, Z_NULL, 0);
    for (std::uint64_t index = 0; index < segments; ++index) {
        check = gzip ? crc32_combine64(check, segmentCheck, zeroSegmentSize)
                     : adler32_combine64(check, segmentCheck, zeroSegmentSize);
    }
    // The rest is shorter than a segment, so the same buffer covers it. A rest of 0 gives the
    // check of empty data, and combining that changes nothing.
    const uLong restCheck =
        gzip ? crc32(0, bytes, static_cast<uInt>(rest)) : adler32(1, bytes, static_cast<uInt>(rest));
    check = gzip ? crc32_combine64(check, restCheck, static_cast<z_off64_t>(rest))
                 : adler32_combine64(check, restCheck, static_cast<z_off64_t>(rest));
    if (gzip) {
        appendLittleEndian(stream, static_cast<std::uint32_t>(check));
        // Gzip stores the length modulo 2^32, so 5 GiB is written as 1073741824.
        appendLittleEndian(stream, static_cast<std::uint32_t>(size & 0xFFFFFFFFU));
    } else {
        appendBigEndian(stream, static_cast<std::uint32_t>(check));
    }
    return stream;
}

}  // namespace tolvan::test_support
