/*
 * Builds a zip archive in a string from a list of entries. The add methods only collect; bytes()
 * then writes a local header and the data of each entry, followed by the central directory and the
 * end record, all through put16 and put32. Names and declared values are written as given, without
 * any check, which is what makes broken archives possible.
 */
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::compression::test {

// Writes small zip archives byte by byte (stored entries), so that tests can craft entries a
// normal writer would refuse: names leaving the folder, wrong checksums, wrong sizes.
class ZipBuilder {
public:
    // A name ending in "/" makes the entry a directory.
    struct Entry {
        std::string name;
        std::string data;
        // Declared values; by default the real ones.
        std::int64_t declaredSize = -1;
        bool wrongChecksum = false;
    };

    // Returns the builder for chaining; on a temporary the reference holds until the end of the
    // full expression, which is enough for a final bytes().
    ZipBuilder& add(Entry entry)
    {
        m_entries.push_back(std::move(entry));
        return *this;
    }
    ZipBuilder& add(const std::string& name, const std::string& data) { return add(Entry{name, data}); }
    // The caller must supply the trailing "/", otherwise the entry becomes an empty file.
    ZipBuilder& addDirectory(const std::string& name) { return add(Entry{name, ""}); }

    std::string bytes() const
    {
        std::string archive;
        std::string central;
        for (const auto& entry : m_entries) {
            auto crc = static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
            if (entry.wrongChecksum) {
                crc ^= 0x5a5a5a5aU;
            }
            // Stays the real length even if the declared size lies, so a reader still finds the
            // next header.
            const auto compressedSize = static_cast<std::uint32_t>(entry.data.size());
            const auto size = entry.declaredSize < 0 ? compressedSize : static_cast<std::uint32_t>(entry.declaredSize);
            // Taken before the header is appended. The first entry is at 0; after "good.txt" with
            // "fine" the next is at 30 + 8 + 4 = 42.
            const auto offset = static_cast<std::uint32_t>(archive.size());
            const bool directory = !entry.name.empty() && entry.name.back() == '/';

            put32(archive, 0x04034b50);
            put16(archive, 20);
            put16(archive, 0);
            put16(archive, 0);  // stored
            put16(archive, 0);
            put16(archive, 0x21);
            put32(archive, crc);
            put32(archive, compressedSize);
            put32(archive, size);
            put16(archive, static_cast<std::uint16_t>(entry.name.size()));
            put16(archive, 0);
            archive += entry.name;
            archive += entry.data;

            put32(central, 0x02014b50);
            put16(central, 0x0314);  // made by Unix
            put16(central, 20);
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            put16(central, 0x21);
            put32(central, crc);
            put32(central, compressedSize);
            put32(central, size);
            put16(central, static_cast<std::uint16_t>(entry.name.size()));
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            // The Unix mode stands in the upper 16 bits; a directory also sets 0x10 in the lower
            // ones.
            put32(central, directory ? (040755U << 16) | 0x10U : (0100644U << 16));
            put32(central, offset);
            central += entry.name;
        }
        // Must be read before the central directory is appended, as it marks where that begins.
        const auto centralOffset = static_cast<std::uint32_t>(archive.size());
        archive += central;
        put32(archive, 0x06054b50);
        put16(archive, 0);
        put16(archive, 0);
        // Written twice, for this disk and for the whole archive, which are the same here.
        put16(archive, static_cast<std::uint16_t>(m_entries.size()));
        put16(archive, static_cast<std::uint16_t>(m_entries.size()));
        put32(archive, static_cast<std::uint32_t>(central.size()));
        put32(archive, centralOffset);
        put16(archive, 0);
        return archive;
    }

private:
    // Low byte first, as zip requires, whatever the byte order of the machine. put32 follows the
    // same order, so 0x04034b50 becomes 50 4b 03 04.
    static void put16(std::string& out, std::uint16_t value)
    {
        out += static_cast<char>(value & 0xff);
        out += static_cast<char>(value >> 8);
    }
    static void put32(std::string& out, std::uint32_t value)
    {
        put16(out, static_cast<std::uint16_t>(value & 0xffff));
        put16(out, static_cast<std::uint16_t>(value >> 16));
    }

    std::vector<Entry> m_entries;
};

}  // namespace tolvan::compression::test
