#include "compression/Compression.h"

#include "compression/FailedCompressionError.h"
#include "compression/FailedDecompressionError.h"
#include "compression/internals/ZipExtraction.h"
#include "compression/internals/ZlibBuffers.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileContents.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ScopeExecutor.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <Poco/Zip/Compress.h>
#include <QByteArray>

#include <fmt/format.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <string_view>

namespace tolvan::compression {

namespace {

using service_library::Logger;

// gzwrite takes a signed 32-bit length: larger contents go in pieces of this size.
constexpr std::size_t gzipWritePiece = std::size_t{1} << 30;
constexpr unsigned gzipReadPiece = 16384;
constexpr unsigned gzipBufferSize = 128 * 1024;

std::string errorNumber()
{
    return std::to_string(errno);
}

// zlib's message for the handle's last error and its number.
std::string gzipErrorText(gzFile handle)
{
    int number = Z_OK;
    const char* message = gzerror(handle, &number);
    return fmt::format("{}, Zlib error {}", message != nullptr ? message : "", number);
}

// Closes a gzip handle that an error left open.
fundamentals::ScopeExecutor closeGzipOnExit(const char* name, gzFile& handle, const std::string& path)
{
    return fundamentals::ScopeExecutor(name, [&handle, path] {
        if (handle == nullptr) {
            return;
        }
        const int result = gzclose(handle);
        handle = nullptr;
        if (result != Z_OK) {
            Logger::Error("Failed closing file: '{}'; error number {}; result {}.", path, errno, result);
        }
    });
}

}  // namespace

std::vector<unsigned char> compress(const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> output;
    const auto outcome = internals::deflateBuffer(data.data(), data.size(), output);
    if (outcome.code != Z_OK) {
        throw FailedCompressionError("Bytes compression failed. Error Code: " + std::to_string(outcome.code));
    }
    return output;
}

std::string compress(const std::string& data)
{
    std::string output;
    const auto outcome = internals::deflateBuffer(data.data(), data.size(), output);
    if (outcome.code != Z_OK) {
        throw FailedCompressionError("String compression failed. Error Code: " + std::to_string(outcome.code));
    }
    return output;
}

QByteArray compress(const QByteArray& data)
{
    QByteArray output;
    const auto outcome = internals::deflateBuffer(data.constData(), static_cast<std::size_t>(data.size()), output);
    if (outcome.code != Z_OK) {
        throw FailedCompressionError(fmt::format("QByteArray compression failed. ZLib error code {}.", outcome.code));
    }
    return output;
}

namespace {

std::string tooLargeText(std::size_t maximumSize)
{
    return fmt::format(" The output would exceed the limit of {} bytes.", maximumSize);
}

}  // namespace

namespace {

template <typename Buffer>
Buffer decompressBuffer(const Buffer& data, std::size_t maximumSize, bool sizeExpected, const char* form)
{
    Buffer output;
    // A byte array cannot hold more than its signed size type counts.
    const std::size_t limit = std::min<std::size_t>(maximumSize, std::numeric_limits<qsizetype>::max() - 1);
    const auto outcome =
        internals::inflateBuffer(data.data(), static_cast<std::size_t>(data.size()), limit, sizeExpected, output);
    if (outcome.code == Z_OK) {
        return output;
    }
    const std::string tooLarge = outcome.tooLarge ? tooLargeText(limit) : std::string();
    if constexpr (std::is_same_v<Buffer, QByteArray>) {
        throw FailedDecompressionError(
            fmt::format("QByteArray decompression failed. ZLib error code {}.{}", outcome.code, tooLarge));
    } else {
        throw FailedDecompressionError(
            fmt::format("{} decompression failed. Error code: {}{}", form, outcome.code, tooLarge));
    }
}

}  // namespace

std::vector<unsigned char> decompress(const std::vector<unsigned char>& data)
{
    return decompressBuffer(data, defaultMaximumDecompressedSize, false, "Bytes");
}

std::string decompress(const std::string& data)
{
    return decompressBuffer(data, defaultMaximumDecompressedSize, false, "String");
}

QByteArray decompress(const QByteArray& data)
{
    return decompressBuffer(data, defaultMaximumDecompressedSize, false, "QByteArray");
}

std::vector<unsigned char> decompress(const std::vector<unsigned char>& data, std::size_t expectedSize)
{
    return decompressBuffer(data, expectedSize, true, "Bytes");
}

std::string decompress(const std::string& data, std::size_t expectedSize)
{
    return decompressBuffer(data, expectedSize, true, "String");
}

QByteArray decompress(const QByteArray& data, std::size_t expectedSize)
{
    return decompressBuffer(data, expectedSize, true, "QByteArray");
}

std::string decompressBounded(const std::string& data, std::size_t maximumSize)
{
    return decompressBuffer(data, maximumSize, false, "String");
}

QByteArray decompressBounded(const QByteArray& data, std::size_t maximumSize)
{
    return decompressBuffer(data, maximumSize, false, "QByteArray");
}

std::string decompressVerifiedElsewhere(std::string_view data, std::size_t size)
{
    // The two header bytes of RFC 1950: deflate, a window of at most 32 KiB, no preset dictionary
    // and the check bits. What follows is the raw deflate stream and the Adler-32 trailer, which
    // is left unread.
    constexpr std::size_t headerSize = 2;
    constexpr unsigned deflateMethod = 8;
    constexpr unsigned largestWindow = 7;
    constexpr unsigned presetDictionary = 0x20;
    const auto method = static_cast<unsigned char>(data.size() >= headerSize ? data[0] : 0);
    const auto flags = static_cast<unsigned char>(data.size() >= headerSize ? data[1] : 0);
    if (data.size() < headerSize || (method & 0x0FU) != deflateMethod || (method >> 4U) > largestWindow ||
        (flags & presetDictionary) != 0 || ((method << 8U) | flags) % 31 != 0) {
        throw FailedDecompressionError("String decompression failed: no zlib header.");
    }
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!decompressor) {
        throw FailedDecompressionError("String decompression failed: no memory for the decompressor.");
    }
    std::string output(size, '\0');
    std::size_t produced = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress(decompressor.get(), data.data() + headerSize, data.size() - headerSize,
                                      output.data(), output.size(), &produced);
    // Fewer bytes are a short output; more would not fit the buffer of exactly the size.
    if (result != LIBDEFLATE_SUCCESS || produced != size) {
        throw FailedDecompressionError(fmt::format("String decompression failed. Error code: {}; {} bytes of {}",
                                                   static_cast<int>(result), produced, size));
    }
    return output;
}

