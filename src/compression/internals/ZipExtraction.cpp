/*
 * Unpacks zip archives below a target folder and keeps every entry inside it. extractArchive
 * drives the work: it optionally collects Unix modes, resolves the root, parses the directory,
 * then checks each name and path before creating a folder or passing the entry to extractFile.
 * File data flows from Poco's ZipInputStream through copyEntry into a ReplacementFile, which is
 * committed only after size and checksum match. All steps share one input stream and move its
 * position, so its state is cleared before each new use and the order of the calls matters.
 */
#include "compression/internals/ZipExtraction.h"

#include "compression/FailedDecompressionError.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "file_system/ReplacementFile.h"
#include "fundamentals/AbortSignal.h"

#include <Poco/Zip/ZipArchive.h>
#include <Poco/Zip/ZipException.h>
#include <Poco/Zip/ZipLocalFileHeader.h>
#include <Poco/Zip/ZipStream.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <map>
#include <ostream>
#include <string_view>

namespace tolvan::compression::internals {

namespace {

constexpr std::size_t copyBufferSize = 65536;

// Absolute names and names with a ".." component would leave the target folder.
bool isUnsafeName(const std::string& name)
{
    // Backslashes count as separators as well, so names written in the Windows style are held to
    // the same rule.
    if (name.empty() || name.front() == '/' || name.front() == '\\') {
        return true;
    }
    std::size_t start = 0;
    // For "a/.." the first round sees "a", the second starts at 2 and finds "..", which is
    // refused; "a..b" and "..x" pass because only whole components count. With a trailing slash,
    // start equals the size and the last component is empty.
    while (start <= name.size()) {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::size_t length = (end == std::string::npos ? name.size() : end) - start;
        if (name.compare(start, length, "..") == 0 && length == 2) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    // Fails for a path that does not exist or a link that leads nowhere; the empty result stands
    // for "not resolvable" in the callers.
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return {};
    }
    return resolved;
}

// The directory lies at or below the root, after resolving every link on the way.
bool isWithin(const std::string& directory, const std::string& canonicalRoot)
{
    const std::string canonical = realPath(directory);
    if (canonical.empty()) {
        return false;
    }
    if (canonical == canonicalRoot) {
        return true;
    }
    // The added slash keeps "/srv/output" from passing as a child of "/srv/out". The root "/"
    // already ends in one, and "//" would match no path.
    const std::string prefix = canonicalRoot == "/" ? canonicalRoot : canonicalRoot + "/";
    return canonical.compare(0, prefix.size(), prefix) == 0;
}

// The nearest folder on the path that already exists: where creating the rest would start.
std::string nearestExisting(std::string path)
{
    struct stat status {};
    // lstat does not follow links, so a dangling link counts as existing; realPath then fails on
    // it and isWithin rejects the entry. For "/out/a/b/c.txt" where only "/out/a" exists, the loop
    // strips "c.txt" and then "b".
    while (::lstat(path.c_str(), &status) != 0) {
        const auto separator = path.find_last_of('/');
        if (separator == std::string::npos || separator == 0) {
            return "/";
        }
        path.erase(separator);
    }
    return path;
}

[[noreturn]] void refuse(const std::string& name, const std::string& reason)
{
    throw FailedDecompressionError("Refusing zip entry '" + name + "': " + reason + ".");
}

// An output stream buffer writing straight into a replacement file, remembering any failure.
class ReplacementFileBuffer : public std::streambuf {
public:
    explicit ReplacementFileBuffer(file_system::ReplacementFile& file) : m_file(file) {}
    bool failed() const { return m_failed; }

protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override
    {
        // No buffer area is ever set up, so bytes reach the file directly. After one failure
        // nothing more is written, and the short count makes the ostream set its badbit, which
        // copyEntry notices.
        if (m_failed || !m_file.write(std::string_view(data, static_cast<std::size_t>(count)))) {
            m_failed = true;
            return 0;
        }
        return count;
    }
    int_type overflow(int_type character) override
    {
        // An eof argument carries no character to write; any value other than eof reports success.
        if (traits_type::eq_int_type(character, traits_type::eof())) {
            return traits_type::not_eof(character);
        }
        const char byte = traits_type::to_char_type(character);
        return xsputn(&byte, 1) == 1 ? character : traits_type::eof();
    }

private:
    file_system::ReplacementFile& m_file;
    bool m_failed = false;
};

void extractFile(std::istream& archive, const Poco::Zip::ZipLocalFileHeader& header, const file_system::Path& target)
{
    const std::string targetText = target.string();
    // A short name of its own: the entry's name may already be as long as a name may be. An archive's
    // folders hold only its entries, and listing a folder of thousands for each of them would cost
    // more than the extraction: a stale temporary there holds archive bytes, no secret, and is left.
    file_system::ReplacementFile staged(targetText, file_system::ReplacementFile::StaleTemporaries::Keep);
    if (!staged.isOpen()) {
        throw FailedDecompressionError("Failed creating file '" + targetText + "' from zip entry '" +
                                       header.getFileName() + "': " + std::strerror(staged.error()) + ".");
    }
    ReplacementFileBuffer buffer(staged);
    std::ostream output(&buffer);
    // Evaluated before commit, so a damaged or incomplete entry never replaces an existing target.
    const bool complete = copyEntry(archive, header, output) && !buffer.failed();
    if (!complete || !staged.commit(0644, file_system::ReplacementFile::Flush::No)) {
        throw FailedDecompressionError("Failed extracting zip entry '" + header.getFileName() + "' to '" + targetText +
                                       "': the entry is damaged or could not be written completely.");
    }
}

}  // namespace

Poco::Zip::ZipArchive readArchiveDirectory(std::istream& archive)
{
    // A local file header, or the end record of an archive without entries.
    static constexpr std::array<const char*, 2> signatures{"PK\x03\x04", "PK\x05\x06"};
    std::array<char, 4> start{};
    // The stream must stand at the first byte of the archive when this is called.
    archive.read(start.data(), start.size());
    const bool recognised =
        archive.gcount() == 4 && std::any_of(signatures.begin(), signatures.end(), [&](const char* signature) {
            return std::memcmp(start.data(), signature, 4) == 0;
        });
    if (!recognised) {
        throw Poco::Zip::ZipException("Not a zip archive");
    }
    archive.clear();
    // Steps back over the four bytes just read, because Poco has to see the signature itself.
    archive.seekg(-4, std::ios::cur);
    return Poco::Zip::ZipArchive(archive);
}

bool isDirectoryEntry(const Poco::Zip::ZipLocalFileHeader& header)
{
    const std::string& name = header.getFileName();
    // A name ending in a slash whose entry declares data is treated as a file, not as a folder.
    return header.getUncompressedSize() == 0 && !name.empty() && name.back() == '/';
}

bool copyEntry(std::istream& archive, const Poco::Zip::ZipLocalFileHeader& header, std::ostream& output)
{
    const Poco::UInt64 expected = header.getUncompressedSize();
    // The last argument makes Poco seek to the start of the entry's data, so entries can be read
    // in any order.
    Poco::Zip::ZipInputStream input(archive, header, true);
    std::array<char, copyBufferSize> buffer{};
    Poco::UInt64 copied = 0;
    // Reaching the declared size still allows one more read, which reveals surplus data. For
    // 100,000 bytes the reads give 65,536, then 34,464, then 0, and the loop ends with an exact
    // match.
    while (copied <= expected) {
        input.read(buffer.data(), buffer.size());
        const std::streamsize count = input.gcount();
        if (count <= 0) {
            break;
        }
        copied += static_cast<Poco::UInt64>(count);
        output.write(buffer.data(), count);
        if (!output) {
            return false;
        }
    }
    // Only bad() is tested, since the last short read sets eofbit and failbit in the normal case.
    if (input.bad() || copied != expected) {
        return false;
    }
    // Flushing first lets a late write error show in the stream state tested next.
    output.flush();
    return input.crcValid() && static_cast<bool>(output);
}

namespace {

// Assembles up to four bytes, lowest first: 50 4B 01 02 gives 0x02014b50. The caller must make
// sure that offset + width lies within the string.
std::uint32_t zipLittleEndian(const std::string& bytes, std::size_t offset, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < width; ++index) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + index])) << (8 * index);
    }
    return value;
}

}  // namespace

