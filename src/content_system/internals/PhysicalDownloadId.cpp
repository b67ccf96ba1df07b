#include "content_system/internals/PhysicalDownloadId.h"

#include <fmt/format.h>

#include <functional>
#include <initializer_list>
#include <ostream>
#include <string_view>

namespace tolvan::content_system::internals {

const std::string& SharedPath::empty()
{
    static const std::string text;
    return text;
}

std::size_t PhysicalDownloadIdHash::operator()(const PhysicalDownloadId& id) const noexcept
{
    std::size_t hash = std::hash<std::string_view>()(id.filePath.str());
    for (const std::uint64_t part : {std::uint64_t(id.downloaderId), id.chunkIndex, id.subChunkIndex}) {
        // As boost's hash_combine: each part moves the whole hash.
        hash ^= std::hash<std::uint64_t>()(part) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    }
    return hash;
}

std::string toText(const PhysicalDownloadId& id)
{
    return fmt::format("PhysicalDownloadId(Download ID: {}, File Path: {}, Chunk ID: {}, Sub-chunk ID: {})",
                       id.downloaderId, id.filePath.str(), id.chunkIndex, id.subChunkIndex);
}

std::ostream& operator<<(std::ostream& stream, const PhysicalDownloadId& id)
{
    return stream << toText(id);
}

}  // namespace tolvan::content_system::internals
