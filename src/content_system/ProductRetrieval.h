#pragma once

#include "content_system/BuildSelectionStrategy.h"
#include "content_system/LatestProductInfo.h"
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
#include <utility>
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

// The one door through which the rest of the client installs, updates and repairs games,
// downloads extras and asks about a product's builds. Every operation builds the worker it needs
// for that call alone, on the caller's thread; the downloading ones pass the worker's progress and
// download sizes on through the facade's own signals. Keeps nothing between calls.
class ProductRetrieval : public QObject {
    Q_OBJECT

public:
    RetrievedContents fetchProductForInstall(
        const fundamentals::ProductId& productId, const fundamentals::language::Language& language,
        const std::set<fundamentals::ProductId>& dlcs, const std::string& installationPath,
        const fundamentals::AbortSignal& abortSignal, const fundamentals::PauseSignal& pauseSignal,
        const fundamentals::Optional<std::uint64_t>& buildId, const fundamentals::Optional<std::string>& branch,
        const fundamentals::Optional<std::string>& branchPassword, const ProductContents& installedContents,
        http::AuthenticatedRequestSender& sender, RepositoryManifest& repositoryManifest,
        const preferences::DownloadOrderRandomization& randomization) const;
    RetrievedContents fetchProductForUpdate(
        const fundamentals::ProductId& productId, const fundamentals::language::Language& language,
        const std::set<fundamentals::ProductId>& dlcs, const std::string& downloadPath,
        const std::string& installationPath, const fundamentals::AbortSignal& abortSignal,
        const fundamentals::PauseSignal& pauseSignal, const fundamentals::Optional<std::uint64_t>& buildId,
        const fundamentals::Optional<std::string>& branch, const fundamentals::Optional<std::string>& branchPassword,
        const ProductContents& installedContents, bool diffPatchingDisabled, http::AuthenticatedRequestSender& sender,
        RepositoryManifest& repositoryManifest, const preferences::DownloadOrderRandomization& randomization) const;
    RetrievedContents fetchProductForRepair(
        const fundamentals::ProductId& productId, const fundamentals::language::Language& language,
        const std::set<fundamentals::ProductId>& dlcs, const std::string& downloadPath,
        const std::string& installationPath, const fundamentals::AbortSignal& abortSignal,
        const fundamentals::PauseSignal& pauseSignal, const fundamentals::Optional<std::uint64_t>& buildId,
        const fundamentals::Optional<std::string>& branch, const fundamentals::Optional<std::string>& branchPassword,
        const ProductContents& installedContents, http::AuthenticatedRequestSender& sender,
        RepositoryManifest& repositoryManifest, const preferences::DownloadOrderRandomization& randomization) const;
    ProductContents fetchExtra(const fundamentals::ProductId& productId, const client_base::ExtrasId& extrasId,
                               const std::vector<std::string>& links, const std::string& targetPath,
                               const fundamentals::AbortSignal& abortSignal,
                               const fundamentals::PauseSignal& pauseSignal,
                               http::AuthenticatedRequestSender& sender) const;

    static ProductContents productListing(const fundamentals::ProductId& productId,
                                          const fundamentals::AbortSignal& abortSignal,
                                          const fundamentals::language::Language& language,
                                          http::AuthenticatedRequestSender& sender);
    static SizeEstimatePerLanguage estimateInstallationSizesPerLanguage(
        const fundamentals::ProductId& productId, const std::set<fundamentals::ProductId>& dlcs,
        const fundamentals::Optional<std::string>& branch, const fundamentals::Optional<std::string>& branchPassword,
        const fundamentals::Optional<std::uint64_t>& buildId, const fundamentals::AbortSignal& abortSignal,
        http::AuthenticatedRequestSender& sender, RepositoryManifest& repositoryManifest);
    static LatestProductInfo latestProductInfo(
        const fundamentals::ProductId& productId, const BuildSelectionStrategy& strategy,
        const fundamentals::Optional<std::string>& branch, const fundamentals::Optional<std::string>& branchPassword,
        const fundamentals::Optional<std::uint64_t>& buildId, const fundamentals::AbortSignal& abortSignal,
        http::AuthenticatedRequestSender& sender, RepositoryManifest& repositoryManifest);
    std::pair<std::uint64_t, std::string> fetchBuildIdAndInstallDirForInstallation(
        const fundamentals::ProductId& productId, const fundamentals::Optional<std::string>& branch,
        const fundamentals::Optional<std::string>& branchPassword, const fundamentals::Optional<std::uint64_t>& buildId,
        http::AuthenticatedRequestSender& sender) const;
    std::uint64_t fetchBuildIdForScanAndImport(const fundamentals::ProductId& productId,
                                               const fundamentals::Optional<std::string>& branch,
                                               const fundamentals::Optional<std::string>& branchPassword,
                                               const fundamentals::Optional<std::uint64_t>& buildId,
                                               http::AuthenticatedRequestSender& sender) const;
    std::uint64_t fetchEstimationExtraFileSize(const std::string& url, const fundamentals::ProductId& productId,
                                               http::AuthenticatedRequestSender& sender) const;
    // The contents an update (or a repair) would leave installed, with only the requested DLCs;
    // nothing is downloaded.
    ProductContents productInfoForUpdate(
        const fundamentals::ProductId& productId, bool repair, const fundamentals::language::Language& language,
        const std::set<fundamentals::ProductId>& dlcs, const fundamentals::Optional<std::string>& branch,
        const fundamentals::Optional<std::string>& branchPassword, const fundamentals::Optional<std::uint64_t>& buildId,
        const fundamentals::AbortSignal& abortSignal, const fundamentals::PauseSignal& pauseSignal,
        http::AuthenticatedRequestSender& sender) const;

signals:
    void progressEvent(const tolvan::content_system::ProgressUpdate& progress);
    void downloadSizesCalculationEvent(const std::uint64_t& uncompressedSize, const std::uint64_t& downloadSize,
                                       const std::uint64_t& patchSize);

private:
    RetrievedContents fetchProduct(const fundamentals::ProductId& productId, BuildSelectionStrategy strategy,
                                   bool skipDiffPatchInformation, const fundamentals::language::Language& language,
                                   const std::set<fundamentals::ProductId>& dlcs, const std::string& downloadPath,
                                   const std::string& installationPath, const fundamentals::AbortSignal& abortSignal,
                                   const fundamentals::PauseSignal& pauseSignal,
                                   const fundamentals::Optional<std::uint64_t>& buildId,
                                   const fundamentals::Optional<std::string>& branch,
                                   const fundamentals::Optional<std::string>& branchPassword,
                                   const ProductContents& installedContents, http::AuthenticatedRequestSender& sender,
                                   RepositoryManifest& repositoryManifest,
                                   const preferences::DownloadOrderRandomization& randomization) const;
};

}  // namespace tolvan::content_system