std::map<std::string, std::uint32_t> unixModesOf(std::istream& archive)
{
    // Sizes of the fixed parts of the two records; names, extra fields and comments of variable
    // length follow them.
    constexpr std::size_t endRecordSize = 22;
    constexpr std::size_t centralHeaderSize = 46;
    constexpr std::uint32_t unixHost = 3;
    std::map<std::string, std::uint32_t> modes;
    archive.clear();
    archive.seekg(0, std::ios::end);
    const auto size = static_cast<std::size_t>(archive.tellg());
    // The end record lies in the last 64 KiB and 22 bytes: its comment is at most 65,535 bytes.
    const std::size_t tail = std::min<std::size_t>(size, endRecordSize + 65535);
    std::string bytes(tail, '\0');
    archive.seekg(static_cast<std::streamoff>(size - tail));
    archive.read(bytes.data(), static_cast<std::streamsize>(tail));
    // Searched from the back because the end record closes the archive. The size check after it
    // keeps the field reads at offsets 12 and 16 in bounds.
    const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos || end + endRecordSize > bytes.size()) {
        return modes;
    }
    const std::uint32_t directorySize = zipLittleEndian(bytes, end + 12, 4);
    const std::uint32_t directoryOffset = zipLittleEndian(bytes, end + 16, 4);
    // Added in 64 bits, since two 32-bit values could wrap around to a small sum. It also limits
    // the allocation below to the size of the archive.
    if (static_cast<std::uint64_t>(directoryOffset) + directorySize > size) {
        return modes;
    }
    std::string directory(directorySize, '\0');
    archive.clear();
    archive.seekg(directoryOffset);
    archive.read(directory.data(), static_cast<std::streamsize>(directorySize));
    for (std::size_t at = 0; at + centralHeaderSize <= directory.size();) {
        if (zipLittleEndian(directory, at, 4) != 0x02014b50) {
            break;
        }
        // The high byte of this field names the system the entry was made on: 0x031E gives 3,
        // Unix.
        const std::uint32_t host = zipLittleEndian(directory, at + 4, 2) >> 8;
        const std::size_t nameLength = zipLittleEndian(directory, at + 28, 2);
        const std::size_t extraLength = zipLittleEndian(directory, at + 30, 2);
        const std::size_t commentLength = zipLittleEndian(directory, at + 32, 2);
        const std::uint32_t attributes = zipLittleEndian(directory, at + 38, 4);
        if (at + centralHeaderSize + nameLength > directory.size()) {
            break;
        }
        if (host == unixHost) {
            // The upper half of the attributes holds the Unix mode: 0x81ED0000 gives 0x81ED, octal
            // 100755. If a name occurs twice, the later record wins.
            modes[directory.substr(at + centralHeaderSize, nameLength)] = attributes >> 16;
        }
        // Moves to the next header, for example 55 bytes on for a 9-byte name without extra field
        // or comment. A step past the end is caught by the loop condition.
        at += centralHeaderSize + nameLength + extraLength + commentLength;
    }
    archive.clear();
    // Back to the start, where readArchiveDirectory expects the signature.
    archive.seekg(0);
    return modes;
}

