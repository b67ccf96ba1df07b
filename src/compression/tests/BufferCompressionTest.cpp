/*
 * Checks zlib compression and decompression in memory through the public calls, with std::string,
 * byte vectors and QByteArray as containers. Input comes from sampleText or compressedZeros, and
 * toBytes and toByteArray carry it to the other forms; a test then compares the round trip, or the
 * error text that decompressionMessage catches. The tests share no state and can run in any order.
 * Their sizes press on the rules of inflateBuffer: growth by doubling, a maximum exact to the
 * byte, and no allocation beyond what the input can yield.
 */
#include "compression/Compression.h"
#include "compression/FailedCompressionError.h"
#include "compression/FailedDecompressionError.h"

#include <QByteArray>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace tolvan::compression {
namespace {

using ::testing::HasSubstr;

// Compressible, but not trivially: lines of counters.
std::string sampleText(std::size_t size)
{
    std::string text;
    // The loop overshoots the size by less than one line, and a line has at most 26 characters (5,
    // up to 6 digits, 15), so 32 spare bytes avoid a reallocation.
    text.reserve(size + 32);
    for (unsigned i = 0; text.size() < size; ++i) {
        // Unsigned on purpose: in large samples the product wraps, which is well defined and
        // repeats on each run. The counter jumps about instead of rising by one: 0, 7919, 15838,
        // and at i = 13 it is 102947 - 100003 = 2944.
        text += "line " + std::to_string(i * 7919U % 100003U) + " of the sample\n";
    }
    text.resize(size);
    return text;
}

std::vector<unsigned char> toBytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

QByteArray toByteArray(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

template <typename Call>
std::string decompressionMessage(Call&& call)
{
    // An exception of another type passes through and fails the test by itself. If nothing is
    // thrown, a failure is recorded here and the empty string lets the caller's comparison go on.
    try {
        call();
    } catch (const FailedDecompressionError& error) {
        return error.message();
    }
    ADD_FAILURE() << "no FailedDecompressionError thrown";
    return {};
}

// zlib data of `size` zero bytes, made without holding them all in memory.
std::string compressedZeros(std::size_t size)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, Z_BEST_SPEED), Z_OK);
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::string output;
    std::vector<unsigned char> piece(1 << 16);
    std::size_t fed = 0;
    int result = Z_OK;
    do {
        // The last piece may be shorter. With size 0 the first round feeds nothing and already
        // asks for Z_FINISH.
        const std::size_t now = std::min(zeros.size(), size - fed);
        stream.next_in = zeros.data();
        stream.avail_in = static_cast<uInt>(now);
        fed += now;
        const int flush = fed == size ? Z_FINISH : Z_NO_FLUSH;
        // A full output piece means deflate may hold more, so it is called again until room is
        // left. Only then is the input used up, and next_in may be set back to the start of the
        // zeros.
        do {
            stream.next_out = piece.data();
            stream.avail_out = static_cast<uInt>(piece.size());
            result = deflate(&stream, flush);
            output.append(reinterpret_cast<const char*>(piece.data()), piece.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (result != Z_STREAM_END);
    deflateEnd(&stream);
    return output;
}

TEST(BufferCompression, EmptyInputGivesAValidZlibStream)
{
    // The explicit length is needed: without it the string would end at the first zero byte, after
    // three characters.
    const std::string expected("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    EXPECT_EQ(compress(std::string()), expected);
    EXPECT_EQ(compress(std::vector<unsigned char>()), toBytes(expected));
    EXPECT_EQ(compress(QByteArray()), toByteArray(expected));
    EXPECT_EQ(decompress(expected), "");
    EXPECT_TRUE(decompress(toBytes(expected)).empty());
    EXPECT_TRUE(decompress(toByteArray(expected)).isEmpty());
}

TEST(BufferCompression, OneMebibyteRoundTripsInEveryForm)
{
    const std::string text = sampleText(1 << 20);
    const std::string compressed = compress(text);
    EXPECT_LT(compressed.size(), text.size() / 2);
    EXPECT_EQ(decompress(compressed), text);
    EXPECT_EQ(decompress(compress(toBytes(text))), toBytes(text));
    EXPECT_EQ(decompress(compress(toByteArray(text))), toByteArray(text));
    // Any zlib implementation must read our output: check against zlib's own one-shot call.
    std::vector<unsigned char> plain(text.size());
    // In and out value: uncompress reads the room available from it and writes back the number of
    // bytes produced.
    uLongf length = static_cast<uLongf>(plain.size());
    ASSERT_EQ(uncompress(plain.data(), &length, reinterpret_cast<const Bytef*>(compressed.data()),
                         static_cast<uLong>(compressed.size())),
              Z_OK);
    EXPECT_EQ(length, text.size());
}

TEST(BufferCompression, HighRatioDataNeedsSeveralDoublings)
{
    const std::string zeros(3 << 20, '\0');
    const std::string compressed = compress(zeros);
    // Less than an eighth of the output means that a buffer starting at twice the input covers
    // less than a quarter of it. Two doublings are then still too few, so growth has to happen at
    // least three times.
    EXPECT_LT(compressed.size() * 8, zeros.size());
    EXPECT_EQ(decompress(compressed), zeros);
}

// 40 MiB is also five of the 8 MiB pieces in which moveTo copies and releases the growing buffer,
// so a page given back too early would show up as zeros in the comparison.
TEST(BufferCompression, LargeOutputOfUnknownSizeGrowsIntactInEveryForm)
{
    // Tens of mebibytes: the growing buffer is resized several times after taking large pages.
    const std::string text = sampleText(std::size_t{40} << 20);
    const std::string compressed = compress(text);
    EXPECT_EQ(decompress(compressed), text);
    EXPECT_EQ(decompress(toBytes(compressed)), toBytes(text));
    EXPECT_EQ(decompress(toByteArray(compressed)), toByteArray(text));
}

TEST(BufferCompression, FailuresNameTheFormAndZlibCode)
{
    const std::string garbage = "this is not zlib data";
    const std::string truncated = compress(sampleText(5000)).substr(0, 100);
    const struct {
        std::string input;
        // Empty input is an error too: inflate makes no progress, room is left and no input
        // remains, which runInflate reports as Z_DATA_ERROR, just as for the truncated stream.
        int code;
    } rows[] = {{"", Z_DATA_ERROR}, {garbage, Z_DATA_ERROR}, {truncated, Z_DATA_ERROR}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input.size());
        const std::string code = std::to_string(row.code);
        EXPECT_EQ(decompressionMessage([&] { decompress(toBytes(row.input)); }),
                  "Bytes decompression failed. Error code: " + code);
        EXPECT_EQ(decompressionMessage([&] { decompress(row.input); }),
                  "String decompression failed. Error code: " + code);
        EXPECT_EQ(decompressionMessage([&] { decompress(toByteArray(row.input)); }),
                  "QByteArray decompression failed. ZLib error code " + code + ".");
    }
}

TEST(BufferCompression, OutputIsBoundedByTheExpectedSize)
{
    const std::string text = sampleText(100000);
    const std::string compressed = compress(text);
    // The exact size must pass and one byte less must fail. In runInflate a maximum of 99999 gives
    // a limit of 100000, so the extra byte is seen and Z_BUF_ERROR (-5) is returned.
    EXPECT_EQ(decompress(compressed, text.size()), text);
    EXPECT_THAT(decompressionMessage([&] { decompress(compressed, text.size() - 1); }),
                HasSubstr("String decompression failed. Error code: -5"));
    EXPECT_THAT(decompressionMessage([&] { decompress(toBytes(compressed), 1000); }),
                HasSubstr("exceed the limit of 1000 bytes"));
    EXPECT_THAT(decompressionMessage([&] { decompress(toByteArray(compressed), 10); }),
                HasSubstr("QByteArray decompression failed. ZLib error code -5."));
}

TEST(BufferCompression, HugeExpectedSizeTakesOnlyWhatTheDataCanYield)
{
    const std::string text = sampleText(1000);
    // Reserving 2^46 bytes would fail. The room is bounded by the input length times 1032 plus 64,
    // so that 8 compressed bytes claim at most 8320.
    EXPECT_EQ(decompress(compress(text), std::size_t{1} << 46), text);
    EXPECT_EQ(decompress(compress(toByteArray(text)), std::size_t{1} << 46), toByteArray(text));
    // A maximum of 0 is legal when the stream holds nothing: one byte of room is offered and none
    // is used.
    EXPECT_EQ(decompress(compress(std::string()), 0), "");
}

TEST(BufferCompression, BombStopsCleanlyAtTheDefaultCap)
{
    // 64 MiB more than the cap, so the output must run into it, while the compressed form stays
    // below 4 MiB.
    const std::string bomb = compressedZeros(defaultMaximumDecompressedSize + (64U << 20));
    EXPECT_LT(bomb.size(), std::size_t{4} << 20);
    EXPECT_THAT(decompressionMessage([&] { decompress(bomb); }),
                HasSubstr("exceed the limit of " + std::to_string(defaultMaximumDecompressedSize) + " bytes"));
}

TEST(BufferCompression, KnownSizeInflateGivesExactlyTheBytesOrFails)
{
    const std::string plain = sampleText(std::size_t{1} << 20);
    const std::string stored = compress(plain);
    EXPECT_EQ(decompressVerifiedElsewhere(stored, plain.size()), plain);
    // The trailer is left to the caller's own hash: a damaged one does not stop the bytes.
    std::string damagedTrailer = stored;
    // XOR with a nonzero value changes the byte whatever it was. The last byte belongs to the
    // checksum behind the compressed data.
    damagedTrailer.back() = static_cast<char>(damagedTrailer.back() ^ 0x5A);
    EXPECT_EQ(decompressVerifiedElsewhere(damagedTrailer, plain.size()), plain);

    std::string badHeader = stored;
    // The two header bytes, read as one number, must be divisible by 31. Flipping the lowest bit
    // moves that number by one and breaks this.
    badHeader[1] = static_cast<char>(badHeader[1] ^ 0x01);
    const struct {
        const char* name;
        std::string data;
        std::size_t size;
    } failures[] = {
        {"empty", std::string(), 0},
        {"header only", stored.substr(0, 2), plain.size()},
        {"bad header check", badHeader, plain.size()},
        {"raw deflate without header", stored.substr(2), plain.size()},
        {"cut short", stored.substr(0, stored.size() / 2), plain.size()},
        {"fewer bytes than said", stored, plain.size() + 1},
        {"more bytes than said", stored, plain.size() - 1},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        EXPECT_THROW(static_cast<void>(decompressVerifiedElsewhere(failure.data, failure.size)),
                     FailedDecompressionError);
    }
}

}  // namespace
}  // namespace tolvan::compression
