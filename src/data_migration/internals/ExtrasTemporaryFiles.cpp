/*
 * Moves the temporary files of extras downloads still pending from the 1.x folder layout to the
 * current one. The job list is read first, then the old base folder is worked out once, and each
 * job goes from product details to slug to target folder to the move. Lookups that find nothing
 * are logged where they happen and end their job with a plain return. Exceptions climb to the loop
 * in moveOldExtrasTemporaryFiles, which logs them and takes the next job.
 */
#include "data_migration/internals/ExtrasTemporaryFiles.h"

#include "error_handling/TracedError.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/PathAlgorithms.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"

#include <Poco/JSON/Object.h>

#include <exception>
#include <filesystem>
#include <system_error>

namespace tolvan::data_migration::internals {

namespace {

using service_library::Logger;

// An empty setting, or one that Path refuses with an exception, leads to the default place.
// Whether the folder exists is not asked here; a missing one shows up later as a job with nothing
// to move.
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

// The details' "slug" as the pages read it; empty when it is missing or empty (an empty slug would
// name the whole old base folder).
fundamentals::Optional<std::string> extrasSlugOf(const website_data_legacy::ProductDetails& details)
{
    const Poco::SharedPtr<Poco::JSON::Object> json = details.asJson();
    // Both tests are needed: for {"slug": null} the key is present, but reading the null as a
    // string would throw instead of counting as missing.
    if (!json->has("slug") || json->isNull("slug")) {
        return {};
    }
    std::string slug = json->getValue<std::string>("slug");
    if (slug.empty()) {
        return {};
    }
    return slug;
}

// The target is determined before the disk is looked at, so a job without a target is logged as an
// error even when it has no old files.
void moveOneExtrasDownload(const ExtrasDownloadSources& sources, const PendingExtrasDownload& job,
                           const std::string& base)
{
    const fundamentals::Optional<website_data_legacy::ProductDetails> details =
        sources.productDetails(job.productId, job.language);
    if (!details) {
        Logger::Error("Pre 1.2 migration: Product details couldn't be retrieved in job '{}'", job.jobId);
        return;
    }
    const fundamentals::Optional<std::string> slug = extrasSlugOf(*details);
    if (!slug) {
        Logger::Error("Pre 1.2 migration: Product details don't contain 'slug' in job '{}'", job.jobId);
        return;
    }
    const fundamentals::Optional<std::string> target = sources.extrasTemporaryFolder(job.productId, *details);
    if (!target) {
        Logger::Error("Pre 1.2 migration: New extras downloads path couldn't be determined for job '{}'", job.jobId);
        return;
    }
    // The slug comes from the store: it may name one folder below the old base only.
    const std::string source = fundamentals::path_algorithms::appendUntrustedPath(base, *slug);
    std::error_code missing;
    // symlink_status looks at the link itself, so a link whose destination is gone still counts as
    // present. The error_code form does not throw for a path that cannot be examined; such a path
    // does not report not_found either, so the move is tried and its error is the one logged.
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
    // Calling an empty std::function would throw, so a missing source is tested before its use.
    if (!sources.pendingExtrasDownloads) {
        Logger::Warning("Pre 1.2 migration: no job list was supplied; temporary download files of extras stay where "
                        "they are");
        return;
    }
    const fundamentals::Optional<std::vector<PendingExtrasDownload>> jobs = sources.pendingExtrasDownloads();
    // An unreadable list differs from an empty one: an empty list passes this test and the loop
    // simply has no jobs.
    if (!jobs) {
        Logger::Error(
            "Pre 1.2 migration: Could not de-serialize jobs list; unable to migrate temporary download files");
        return;
    }
    const std::string base = oldExtrasBaseFolder(oldDownloadsPath);
    for (const PendingExtrasDownload& job : *jobs) {
        try {
            // Tested inside the try so that missing functions count as a failure of each job:
            // three pending jobs give three log entries, each with its job id.
            if (!sources.productDetails || !sources.extrasTemporaryFolder) {
                throw error_handling::TracedError("no product details available");
            }
            moveOneExtrasDownload(sources, job, base);
        } catch (const std::exception& error) {
            // Rejected slugs and failed moves arrive here as well as failed lookups.
            Logger::Error("Pre 1.2 migration: Failed to fetch product title and slug from product details: {}, job "
                          "'{}'",
                          error_handling::shortErrorMessage(error), job.jobId);
        }
    }
}

}  // namespace tolvan::data_migration::internals
