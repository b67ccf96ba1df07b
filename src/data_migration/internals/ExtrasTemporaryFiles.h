#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <cstdint>
#include <functional>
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
    // The product's "slug" from its details in the language; empty without details or slug. Throws
    // for a failed download.
    std::function<fundamentals::Optional<std::string>(const fundamentals::ProductId&,
                                                      const fundamentals::language::Language&)>
        productSlug;
    // The temporary download folder of the product's extras; empty when it cannot be determined.
    std::function<fundamentals::Optional<std::string>(const fundamentals::ProductId&)> extrasTemporaryFolder;
};

// Without a job list source nothing moves (a Warning says so).
// Moves each pending extras download's temporary files from the 1.x place (the old downloads
// folder, or the executable's folder followed by "Games\!Downloads\temp", then the product's slug)
// to the current one. Every failure is logged and the next job follows.
void moveOldExtrasTemporaryFiles(const ExtrasDownloadSources& sources, const std::string& oldDownloadsPath);

}  // namespace tolvan::data_migration::internals
