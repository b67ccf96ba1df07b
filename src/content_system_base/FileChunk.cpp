/*
 * Builds a chunk that stores a value equal to the compressed hash only once, and formats it for
 * diagnostics.
 */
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
    // Compares the members, not the parameters, which have already been moved from.
    if (m_downloadUrl == m_compressedHash) {
        m_downloadUrlIsCompressedHash = true;
        // The swap with a temporary gives the heap buffer back, where clear() would normally keep
        // the capacity.
        std::string().swap(m_downloadUrl);
    }
    if (m_hash == m_compressedHash) {
        m_hashIsCompressedHash = true;
        std::string().swap(m_hash);
    }
}

std::string FileChunk::toDebugString() const
{
    // Uses hash() because m_hash is empty when the value is shared with the compressed hash.
    return fmt::format("offsetInDownloadLocation: {}, compressedHash: {}, compressedSize: {}, hash: {}, size: {}, "
                       "offsetInInstallLocation: {}",
                       m_offsetInDownloadLocation, m_compressedHash, m_compressedSize, hash(), m_size,
                       m_offsetInInstallLocation);
}

}  // namespace tolvan::content_system_base
