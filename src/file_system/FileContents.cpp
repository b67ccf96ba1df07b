#include "file_system/FileContents.h"

#include "file_system/DirectoryListing.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/OwnedDescriptor.h"
#include "file_system/Path.h"
#include "file_system/internals/FileStatus.h"
#include "file_system/internals/LocalFilePath.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/FileStream.h>
#include <QByteArray>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace tolvan::file_system {

namespace {

using service_library::Logger;

// Opens the stream on a regular file; false when there is none or it cannot be read.
bool openForReading(const Path& file, std::ifstream& stream)
{
    if (!fileExists(file)) {
        return false;
    }
    stream.open(file.string(), std::ios::binary);
    return stream.is_open() && !stream.bad();
}

// The stream's length in bytes, leaving the read position at the start.
unsigned long long streamLength(std::ifstream& stream)
{
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    stream.seekg(0, std::ios::beg);
    return end > 0 ? static_cast<unsigned long long>(end) : 0;
}

// Reads up to `length` bytes from the current position; empty when the stream broke.
fundamentals::Optional<std::string> readUpTo(std::ifstream& stream, unsigned long long length)
{
    std::string buffer(static_cast<std::size_t>(length), '\0');
    stream.read(buffer.data(), static_cast<std::streamsize>(length));
    if (stream.bad()) {
        return {};
    }
    buffer.resize(static_cast<std::size_t>(stream.gcount()));
    return buffer;
}

// The rest of an open regular file whose status gave `size` bytes; empty when a read fails.
fundamentals::Optional<std::string> readToEnd(int descriptor, off_t size)
{
    const auto expected = static_cast<std::size_t>(std::max<off_t>(size, 0));
    // One byte more than the file had, so that one short read shows its end.
    std::string content(expected + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            // The file grew meanwhile: it is read to its end.
            content.resize(content.size() + std::max<std::size_t>(content.size(), 16384));
        }
        const ssize_t got = ::read(descriptor, content.data() + filled, content.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return {};
        }
        filled += static_cast<std::size_t>(got);
        // A short read of a regular file is its end once the size it had is read; otherwise (a
        // read capped by the system, a file that shrank) the next read tells.
        if (got == 0 || (filled >= expected && filled < content.size())) {
            break;
        }
    }
    content.resize(filled);
    return content;
}

}  // namespace

fundamentals::Optional<std::string> fileContents(const Path& file)
{
    const auto status = internals::regularFileStatus(file);
    if (!status) {
        return {};
    }
    // Read with the system's own calls: the mini-manifests of every installed game are read this
    // way at each start, and a stream adds three seeks and its buffers to each small file.
    const OwnedDescriptor descriptor(::open(file.string().c_str(), O_RDONLY | O_CLOEXEC));
    if (descriptor.get() < 0) {
        return {};
    }
    return readToEnd(descriptor.get(), status->st_size);
}

