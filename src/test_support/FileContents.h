#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tolvan::test_support {

// Writes the bytes as the whole file, making its folders first.
inline void writeFileContents(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The whole file; empty when it cannot be read.
inline std::string readFileContents(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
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
