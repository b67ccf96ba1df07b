#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tolvan::test_support {

// Writes the bytes as the whole file, making its folders first.
inline void writeFileContents(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The whole file; none when it cannot be opened. Read in blocks: a stream's character iterator
// takes the sanitizer build about a second for a few MiB, and the tests read their logs, outputs
// and the sample game's files over and over.
inline std::optional<std::string> readFileContentsIfOpened(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::string bytes;
    std::array<char, 64 * 1024> block{};
    while (stream.read(block.data(), static_cast<std::streamsize>(block.size())), stream.gcount() > 0) {
        bytes.append(block.data(), static_cast<std::size_t>(stream.gcount()));
    }
    return bytes;
}

// The whole file; empty when it cannot be read.
inline std::string readFileContents(const std::filesystem::path& path)
{
    return readFileContentsIfOpened(path).value_or(std::string());
}

// Every regular file below the folder, one after the other (as log files are searched for a text).
inline std::string readAllFileContentsBelow(const std::filesystem::path& folder)
{
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            all += readFileContents(entry.path());
        }
    }
    return all;
}

}  // namespace tolvan::test_support