bool extractArchive(std::istream& archive, const std::string& folder, const fundamentals::AbortSignal& abort,
                    bool restoreExecutableBits)
{
    // Done before the directory is parsed, because it moves the stream.
    const std::map<std::string, std::uint32_t> modes =
        restoreExecutableBits ? unixModesOf(archive) : std::map<std::string, std::uint32_t>{};
    const file_system::Path root(folder);
    // The folder has to exist before realPath can resolve it.
    file_system::createDirectory(root);
    const std::string canonicalRoot = realPath(root.string());
    // An empty root must not go further: isWithin would build the prefix "/" from it and accept
    // every path.
    if (canonicalRoot.empty()) {
        throw FailedDecompressionError("Failed resolving the target folder '" + folder + "'.");
    }
    const Poco::Zip::ZipArchive directory = readArchiveDirectory(archive);
    for (auto entry = directory.headerBegin(); entry != directory.headerEnd(); ++entry) {
        if (abort) {
            return false;
        }
        const Poco::Zip::ZipLocalFileHeader& header = entry->second;
        const std::string& name = header.getFileName();
        if (isUnsafeName(name)) {
            refuse(name, "its name leads outside the target folder");
        }
        const file_system::Path target = root / file_system::Path(name);
        // Checked before anything is created, so that a link cannot make us create folders outside.
        if (!isWithin(nearestExisting(target.string()), canonicalRoot)) {
            refuse(name, "it leads outside the target folder through a link");
        }
        if (isDirectoryEntry(header)) {
            file_system::createDirectory(target);
            // Checked again now that the whole path exists and its links can be resolved; a folder
            // that could not be created resolves to nothing and is refused as well.
            if (!isWithin(target.string(), canonicalRoot)) {
                refuse(name, "it leads outside the target folder through a link");
            }
            if (restoreExecutableBits) {
                ::chmod(target.string().c_str(), 0755);
            }
            continue;
        }
        if (!file_system::createDirectoryForFile(target)) {
            throw FailedDecompressionError("Failed creating the folder for zip entry '" + name + "'.");
        }
        if (!isWithin(target.parent().string(), canonicalRoot)) {
            refuse(name, "it leads outside the target folder through a link");
        }
        // Extracting the previous entry may have left the stream at its end or failed.
        archive.clear();
        extractFile(archive, header, target);
        if (restoreExecutableBits) {
            const auto mode = modes.find(name);
            // An entry without a recorded mode counts as not executable and gets 0644; octal
            // 100755 has the owner's execute bit and gives 0755.
            const bool executable = mode != modes.end() && (mode->second & S_IXUSR) != 0;
            if (::chmod(target.string().c_str(), executable ? 0755 : 0644) != 0) {
                throw FailedDecompressionError("Failed setting the permissions of zip entry '" + name + "'.");
            }
        }
    }
    return true;
}

}  // namespace tolvan::compression::internals
