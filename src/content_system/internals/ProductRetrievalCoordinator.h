#pragma once

#include "content_system/BuildSelectionStrategy.h"
#include "content_system/ProductContents.h"
#include "content_system/ProgressUpdate.h"
#include "content_system/RawProductInformation.h"
#include "content_system/RetrievedContents.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "preferences/DownloadOrderRandomization.h"

#include <QObject>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tolvan::client_base {
class ExtrasId;
}
namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals
namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::content_system {
class RepositoryManifest;
}  // namespace tolvan::content_system

namespace tolvan::content_system::internals {

// Runs one whole content retrieval on the caller's thread: the product information of the selected
// build, the part of it that must be downloaded, the run's CDN metrics and the file downloader,
// whose progress and sizes it passes upward. The metrics of a run that got as far as building
// them are queued for sending exactly once, with the run's result. Created for one operation.
class ProductRetrievalCoordinator : public QObject {
    Q_OBJECT

public:
    ProductRetrievalCoordinator(http::AuthenticatedRequestSender& sender, bool skipDiffPatchInformation);
    ProductRetrievalCoordinator(const fundamentals::AbortSignal& abortSignal,
                                const fundamentals::PauseSignal& pauseSignal, http::AuthenticatedRequestSender& sender,
                                bool skipDiffPatchInformation);
    ProductRetrievalCoordinator(const fundamentals::AbortSignal& abortSignal, http::AuthenticatedRequestSender& sender,
                                bool skipDiffPatchInformation);

    // Install, update or repair: downloads what the selected build needs beyond the installed
    // contents into the download path. Empty when aborted before the download.
    RetrievedContents retrieve(const fundamentals::ProductId& productId, const BuildSelectionStrategy& strategy,
                               const fundamentals::language::Language& language,
                               const std::set<fundamentals::ProductId>& dlcs, const std::string& downloadPath,
                               const std::string& installationPath,
                               const fundamentals::Optional<std::uint64_t>& buildId,
                               const fundamentals::Optional<std::string>& branch,
                               const fundamentals::Optional<std::string>& branchPassword,
                               const ProductContents& installedContents, RepositoryManifest& repositoryManifest,
                               const preferences::DownloadOrderRandomization& downloadOrderRandomization);
    // Downloads one extras item into the target path.
    ProductContents retrieve(const fundamentals::ProductId& productId, const client_base::ExtrasId& extrasId,
                             const std::vector<std::string>& links, const std::string& targetPath);

    SizeEstimatePerLanguage estimateInstallationSizesPerLanguage(
        const fundamentals::ProductId& productId, const std::set<fundamentals::ProductId>& dlcs,
        const fundamentals::Optional<std::string>& branch, const fundamentals::Optional<std::string>& branchPassword,
        const fundamentals::Optional<std::uint64_t>& buildId, RepositoryManifest& repositoryManifest);
    // The contents of the build a repair would select, without any download; no stored manifest is
    // read or changed.
    ProductContents productListing(const fundamentals::ProductId& productId,
                                   const fundamentals::language::Language& language);

signals:
    void progressEvent(const tolvan::content_system::ProgressUpdate& progress);
    void downloadSizesCalculationEvent(const std::uint64_t& uncompressedSize, const std::uint64_t& downloadSize,
                                       const std::uint64_t& patchSize);

private:
    const fundamentals::AbortSignal& m_abortSignal;
    const fundamentals::PauseSignal& m_pauseSignal;
    http::AuthenticatedRequestSender& m_sender;
    bool m_skipDiffPatchInformation;
};

}  // namespace tolvan::content_system::internals
