/*
 * Creates game, support and dependency files from a path and a hash, leaving their optional fields
 * empty and their attributes at None. The hash defaults to "m", so files built without one share
 * it and look like identical content to code that compares hashes; pass distinct hashes where that
 * matters.
 */
#pragma once

#include "content_system_base/ProductContentFile.h"

#include <cstdint>
#include <memory>
#include <string>

// Small builders of content files for the tests of this component.
namespace tolvan::content_system::test_files {

inline std::unique_ptr<content_system_base::GameFile> game(const std::string& path, const std::string& md5 = "m",
                                                           std::uint64_t compressedSize = 0)
{
    auto file = std::make_unique<content_system_base::GameFile>(path, md5, fundamentals::nullOpt, fundamentals::nullOpt,
                                                                content_system_base::InstallFileAttributes::None);
    // With the default size of 0 the file has no chunks at all. A size of 10 adds a single chunk
    // with 10 as its compressed size and 20 as its full size.
    if (compressedSize > 0) {
        file->addChunk(md5 + "c", md5 + "c", compressedSize, md5, compressedSize * 2, 0, 0);
    }
    return file;
}

inline std::unique_ptr<content_system_base::SupportFile> support(const std::string& path, const std::string& md5 = "m")
{
    return std::make_unique<content_system_base::SupportFile>(path, md5, fundamentals::nullOpt, fundamentals::nullOpt,
                                                              content_system_base::InstallFileAttributes::None);
}

inline std::unique_ptr<content_system_base::DependencyFile> dependencyFile(const std::string& path,
                                                                           const std::string& md5 = "m")
{
    return std::make_unique<content_system_base::DependencyFile>(
        path, md5, fundamentals::nullOpt, fundamentals::nullOpt, content_system_base::InstallFileAttributes::None);
}

}  // namespace tolvan::content_system::test_files
