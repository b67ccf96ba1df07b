/*
 * Builds a zip archive in memory without compressing anything. The loop fills two strings side by
 * side: `archive` takes each entry's local header, name and content, `directory` the matching
 * central record, which is appended after the last entry and closed by the end record. Sizes and
 * offsets are 32 bits wide and the entry count 16, which bounds what it can hold.
 */
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::plugin_platform::test {

// One entry of a test archive: a name ending in "/" is a folder.
struct TestZipEntry {
    std::string name;
    std::string content;
    // Permission bits only; makeTestZip adds the file type.
    std::uint32_t mode = 0644;
};

// A zip archive of stored entries, made on Unix with the given modes, as a packer of plug-in
// releases writes them.
inline std::string makeTestZip(const std::vector<TestZipEntry>& entries)
{
    // Appends the low byte first: 0x04034b50 in width 4 becomes 50 4b 03 04.
    auto little = [](std::string& out, std::uint32_t value, int width) {
        for (int index = 0; index < width; ++index) {
            out += static_cast<char>((value >> (8 * index)) & 0xFF);
        }
    };
    std::string archive;
    std::string directory;
    for (const auto& entry : entries) {
        const bool folder = entry.name.ends_with("/");
        const auto crc = static_cast<std::uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()), static_cast<uInt>(entry.content.size())));
        const auto size = static_cast<std::uint32_t>(entry.content.size());
        // Taken before the header is appended, so it points at this entry's local header; 0 for
        // the first entry.
        const auto offset = static_cast<std::uint32_t>(archive.size());
        little(archive, 0x04034b50, 4);
        little(archive, 20, 2);
        little(archive, 0, 2);
        // Method 0 means stored, which is why both size fields below are equal.
        little(archive, 0, 2);
        little(archive, 0, 4);
        little(archive, crc, 4);
        little(archive, size, 4);
        little(archive, size, 4);
        little(archive, static_cast<std::uint32_t>(entry.name.size()), 2);
        little(archive, 0, 2);
        archive += entry.name + entry.content;

        little(directory, 0x02014b50, 4);
        // The high byte 3 names Unix as the maker, so readers take the mode from the attributes.
        little(directory, (3U << 8) | 20U, 2);
        little(directory, 20, 2);
        little(directory, 0, 2);
        little(directory, 0, 2);
        little(directory, 0, 4);
        little(directory, crc, 4);
        little(directory, size, 4);
        little(directory, size, 4);
        little(directory, static_cast<std::uint32_t>(entry.name.size()), 2);
        little(directory, 0, 2);
        little(directory, 0, 2);
        little(directory, 0, 2);
        little(directory, 0, 2);
        // The Unix mode fills the upper 16 bits: a 0644 file gives 0100644, or 0x81A40000. Folders
        // also set the DOS directory bit 0x10.
        little(directory, ((folder ? 0040000U : 0100000U) | entry.mode) << 16 | (folder ? 0x10U : 0U), 4);
        little(directory, offset, 4);
        directory += entry.name;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    little(archive, 0x06054b50, 4);
    little(archive, 0, 2);
    little(archive, 0, 2);
    little(archive, static_cast<std::uint32_t>(entries.size()), 2);
    little(archive, static_cast<std::uint32_t>(entries.size()), 2);
    little(archive, static_cast<std::uint32_t>(directory.size()), 4);
    little(archive, directoryOffset, 4);
    little(archive, 0, 2);
    return archive;
}

}  // namespace tolvan::plugin_platform::test
