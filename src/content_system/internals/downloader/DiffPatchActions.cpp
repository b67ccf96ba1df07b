#include "content_system/internals/downloader/DiffPatchActions.h"

#include "content_system/internals/downloader/FilesAllocator.h"
#include "content_system_base/ProductContentFile.h"
#include "service_library/Logger.h"

namespace tolvan::content_system::internals {

namespace {

using service_library::Logger;

constexpr std::string_view diffPatchActionsChannel = "ProductFilesDownloader";

}  // namespace

bool isInSmallFilesContainer(const content_system_base::ProductContentFile& file)
{
    const auto* physical = dynamic_cast<const content_system_base::PhysicalFile*>(&file);
    return physical != nullptr && static_cast<bool>(physical->sfcReference());
}

RequestedFileAction selectActionForDiffPatch(const fundamentals::ProductId& productId, const DiffPatchTargets& targets,
                                             const FilesAllocator& allocator,
                                             const content_system_base::DiffPatchFile& patch, RequestedFileAction apply,
                                             RequestedFileAction done, RequestedFileAction fallback)
{
    const auto found = targets.find(patch.targetFilePath());
    if (found == targets.end()) {
        Logger::Error("Diff patch file '{}' ({}) seems complete but its target ({}) could not be found!",
                      patch.installPathFileName(), patch.md5(), patch.targetFilePath());
        return fallback;
    }
    const content_system_base::GameFile& target = found->second.file;
    if (allocator.fileAppearsAllocated(productId, target)) {
        Logger::ChannelInfo(diffPatchActionsChannel,
                            "Diff patch file '{}' ({}) seems complete but its target ({}) is not - applying diff patch",
                            patch.installPathFileName(), patch.md5(), patch.targetFilePath());
        return apply;
    }
    if (allocator.fileAppearsComplete(productId, target)) {
        Logger::ChannelInfo(diffPatchActionsChannel,
                            "Diff patch file '{}' ({}) and its target ({}) seem complete - nothing to be done",
                            patch.installPathFileName(), patch.md5(), patch.targetFilePath());
        return done;
    }
    Logger::Error("Diff patch file '{}' ({}) seems complete but its target ({}) is neither allocated nor complete.",
                  patch.installPathFileName(), patch.md5(), patch.targetFilePath());
    return fallback;
}

}  // namespace tolvan::content_system::internals
