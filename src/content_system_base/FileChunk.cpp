#include "content_system_base/FileChunk.h"

#include <fmt/format.h>

#include <utility>

namespace tolvan::content_system_base {

FileChunk::FileChunk(std::string downloadUrl, std::string compressedHash, std::uint64_t compressedSize,
                     std::string hash, std::uint64_t size, std::uint64_t offsetInDownloadLocation,
                     std::uint64_t offsetInInstallLocation)
    : m_downloadUrl(std::move(downloadUrl)), m_compressedHash(std::move(compressedHash)),
      m_compressedSize(compressedSize), m_hash(std::move(hash)), m_size(size),
      m_offsetInDownloadLocation(offsetInDownloadLocation), m_offsetInInstallLocation(offsetInInstallLocation)
{
}

std::string FileChunk::toDebugString() const
{
    return fmt::format("offsetInDownloadLocation: {}, compressedHash: {}, compressedSize: {}, hash: {}, size: {}, "
                       "offsetInInstallLocation: {}",
                       m_offsetInDownloadLocation, m_compressedHash, m_compressedSize, m_hash, m_size,
                       m_offsetInInstallLocation);
}

}  // namespace tolvan::content_system_base
