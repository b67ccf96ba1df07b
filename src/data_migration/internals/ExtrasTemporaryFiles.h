#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "website_data_legacy/ProductDetails.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::data_migration::internals {

// An extras download the stored job list holds.
struct PendingExtrasDownload {
    std::uint32_t jobId = 0;
    fundamentals::ProductId productId;
    fundamentals::language::Language language;
};

// What moving the old extras temporary files needs of the job queue and the product details, which
// live in the layers above the migration; the caller of the migration supplies them.
struct ExtrasDownloadSources {
    // The extras jobs of the stored job list; empty when the list cannot be read.
    std::function<fundamentals::Optional<std::vector<PendingExtrasDownload>>()> pendingExtrasDownloads;
    // The product's details in the language; empty when they cannot be retrieved.
    std::function<fundamentals::Optional<website_data_legacy::ProductDetails>(const fundamentals::ProductId&,
                                                                              const fundamentals::language::Language&)>
        productDetails;
    // The temporary download folder of the product's extras, given the product's details; empty
    // when it cannot be determined.
    std::function<fundamentals::Optional<std::string>(const fundamentals::ProductId&,
                                                      const website_data_legacy::ProductDetails&)>
        extrasTemporaryFolder;
    // What the functions above need while the migration step runs (the job list store's access,
    // the HTTP client); released with the last copy of the sources, when the step ends however it
    // ends.
    std::shared_ptr<void> stepResources;
};

// Without a job list source nothing moves (a Warning says so).
// Moves each pending extras download's temporary files from the 1.x place (the old downloads
// folder, or the executable's folder followed by "Games\!Downloads\temp", then the product's slug)
// to the current one. Every failure is logged and the next job follows. A slug that would lead
// out of the old base folder is a failure of its job.
void moveOldExtrasTemporaryFiles(const ExtrasDownloadSources& sources, const std::string& oldDownloadsPath);

}  // namespace tolvan::data_migration::internals
