#pragma once

#include <cstdint>
#include <string>

namespace tolvan::content_system_base {

// One compressed piece of a physical file as the content-delivery network stores it. A build of
// many files holds millions of these, and the download's name (generation 2) or the content's hash
// (generation 1) is most often the compressed hash itself: such a value is kept once, as the
// compressed hash, and the other accessors hand that out.
class FileChunk {
public:
    FileChunk(std::string downloadUrl, std::string compressedHash, std::uint64_t compressedSize, std::string hash,
              std::uint64_t size, std::uint64_t offsetInDownloadLocation, std::uint64_t offsetInInstallLocation);
    FileChunk(const FileChunk&) = default;
    FileChunk(FileChunk&&) noexcept = default;
    FileChunk& operator=(const FileChunk&) = default;
    FileChunk& operator=(FileChunk&&) noexcept = default;
    ~FileChunk() = default;

    // What identifies the chunk's download: for generation-2 chunks its compressed MD5.
    const std::string& downloadUrl() const { return m_downloadUrlIsCompressedHash ? m_compressedHash : m_downloadUrl; }
    const std::string& compressedHash() const { return m_compressedHash; }
    std::uint64_t compressedSize() const { return m_compressedSize; }
    const std::string& hash() const { return m_hashIsCompressedHash ? m_compressedHash : m_hash; }
    std::uint64_t size() const { return m_size; }
    std::uint64_t offsetInDownloadLocation() const { return m_offsetInDownloadLocation; }
    std::uint64_t offsetInInstallLocation() const { return m_offsetInInstallLocation; }

    // Offsets, hashes and sizes; without the download URL.
    std::string toDebugString() const;

private:
    std::string m_downloadUrl;
    std::string m_compressedHash;
    std::uint64_t m_compressedSize;
    std::string m_hash;
    std::uint64_t m_size;
    std::uint64_t m_offsetInDownloadLocation;
    std::uint64_t m_offsetInInstallLocation;
    // Set when the value was the compressed hash; the member is then left empty.
    bool m_downloadUrlIsCompressedHash = false;
    bool m_hashIsCompressedHash = false;
};

// Where a file lies inside a small-files container: the container's MD5, the offset of the file's
// bytes in the container's content and their number.
struct SfcReference {
    std::string hash;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;

    friend bool operator==(const SfcReference&, const SfcReference&) = default;
};

}  // namespace tolvan::content_system_base
