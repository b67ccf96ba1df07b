#include "data_migration/internals/ExtrasTemporaryFiles.h"

#include "error_handling/TracedError.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace tolvan::data_migration::internals {

namespace {

using service_library::Logger;

std::string oldExtrasBaseFolder(const std::string& oldDownloadsPath)
{
    if (!oldDownloadsPath.empty()) {
        try {
            return file_system::Path(oldDownloadsPath).string();
        } catch (const std::exception&) {
            // Not a usable path: the 1.x default place is used instead.
        }
    }
    // The 1.x client's own default, written as it wrote it.
    return (file_system::Path(::ApplicationEnvironment::GetExecutableDirectoryPath()) / "Games\\!Downloads\\temp")
        .string();
}

void moveOneExtrasDownload(const ExtrasDownloadSources& sources, const PendingExtrasDownload& job,
                           const std::string& base)
{
    const fundamentals::Optional<std::string> slug = sources.productSlug(job.productId, job.language);
    if (!slug) {
        Logger::Error("Pre 1.2 migration: Product details don't contain 'slug' in job '{}'", job.jobId);
        return;
    }
    const fundamentals::Optional<std::string> target = sources.extrasTemporaryFolder(job.productId);
    if (!target) {
        Logger::Error("Pre 1.2 migration: New extras downloads path couldn't be determined for job '{}'", job.jobId);
        return;
    }
    const std::string source = (file_system::Path(base) / *slug).string();
    std::error_code missing;
    if (std::filesystem::symlink_status(source, missing).type() == std::filesystem::file_type::not_found) {
        Logger::Debug("Pre 1.2 migration: nothing to move for job '{}': temporary files do not exist", job.jobId);
        return;
    }
    Logger::Info("Pre 1.2 migration: Moving temporary files from '{}' to '{}' in job '{}'", source, *target, job.jobId);
    file_system::moveFileOrDirectory(source, *target);
}

}  // namespace

void moveOldExtrasTemporaryFiles(const ExtrasDownloadSources& sources, const std::string& oldDownloadsPath)
{
    if (!sources.pendingExtrasDownloads) {
        Logger::Warning("Pre 1.2 migration: no job list was supplied; temporary download files of extras stay where "
                        "they are");
        return;
    }
    const fundamentals::Optional<std::vector<PendingExtrasDownload>> jobs = sources.pendingExtrasDownloads();
    if (!jobs) {
        Logger::Error(
            "Pre 1.2 migration: Could not de-serialize jobs list; unable to migrate temporary download files");
        return;
    }
    const std::string base = oldExtrasBaseFolder(oldDownloadsPath);
    for (const PendingExtrasDownload& job : *jobs) {
        try {
            if (!sources.productSlug || !sources.extrasTemporaryFolder) {
                throw error_handling::TracedError("no product details available");
            }
            moveOneExtrasDownload(sources, job, base);
        } catch (const std::exception& error) {
            Logger::Error("Pre 1.2 migration: Failed to fetch product title and slug from product details: {}, job "
                          "'{}'",
                          error_handling::shortErrorMessage(error), job.jobId);
        }
    }
}

}  // namespace tolvan::data_migration::internals
