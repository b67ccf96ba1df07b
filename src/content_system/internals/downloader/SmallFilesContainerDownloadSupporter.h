#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::content_system_base {
class PhysicalFile;
class ProductContentFile;
class SmallFilesContainer;
}  // namespace tolvan::content_system_base
namespace tolvan::fundamentals {
class ProductId;
}

namespace tolvan::content_system::internals {

// The files a download takes out of its small-files containers, grouped by container MD5 in the
// order they were registered. Planning registers files on the downloader's thread while a
// container already complete is unpacked on the unpacker's thread, so every access to the groups
// is made under one lock. The files are owned by the product contents, which outlive this object.
class SmallFilesContainerDownloadSupporter {
public:
    SmallFilesContainerDownloadSupporter() = default;
    SmallFilesContainerDownloadSupporter(const SmallFilesContainerDownloadSupporter&) = delete;
    SmallFilesContainerDownloadSupporter& operator=(const SmallFilesContainerDownloadSupporter&) = delete;

    // Adds the file to the group of the container its reference names; a file without a container
    // reference (or that is no physical file) throws BadOptionalAccess.
    void addToSmallFilesContainer(const content_system_base::ProductContentFile& file);

    // Copies every registered member out of the container's downloaded file into the member's own
    // downloaded path (created, or cut to the member's size when something longer was there; never
    // written through a link) and forgets the group. Answers the unpacked files in registration
    // order, none for a container without a group. Throws DiskAccessError when the container cannot
    // be read back or a member cannot be written, UnsafePathError for a member name that would leave
    // the download folder.
    std::vector<const content_system_base::PhysicalFile*>
    unpack(const fundamentals::ProductId& productId, const content_system_base::SmallFilesContainer& container,
           const std::string& downloadDirectory);

    // The number of files registered for the container and not unpacked yet.
    std::size_t registeredCount(const std::string& containerMd5) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<const content_system_base::PhysicalFile*>> m_containers;
};

}  // namespace tolvan::content_system::internals
