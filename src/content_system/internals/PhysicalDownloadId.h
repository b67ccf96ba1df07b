#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::content_system::internals {

// The identity of one sub-chunk download: the downloader that owns it, the file's install path,
// the chunk's index in the file and the sub-chunk's index in the chunk.
struct PhysicalDownloadId {
    std::uint32_t downloaderId = 0;
    std::string filePath;
    std::uint64_t chunkIndex = 0;
    std::uint64_t subChunkIndex = 0;

    friend auto operator<=>(const PhysicalDownloadId&, const PhysicalDownloadId&) = default;
    friend bool operator==(const PhysicalDownloadId&, const PhysicalDownloadId&) = default;
};

// "PhysicalDownloadId(Download ID: …, File Path: …, Chunk ID: …, Sub-chunk ID: …)".
std::string toText(const PhysicalDownloadId& id);
std::ostream& operator<<(std::ostream& stream, const PhysicalDownloadId& id);

}  // namespace tolvan::content_system::internals
