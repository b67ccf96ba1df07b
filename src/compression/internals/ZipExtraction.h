#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

namespace Poco::Zip {
class ZipArchive;
class ZipLocalFileHeader;
}  // namespace Poco::Zip

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::compression::internals {

// The archive's directory of entries. Throws Poco::Zip::ZipException for data that does not start
// like a zip archive (which Poco would read as an empty one).
Poco::Zip::ZipArchive readArchiveDirectory(std::istream& archive);

// True for an entry that only names a directory.
bool isDirectoryEntry(const Poco::Zip::ZipLocalFileHeader& header);

// Copies the entry's decompressed bytes to the output, never more than its declared size (plus
// one byte, to notice a larger entry). True when exactly the declared size arrived, its checksum
// matched and the output took everything. Poco exceptions pass.
bool copyEntry(std::istream& archive, const Poco::Zip::ZipLocalFileHeader& header, std::ostream& output);

// Extracts every entry of the archive, in the byte order of their names, below the folder
// (created when missing), checking the abort signal before each entry. An entry that would land
// outside the folder, that cannot be written or that is damaged throws FailedDecompressionError;
// Poco's own errors pass as Poco exceptions. Each file is written beside its target and renamed
// over it once complete. False when aborted.
// With `restoreExecutableBits` each file's owner-execute bit follows the Unix mode of its entry
// (0755 or 0644) and folders get 0755.
bool extractArchive(std::istream& archive, const std::string& folder, const fundamentals::AbortSignal& abort,
                    bool restoreExecutableBits = false);
// The Unix modes the archive's central directory records, by entry name; entries made elsewhere
// than on Unix have none.
std::map<std::string, std::uint32_t> unixModesOf(std::istream& archive);

}  // namespace tolvan::compression::internals
