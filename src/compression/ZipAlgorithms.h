#pragma once

#include <iosfwd>
#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
}

// Extraction of zip archives that report failure by answering false (and logging) instead of
// throwing. Entries are taken in the byte order of their names.
namespace tolvan::compression::zip_algorithms {

// Copies the first file entry of the archive to the output. False when there is none, when it is
// damaged or when its size does not match; a missing archive gives false without logging.
bool uncompressAsOneFileToStream(const std::string& archive, std::ostream& output);
bool uncompressAsOneFileToStream(std::istream& input, std::ostream& output);
// The same into a string, replaced completely; on false it holds nothing. Stored and deflated
// entries are read in one piece, with the same checks of size and checksum.
bool uncompressAsOneFileToString(const std::string& archive, std::string& output);

// Extracts every entry below the folder, checking the abort signal before each one. An entry
// that would land outside the folder (absolute, "..", through a link) stops the extraction with
// false; entries already extracted stay. Existing files are replaced completely.
bool uncompressToFolder(const std::string& archive, const std::string& folder, const fundamentals::AbortSignal& abort);
bool uncompressToFolder(std::istream& input, const std::string& folder, const fundamentals::AbortSignal& abort);

// How extracted entries are given their permission bits.
struct ExtractionOptions {
    // Files get 0755 when the Unix mode the archive records for them has the owner's execute bit,
    // else 0644; folders get 0755. No set-id bit and no write bit of group or others is ever kept.
    bool restoreExecutableBits = false;
};
bool uncompressToFolder(const std::string& archive, const std::string& folder, const fundamentals::AbortSignal& abort,
                        const ExtractionOptions& options);
bool uncompressToFolder(std::istream& input, const std::string& folder, const fundamentals::AbortSignal& abort,
                        const ExtractionOptions& options);

}  // namespace tolvan::compression::zip_algorithms
