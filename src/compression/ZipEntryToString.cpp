/*
 * Reads the first file entry of a zip archive into a string. The directory is parsed first, then
 * readWhole picks a path: stored and deflated entries of known, moderate size are loaded raw and
 * unpacked in memory, the others are streamed through internals::copyEntry. Both paths accept an
 * entry only if its size and CRC-32 match the header. Helpers may leave partial data in the string
 * on failure, and the public function clears it.
 */
#include "compression/Compression.h"
#include "compression/ZipAlgorithms.h"
#include "compression/internals/ZipExtraction.h"
#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/Zip/ZipArchive.h>
#include <Poco/Zip/ZipLocalFileHeader.h>
#include <zlib.h>

#include <fstream>
#include <limits>
#include <sstream>

namespace tolvan::compression::zip_algorithms {

namespace {

using service_library::Logger;

constexpr int storedMethod = 0;
constexpr int deflatedMethod = 8;

// The entry's raw bytes, as the header places them.
bool readRawData(std::istream& archive, const Poco::Zip::ZipLocalFileHeader& header, std::string& raw)
{
    const Poco::UInt64 size = header.getCompressedSize();
    // The size is cast to the signed streamsize below, so a larger value would turn negative.
    if (size > static_cast<Poco::UInt64>(std::numeric_limits<std::streamsize>::max())) {
        return false;
    }
    raw.resize(static_cast<std::size_t>(size));
    // A seek on a failed stream does nothing, so the state left by earlier reads is reset first.
    archive.clear();
    archive.seekg(static_cast<std::streamoff>(header.getDataStartPos()));
    archive.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    // An archive that ends inside the entry delivers fewer bytes and is rejected here.
    return archive.gcount() == static_cast<std::streamsize>(raw.size());
}

// Raw deflate data (no zlib header) into exactly `output.size()` bytes, nothing more.
bool inflateRaw(const std::string& raw, std::string& output)
{
    z_stream stream{};
    // Negative window bits tell zlib to expect neither header nor Adler-32 trailer, so damage that
    // still inflates is only found by the CRC check in readWhole.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    std::size_t inputLeft = raw.size();
    std::size_t outputLeft = output.size();
    int code = Z_OK;
    // zlib counts in uInt, which may be narrower than size_t, so each round offers at most one
    // uInt's worth. zlib advances next_in and next_out itself; only the counts are refilled.
    while (code == Z_OK) {
        const auto inputStep = static_cast<uInt>(std::min<std::size_t>(inputLeft, std::numeric_limits<uInt>::max()));
        const auto outputStep = static_cast<uInt>(std::min<std::size_t>(outputLeft, std::numeric_limits<uInt>::max()));
        stream.avail_in = inputStep;
        stream.avail_out = outputStep;
        code = inflate(&stream, Z_NO_FLUSH);
        inputLeft -= inputStep - stream.avail_in;
        outputLeft -= outputStep - stream.avail_out;
        // A round that neither consumed nor produced anything would repeat forever, so it ends the
        // loop as an error.
        if (code == Z_OK && stream.avail_in == inputStep && stream.avail_out == outputStep) {
            code = Z_BUF_ERROR;
        }
    }
    inflateEnd(&stream);
    // With room for 10 bytes, a stream of 8 ends with outputLeft 2 and fails; a stream of 12 runs
    // out of room before Z_STREAM_END and fails too.
    return code == Z_STREAM_END && outputLeft == 0;
}

bool readWhole(std::istream& archive, const Poco::Zip::ZipLocalFileHeader& header, std::string& output)
{
    const Poco::UInt64 size = header.getUncompressedSize();
    const int method = header.getCompressionMethod();
    // The direct path allocates the declared size at once, so it is limited to 512 MiB and to
    // headers that carry their sizes up front. Other compression methods are left to Poco.
    if (size > defaultMaximumDecompressedSize || header.searchCRCAndSizesAfterData() ||
        (method != storedMethod && method != deflatedMethod)) {
        std::ostringstream copied;
        archive.clear();
        if (!internals::copyEntry(archive, header, copied)) {
            return false;
        }
        output = copied.str();
        return true;
    }
    std::string raw;
    if (!readRawData(archive, header, raw)) {
        return false;
    }
    if (method == storedMethod) {
        output = std::move(raw);
    } else {
        output.assign(static_cast<std::size_t>(size), '\0');
        if (!inflateRaw(raw, output)) {
            return false;
        }
    }
    // crc32 with a null buffer returns the starting value; its length is a uInt, hence the slices.
    uLong computed = crc32(0L, Z_NULL, 0);
    for (std::size_t done = 0; done < output.size();) {
        const auto step =
            static_cast<uInt>(std::min<std::size_t>(output.size() - done, std::numeric_limits<uInt>::max()));
        computed = crc32(computed, reinterpret_cast<const Bytef*>(output.data() + done), step);
        done += step;
    }
    // The size test matters for stored entries, whose string is as long as the compressed size
    // rather than the declared one.
    return output.size() == size && computed == header.getCRC();
}

}  // namespace

bool uncompressAsOneFileToString(const std::string& archive, std::string& output)
{
    // Cleared before the first check, so that every early return leaves an empty string.
    output.clear();
    if (!file_system::fileExists(file_system::Path(archive))) {
        return false;
    }
    std::ifstream stream(archive, std::ios::binary);
    if (!stream.is_open()) {
        return false;
    }
    try {
        const Poco::Zip::ZipArchive directory = internals::readArchiveDirectory(stream);
        for (auto entry = directory.headerBegin(); entry != directory.headerEnd(); ++entry) {
            // With entries "a/" and "a/b.txt" the first is skipped and the second is read; a
            // damaged file is not followed by a try at the next.
            if (!internals::isDirectoryEntry(entry->second)) {
                if (readWhole(stream, entry->second, output)) {
                    return true;
                }
                output.clear();
                return false;
            }
        }
        return false;
    } catch (const Poco::Exception& e) {
        Logger::ExceptionError(e, "Exception while extracting zip archive.");
        output.clear();
        return false;
    }
}

}  // namespace tolvan::compression::zip_algorithms
