/*
 * Turns the throwing zip extraction of the internals into calls that answer true or false. The
 * overloads taking a path open the file and pass the stream to their stream overload, which does
 * the work and catches exceptions. Both folder variants end in the overload with
 * ExtractionOptions, so error handling for them sits in one place.
 */
#include "compression/ZipAlgorithms.h"

#include "compression/internals/ZipExtraction.h"
#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/Zip/ZipArchive.h>

#include <fstream>

namespace tolvan::compression::zip_algorithms {

namespace {

using service_library::Logger;

// Opens an existing archive file; false (without logging) otherwise.
bool openArchive(const std::string& archive, std::ifstream& stream)
{
    if (!file_system::fileExists(file_system::Path(archive))) {
        return false;
    }
    stream.open(archive, std::ios::binary);
    return stream.is_open();
}

}  // namespace

bool uncompressAsOneFileToStream(const std::string& archive, std::ostream& output)
{
    std::ifstream stream;
    // The short circuit leaves the output untouched when the archive cannot be opened.
    return openArchive(archive, stream) && uncompressAsOneFileToStream(stream, output);
}

bool uncompressAsOneFileToStream(std::istream& input, std::ostream& output)
{
    try {
        const Poco::Zip::ZipArchive directory = internals::readArchiveDirectory(input);
        for (auto entry = directory.headerBegin(); entry != directory.headerEnd(); ++entry) {
            if (!internals::isDirectoryEntry(entry->second)) {
                // Reading the directory may leave the stream in a failed state, in which seeking
                // to the entry would do nothing.
                input.clear();
                // Only the first file entry counts. Bytes already written stay in the output even
                // if copyEntry then finds a wrong size or checksum.
                return internals::copyEntry(input, entry->second, output);
            }
        }
        return false;
    } catch (const Poco::Exception& e) {
        Logger::ExceptionError(e, "Exception while extracting zip archive.");
        return false;
    }
}

bool uncompressToFolder(const std::string& archive, const std::string& folder, const fundamentals::AbortSignal& abort)
{
    std::ifstream stream;
    return openArchive(archive, stream) && uncompressToFolder(stream, folder, abort);
}

bool uncompressToFolder(std::istream& input, const std::string& folder, const fundamentals::AbortSignal& abort)
{
    // Default options leave restoreExecutableBits false, so the modes recorded in the archive are
    // not read.
    return uncompressToFolder(input, folder, abort, ExtractionOptions{});
}

bool uncompressToFolder(const std::string& archive, const std::string& folder, const fundamentals::AbortSignal& abort,
                        const ExtractionOptions& options)
{
    std::ifstream stream;
    return openArchive(archive, stream) && uncompressToFolder(stream, folder, abort, options);
}

bool uncompressToFolder(std::istream& input, const std::string& folder, const fundamentals::AbortSignal& abort,
                        const ExtractionOptions& options)
{
    try {
        // False without a log entry here means the abort signal was set; failures arrive as
        // exceptions.
        return internals::extractArchive(input, folder, abort, options.restoreExecutableBits);
    } catch (const Poco::Exception& e) {
        // This handler has to precede the one for std::exception, the base of Poco::Exception,
        // which would otherwise take these too.
        Logger::ExceptionWarning(e, "Failed to unzip archive");
    } catch (const std::exception& e) {
        Logger::Warning("Error while extracting zip archive file: {}", e.what());
    }
    return false;
}

}  // namespace tolvan::compression::zip_algorithms