void compressFile(const std::string& source, const std::string& target)
{
    const auto content = file_system::fileContents(file_system::Path(source));
    if (!content) {
        throw FailedCompressionError("Failed to get the file contents of '" + source + "'.");
    }
    gzFile handle = gzopen(target.c_str(), "wb");
    const auto closer = closeGzipOnExit("Check Exception Target Close", handle, target);
    if (handle == nullptr) {
        throw FailedCompressionError("Failed compressing file: '" + source + "'; error number " + errorNumber() + ".");
    }
    std::size_t written = 0;
    do {
        const std::size_t piece = std::min(content->size() - written, gzipWritePiece);
        const int result = gzwrite(handle, content->data() + written, static_cast<unsigned>(piece));
        if (result < 0 || (result == 0 && piece != 0) || static_cast<std::size_t>(result) != piece) {
            throw FailedCompressionError("Failed writing compressing file: '" + source + "'; error no " +
                                         errorNumber() + "; file error: " + gzipErrorText(handle) + ".");
        }
        written += piece;
    } while (written < content->size());
    const int result = gzclose(handle);
    handle = nullptr;
    if (result != Z_OK) {
        throw FailedCompressionError("Failed closing file: '" + target + "'; error number " + errorNumber() +
                                     "; result " + std::to_string(result) + ".");
    }
}

