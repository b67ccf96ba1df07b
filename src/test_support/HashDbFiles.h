#pragma once

// Header only: the test executables and benchmarks that include it link the platform layer (Poco
// Zip).

#include <Poco/Zip/Compress.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::test_support {

// One entry of a game's hash database: the path as the database spells it and the MD5 text.
struct HashDbEntry {
    std::string path;
    std::string md5;
};

// The table of a hash database: 8 unread bytes, the entry count (little-endian 32 bits) and one
// 1056-byte entry (1024 bytes of NUL-padded path, 32 of MD5) per entry, then `trailing` bytes.
inline std::string hashDbTable(std::int32_t count, const std::vector<HashDbEntry>& entries,
                               const std::string& trailing = "")
{
    std::string table(8, 'h');
    const auto bits = static_cast<std::uint32_t>(count);
    for (int shift = 0; shift < 32; shift += 8) {
        table += static_cast<char>((bits >> shift) & 0xFFU);
    }
    for (const HashDbEntry& entry : entries) {
        std::string path = entry.path.substr(0, 1024);
        path.resize(1024, '\0');
        std::string md5 = entry.md5.substr(0, 32);
        md5.resize(32, '0');
        table += path + md5;
    }
    return table + trailing;
}

// A ZIP archive at `archive` holding a folder entry and then the table as its one file.
inline void writeHashDbZip(const std::filesystem::path& archive, const std::string& table)
{
    std::filesystem::create_directories(archive.parent_path());
    std::ofstream output(archive, std::ios::binary | std::ios::trunc);
    Poco::Zip::Compress compress(output, true);
    compress.addDirectory(Poco::Path("tables/"), Poco::DateTime());
    std::istringstream input(table);
    compress.addFile(input, Poco::DateTime(), Poco::Path("tables/hashes.bin"));
    compress.close();
}

}  // namespace tolvan::test_support