fundamentals::Optional<std::string> fileContents(const PatternMatch& found)
{
    const std::string& text = found.path.string();
    // Only a name the status check would find as it stands (UTF-8 text, no URL) is opened directly.
    if (!found.regularEntry || text.empty() || internals::toLocalFilePath(text).toStdString() != text) {
        return fileContents(found.path);
    }
    // Not following links and not waiting: whatever replaced the file since the listing is
    // refused on the descriptor (a pipe, a folder) or read the general way (a link, or a file
    // whose opening would have to wait, as one under another's lease), never waited for here.
    // Reads of a regular file never wait, so the flag changes nothing after the check.
    const OwnedDescriptor descriptor(::open(text.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (descriptor.get() < 0) {
        const bool readTheGeneralWay = errno == ELOOP || errno == EAGAIN || errno == EWOULDBLOCK;
        return readTheGeneralWay ? fileContents(found.path) : fundamentals::Optional<std::string>();
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    return readToEnd(descriptor.get(), status.st_size);
}

RegularFileRead readRegularFile(const std::string& path)
{
    if (path.empty()) {
        return {};
    }
    return readRegularFileAt(AT_FDCWD, path.c_str(), path);
}

RegularFileRead readRegularFileAt(int folder, const char* relative, const std::string& path)
{
    using Outcome = RegularFileRead::Outcome;
    if (relative == nullptr || relative[0] == '\0') {
        return {};
    }
    // Not waiting: a pipe is refused by its status, not read; reads of a regular file never wait.
    const OwnedDescriptor descriptor(::openat(folder, relative, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (descriptor.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG) {
            return {};
        }
        // Refused (permissions, a lease): what its status finds decides, and the general read.
        struct stat status {};
        if (::fstatat(folder, relative, &status, 0) != 0 || !S_ISREG(status.st_mode)) {
            return {};
        }
        auto content = fileContents(Path(path));
        return content ? RegularFileRead{Outcome::Read, std::move(*content)} : RegularFileRead{Outcome::Unreadable, {}};
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    auto content = readToEnd(descriptor.get(), status.st_size);
    return content ? RegularFileRead{Outcome::Read, std::move(*content)} : RegularFileRead{Outcome::Unreadable, {}};
}

fundamentals::Optional<std::string> filePartialContents(const Path& file, unsigned long long offset,
                                                        unsigned long long length)
{
    std::ifstream stream;
    if (!openForReading(file, stream)) {
        return {};
    }
    const unsigned long long size = streamLength(stream);
    if (offset >= size) {
        return std::string();
    }
    stream.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    return readUpTo(stream, std::min(length, size - offset));
}

fundamentals::Optional<std::string> reverseFilePartialContents(const Path& file, long long distanceFromEnd,
                                                               unsigned long long length)
{
    // A position after the end reads nothing, and cannot be negated for the seek when it is the
    // smallest value: either is the caller's mistake, not an empty tail.
    if (distanceFromEnd < 0) {
        Logger::Error("Could not read file '{}' from a negative distance of {} bytes before its end.", file,
                      distanceFromEnd);
        return {};
    }
    if (!fileExists(file)) {
        Logger::Error("Could not open file '{}' as it doesn't exist or is not a file.", file);
        return {};
    }
    std::ifstream stream(file.string(), std::ios::binary);
    if (!stream.is_open()) {
        Logger::Error("Could not open file '{}'.", file);
        return {};
    }
    if (stream.bad()) {
        Logger::Error("Could not open file '{}' as a non-recoverable error occurred.", file);
        return {};
    }
    const unsigned long long size = streamLength(stream);
    stream.seekg(-static_cast<std::streamoff>(distanceFromEnd), std::ios::end);
    std::streamoff position = stream.tellg();
    if (position < 0) {
        // Farther back than the file is long: read from its start.
        stream.clear();
        stream.seekg(0, std::ios::beg);
        position = stream.tellg();
        if (!stream || position < 0) {
            Logger::Error("Seeking to the beginning the file '{}' failed.", file);
            return {};
        }
    }
    const unsigned long long available =
        size > static_cast<unsigned long long>(position) ? size - static_cast<unsigned long long>(position) : 0;
    auto content = readUpTo(stream, std::min(length, available));
    if (!content) {
        Logger::Error("Failed to read file '{}'.", file);
    }
    return content;
}

bool writeToFile(const Path& file, const QByteArray& data)
{
    if (file.isEmpty()) {
        Logger::Warning("Empty path passed to the 'writeToFile' function");
        return false;
    }
    if (!createDirectoryForFile(file)) {
        return false;
    }
    QSaveFile saveFile(QString::fromStdString(file.string()));
    if (!saveFile.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (saveFile.write(data) != data.size()) {
        saveFile.cancelWriting();
    }
    return saveFile.commit();
}

bool writeToFile(const Path& file, const std::string& text, unsigned long long offset)
{
    return writeToFile(file, std::string_view(text), offset);
}

bool writeToFile(const Path& file, const std::string_view& text, unsigned long long offset)
{
    if (file.isEmpty()) {
        Logger::Warning("Empty path passed to WriteToFile function");
        return false;
    }
    if (!fileExists(file)) {
        // Never make room for the file by removing a folder, a device or a dangling link.
        if (pathExists(file.string())) {
            Logger::Error("Could not write to file '{}': something other than a file is in its place.", file);
            return false;
        }
        createNewFile(file, 0);
    }
    try {
        Poco::FileOutputStream stream(file.string(), std::ios::out);
        stream.seekp(static_cast<std::streamoff>(offset), std::ios::beg);
        stream.write(text.data(), static_cast<std::streamsize>(text.size()));
        stream.close();
        // A failed seek, write or flush (a full disk) is only recorded in the stream's state.
        if (stream.fail()) {
            Logger::Error("Could not write to file '{}'", file);
            return false;
        }
    } catch (const Poco::FileException& e) {
        Logger::ExceptionError(e, "Could not write to file '{}'", file);
        return false;
    }
    return true;
}

}  // namespace tolvan::file_system