void decompressFile(const std::string& source, const std::string& target)
{
    gzFile input = gzopen(source.c_str(), "rb");
    if (input == nullptr) {
        throw FailedDecompressionError("Failed opening file: '" + source + "'; error number " + errorNumber() + ".");
    }
    const auto sourceCloser = closeGzipOnExit("Check Exception Source Close", input, source);
    gzbuffer(input, gzipBufferSize);

    std::FILE* output = std::fopen(target.c_str(), "wb");
    if (output == nullptr) {
        throw FailedDecompressionError("Failed creating target file: '" + target + "'; error number " + errorNumber() +
                                       ".");
    }
    const fundamentals::ScopeExecutor targetCloser("Check Exception Target Close", [&output, target] {
        if (output == nullptr) {
            return;
        }
        const int result = std::fclose(output);
        output = nullptr;
        if (result != 0) {
            Logger::Error("Failed closing file: '{}'; error number {}; result {}.", target, errno, result);
        }
    });

    if (gzrewind(input) != 0) {
        throw FailedDecompressionError("Failed decompressing file: '" + source + "'; error no " + errorNumber() +
                                       "; file error: " + gzipErrorText(input) + ".");
    }
    std::vector<char> buffer(gzipReadPiece);
    while (gzeof(input) == 0) {
        const int read = gzread(input, buffer.data(), gzipReadPiece);
        if (read < 0 || (read == 0 && gzeof(input) == 0)) {
            throw FailedDecompressionError("Failed reading from file: '" + source + "'; error no " + errorNumber() +
                                           "; file error: " + gzipErrorText(input) + ".");
        }
        const std::size_t written = std::fwrite(buffer.data(), 1, static_cast<std::size_t>(read), output);
        // A short write is always a failure: the target would silently miss data.
        if (written != static_cast<std::size_t>(read)) {
            throw FailedDecompressionError("Failed writing to file: '" + target + "'; error no " + errorNumber() + ".");
        }
    }
    const int sourceResult = gzclose(input);
    input = nullptr;
    if (sourceResult != Z_OK) {
        throw FailedDecompressionError("Failed closing file: '" + source + "'; error number " + errorNumber() +
                                       "; result " + std::to_string(sourceResult) + ".");
    }
    const int targetResult = std::fclose(output);
    output = nullptr;
    if (targetResult != 0) {
        throw FailedDecompressionError("Failed closing file: '" + target + "'; error number " + errorNumber() +
                                       "; result " + std::to_string(targetResult) + ".");
    }
}

void compressDirectory(const std::string& sourceDirectory, const std::string& archive)
{
    if (file_system::fileExists(file_system::Path(archive))) {
        throw FailedCompressionError("The target compress file '" + archive + "' already exists.");
    }
    // Checked before the archive is created, so that a bad source leaves nothing behind.
    if (!file_system::directoryExists(file_system::Path(sourceDirectory))) {
        throw FailedCompressionError("The source directory '" + sourceDirectory + "' doesn't exist.");
    }
    std::ofstream stream(archive, std::ios::binary | std::ios::trunc);
    if (!stream.is_open()) {
        throw FailedCompressionError("Failure creating '" + archive + "'.");
    }
    try {
        Poco::Zip::Compress writer(stream, true, false);
        Poco::Path root(sourceDirectory);
        root.makeDirectory();
        writer.addRecursive(root, Poco::Zip::ZipCommon::CL_MAXIMUM, true, Poco::Path());
        writer.close();
    } catch (const Poco::Exception& e) {
        throw FailedCompressionError("Failed to compress directories.", e);
    }
    stream.close();
    if (stream.fail()) {
        throw FailedCompressionError("Failed writing '" + archive + "'.");
    }
}

void decompressDirectory(const std::string& archive, const std::string& targetDirectory)
{
    if (!file_system::fileExists(file_system::Path(archive))) {
        throw FailedDecompressionError("The compressed file '" + archive + "' does not exist.");
    }
    std::ifstream stream(archive, std::ios::binary);
    if (!stream.is_open()) {
        throw FailedDecompressionError("Failure opening compressed file '" + archive + "'.");
    }
    try {
        internals::extractArchive(stream, targetDirectory, fundamentals::AbortSignal::nonAbortable_);
    } catch (const FailedDecompressionError&) {
        throw;
    } catch (const std::exception& e) {
        throw FailedDecompressionError("Failed to decompress directories.", e);
    }
}

}  // namespace tolvan::compression
