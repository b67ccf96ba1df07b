#include "content_system/internals/downloader/SmallFilesContainerDownloadSupporter.h"

#include "content_system/ContentPaths.h"
#include "content_system/internals/downloader/DeviceNameForError.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "file_system/FileContents.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/FilesBelowRoot.h"
#include "file_system/Path.h"
#include "fundamentals/BadOptionalAccess.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/UnsafePathError.h"
#include "service_library/Logger.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tolvan::content_system::internals {

namespace {

using content_system_base::PhysicalFile;
using service_library::Logger;

constexpr std::string_view sfcSupporterChannel = "ProductFilesDownloader";

// Writes the bytes as the whole content of the file at the path below the download folder:
// created when missing, cut to the bytes' length when it was longer. A link at the final place or
// at any folder below the download folder is refused (fundamentals::UnsafePathError), never followed.
bool sfcWriteMember(const std::string& root, const std::string& path, const std::string& bytes)
{
    file_system::OpenedBelowRoot opened;
    try {
        opened = file_system::openBelowRoot(file_system::Path(root), file_system::Path(path),
                                            {O_WRONLY | O_CREAT, 0644, true});
    } catch (const fundamentals::UnsafePathError&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
    bool written = true;
    std::size_t done = 0;
    while (written && done < bytes.size()) {
        const ssize_t result =
            ::pwrite(opened.descriptor(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        written = result > 0;
        if (written) {
            done += static_cast<std::size_t>(result);
        }
    }
    written = written && ::ftruncate(opened.descriptor(), static_cast<off_t>(bytes.size())) == 0;
    return opened.close() && written;
}

}  // namespace

void SmallFilesContainerDownloadSupporter::addToSmallFilesContainer(const content_system_base::ProductContentFile& file)
{
    const auto* physical = dynamic_cast<const PhysicalFile*>(&file);
    if (physical == nullptr || !physical->sfcReference()) {
        throw fundamentals::BadOptionalAccess();
    }
    const std::string& container = physical->sfcReference()->hash;
    {
        const std::lock_guard lock(m_mutex);
        m_containers[container].push_back(physical);
    }
    Logger::Info("File {} will be downloaded in SmallFilesContainer {}", file.installPathFileName(), container);
}

std::size_t SmallFilesContainerDownloadSupporter::registeredCount(const std::string& containerMd5) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_containers.find(containerMd5);
    return found == m_containers.end() ? 0 : found->second.size();
}

std::vector<const PhysicalFile*>
SmallFilesContainerDownloadSupporter::unpack(const fundamentals::ProductId& productId,
                                             const content_system_base::SmallFilesContainer& container,
                                             const std::string& downloadDirectory)
{
    const std::string& containerMd5 = container.md5();
    std::vector<const PhysicalFile*> unpacked;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_containers.find(containerMd5);
        if (found == m_containers.end()) {
            return unpacked;
        }
        Logger::Info("{} file(s) will be unpacked from SmallFilesContainer '{}'.", found->second.size(), containerMd5);
    }
    const std::string containerPath = pathForDownloadedFile(downloadDirectory, productId, container);

    // Files registered while earlier ones are unpacked are taken in the next round; the group goes
    // only once nothing is left in it, so no registration is ever lost.
    for (;;) {
        std::vector<const PhysicalFile*> round;
        {
            const std::lock_guard lock(m_mutex);
            auto& group = m_containers[containerMd5];
            if (group.size() == unpacked.size()) {
                m_containers.erase(containerMd5);
                break;
            }
            round.assign(group.begin() + static_cast<std::ptrdiff_t>(unpacked.size()), group.end());
        }
        for (const PhysicalFile* file : round) {
            const auto& reference = file->sfcReference().value();
            const auto bytes = file_system::filePartialContents(containerPath, reference.offset, reference.size);
            // A container shorter than its member list says cannot give the member's bytes either.
            if (!bytes || bytes->size() != reference.size) {
                Logger::Error("Reading back from file '{}' failed.", file->installPathFileName());
                throw content_system_base::DiskAccessError("Failed reading back part of SmallFilesContainer",
                                                           deviceNameForError(containerPath));
            }
            const std::string memberPath = pathForDownloadedFile(downloadDirectory, productId, *file);
            bool written = false;
            try {
                written = sfcWriteMember(downloadDirectory, memberPath, *bytes);
            } catch (const fundamentals::UnsafePathError& error) {
                Logger::Error("Refused to write file '{}' through a link.", file->installPathFileName());
                throw content_system_base::DiskAccessError(error.what(), deviceNameForError(memberPath), error);
            }
            if (!written) {
                Logger::Error("Writing to file '{}' failed.", file->installPathFileName());
                throw content_system_base::DiskAccessError(
                    "Writing to file '" + file->installPathFileName() + "' failed.", deviceNameForError(memberPath));
            }
            Logger::ChannelInfo(sfcSupporterChannel, "File '{}' from SmallFilesContainer {} unpacked",
                                file->installPathFileName(), containerMd5);
            unpacked.push_back(file);
        }
    }
    Logger::Info("Finished unpacking SmallFilesContainer '{}'.", containerMd5);
    return unpacked;
}

}  // namespace tolvan::content_system::internals
