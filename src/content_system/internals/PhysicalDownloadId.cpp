#include "content_system/internals/PhysicalDownloadId.h"

#include <fmt/format.h>

#include <ostream>

namespace tolvan::content_system::internals {

const std::string& SharedPath::empty()
{
    static const std::string text;
    return text;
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
