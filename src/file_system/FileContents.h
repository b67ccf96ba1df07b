#pragma once

#include "fundamentals/Optional.h"

#include <string>
#include <string_view>

class QByteArray;

// Reading a file's bytes into memory and writing bytes into files, as raw bytes (no character
// set or line-end translation). Reads answer an empty optional when the file is not readable,
// otherwise the bytes read (maybe fewer than asked for, maybe none); writes answer false.
// Runs on the caller's thread; concurrent writers to one file must be ordered by their callers.
namespace tolvan::file_system {

class Path;
struct PatternMatch;

fundamentals::Optional<std::string> fileContents(const Path& file);
// The same for a file a folder listing found; one status call fewer when the folder named it a
// regular file itself.
fundamentals::Optional<std::string> fileContents(const PatternMatch& found);
// A regular file (links followed) read in one opening, for scans of many small files.
struct RegularFileRead {
    enum class Outcome {
        Read,
        // Nothing is there, or nothing fileExists would take for a regular file.
        Missing,
        // A regular file is there but cannot be read.
        Unreadable,
    };
    Outcome outcome = Outcome::Missing;
    std::string content;
};
// The local path is taken as it stands (no URL, no conversion). Never throws but for memory.
RegularFileRead readRegularFile(const std::string& path);
// The same for `relative` below the open folder `folder`, which is `path` (the name used where the
// opening is refused); a lookup of a few parts instead of the whole path, for the plug-in scans.
RegularFileRead readRegularFileAt(int folder, const char* relative, const std::string& path);
// Up to `length` bytes from `offset`; an offset at or past the end gives an empty text.
fundamentals::Optional<std::string> filePartialContents(const Path& file, unsigned long long offset,
                                                        unsigned long long length);
// Up to `length` bytes starting `distanceFromEnd` bytes before the end (from the start when the
// file is shorter). Failures are logged; a negative distance is a failure.
fundamentals::Optional<std::string> reverseFilePartialContents(const Path& file, long long distanceFromEnd,
                                                               unsigned long long length);

// Replaces the file by the data in one step (readers see the old or the new content), creating
// missing parent directories. False leaves any old file unchanged.
bool writeToFile(const Path& file, const QByteArray& data);
// Writes the text at the byte offset, keeping the bytes around it; a missing file is created
// (with its parents; their errors, DirectoryError and FileError, pass to the caller) and a gap
// before the offset reads as zero bytes. False when the file cannot be opened or written.
bool writeToFile(const Path& file, const std::string& text, unsigned long long offset);
bool writeToFile(const Path& file, const std::string_view& text, unsigned long long offset);

}  // namespace tolvan::file_system
