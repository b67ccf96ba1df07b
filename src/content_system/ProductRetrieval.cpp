#include "content_system/ProductRetrieval.h"

#include "client_base/ExtrasId.h"
#include "content_system/RepositoryManifest.h"
#include "content_system/internals/ContentFilters.h"
#include "content_system/internals/ProductInformationRetrieval.h"
#include "content_system/internals/ProductRetrievalCoordinator.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"

namespace tolvan::content_system {

namespace {

// The facade's signal is emitted inside the worker's emission, on the same thread.
void forwardRetrievalSignals(internals::ProductRetrievalCoordinator& coordinator, const ProductRetrieval& facade)
{
    auto* receiver = const_cast<ProductRetrieval*>(&facade);
    QObject::connect(&coordinator, &internals::ProductRetrievalCoordinator::progressEvent, receiver,
                     &ProductRetrieval::progressEvent, Qt::DirectConnection);
    QObject::connect(&coordinator, &internals::ProductRetrievalCoordinator::downloadSizesCalculationEvent, receiver,
                     &ProductRetrieval::downloadSizesCalculationEvent, Qt::DirectConnection);
}

}  // namespace

RetrievedContents ProductRetrieval::fetchProduct(
    const fundamentals::ProductId& productId, BuildSelectionStrategy strategy, bool skipDiffPatchInformation,
    const fundamentals::language::Language& language, const std::set<fundamentals::ProductId>& dlcs,
    const std::string& downloadPath, const std::string& installationPath, const fundamentals::AbortSignal& abortSignal,
    const fundamentals::PauseSignal& pauseSignal, const fundamentals::Optional<std::uint64_t>& buildId,
    const fundamentals::Optional<std::string>& branch, const fundamentals::Optional<std::string>& branchPassword,
    const ProductContents& installedContents, http::AuthenticatedRequestSender& sender,
    RepositoryManifest& repositoryManifest, const preferences::DownloadOrderRandomization& randomization) const
{
    if (abortSignal) {
        return {};
    }
    internals::ProductRetrievalCoordinator coordinator(abortSignal, pauseSignal, sender, skipDiffPatchInformation);
    forwardRetrievalSignals(coordinator, *this);
    return coordinator.retrieve(productId, strategy, language, dlcs, downloadPath, installationPath, buildId, branch,
                                branchPassword, installedContents, repositoryManifest, randomization);
}

RetrievedContents ProductRetrieval::fetchProductForInstall(
    const fundamentals::ProductId& productId, const fundamentals::language::Language& language,
    const std::set<fundamentals::ProductId>& dlcs, const std::string& installationPath,
    const fundamentals::AbortSignal& abortSignal, const fundamentals::PauseSignal& pauseSignal,
    const fundamentals::Optional<std::uint64_t>& buildId, const fundamentals::Optional<std::string>& branch,
    const fundamentals::Optional<std::string>& branchPassword, const ProductContents& installedContents,
    http::AuthenticatedRequestSender& sender, RepositoryManifest& repositoryManifest,
    const preferences::DownloadOrderRandomization& randomization) const
{
    return fetchProduct(productId, BuildSelectionStrategy::Install, true, language, dlcs, installationPath, "",
                        abortSignal, pauseSignal, buildId, branch, branchPassword, installedContents, sender,
                        repositoryManifest, randomization);
}

RetrievedContents ProductRetrieval::fetchProductForUpdate(
    const fundamentals::ProductId& productId, const fundamentals::language::Language& language,
    const std::set<fundamentals::ProductId>& dlcs, const std::string& downloadPath, const std::string& installationPath,
    const fundamentals::AbortSignal& abortSignal, const fundamentals::PauseSignal& pauseSignal,
    const fundamentals::Optional<std::uint64_t>& buildId, const fundamentals::Optional<std::string>& branch,
    const fundamentals::Optional<std::string>& branchPassword, const ProductContents& installedContents,
    bool diffPatchingDisabled, http::AuthenticatedRequestSender& sender, RepositoryManifest& repositoryManifest,
    const preferences::DownloadOrderRandomization& randomization) const
{
    return fetchProduct(productId, BuildSelectionStrategy::Update, diffPatchingDisabled, language, dlcs, downloadPath,
                        installationPath, abortSignal, pauseSignal, buildId, branch, branchPassword, installedContents,
                        sender, repositoryManifest, randomization);
}

RetrievedContents ProductRetrieval::fetchProductForRepair(
    const fundamentals::ProductId& productId, const fundamentals::language::Language& language,
    const std::set<fundamentals::ProductId>& dlcs, const std::string& downloadPath, const std::string& installationPath,
    const fundamentals::AbortSignal& abortSignal, const fundamentals::PauseSignal& pauseSignal,
    const fundamentals::Optional<std::uint64_t>& buildId, const fundamentals::Optional<std::string>& branch,
    const fundamentals::Optional<std::string>& branchPassword, const ProductContents& installedContents,
    http::AuthenticatedRequestSender& sender, RepositoryManifest& repositoryManifest,
    const preferences::DownloadOrderRandomization& randomization) const
{
    return fetchProduct(productId, BuildSelectionStrategy::Repair, true, language, dlcs, downloadPath, installationPath,
                        abortSignal, pauseSignal, buildId, branch, branchPassword, installedContents, sender,
                        repositoryManifest, randomization);
}

ProductContents ProductRetrieval::fetchExtra(const fundamentals::ProductId& productId,
                                             const client_base::ExtrasId& extrasId,
                                             const std::vector<std::string>& links, const std::string& targetPath,
                                             const fundamentals::AbortSignal& abortSignal,
                                             const fundamentals::PauseSignal& pauseSignal,
                                             http::AuthenticatedRequestSender& sender) const
{
    internals::ProductRetrievalCoordinator coordinator(abortSignal, pauseSignal, sender, true);
    forwardRetrievalSignals(coordinator, *this);
    return coordinator.retrieve(productId, extrasId, links, targetPath);
}

ProductContents ProductRetrieval::productListing(const fundamentals::ProductId& productId,
                                                 const fundamentals::AbortSignal& abortSignal,
                                                 const fundamentals::language::Language& language,
                                                 http::AuthenticatedRequestSender& sender)
{
    return internals::ProductRetrievalCoordinator(abortSignal, sender, true).productListing(productId, language);
}

SizeEstimatePerLanguage ProductRetrieval::estimateInstallationSizesPerLanguage(
    const fundamentals::ProductId& productId, const std::set<fundamentals::ProductId>& dlcs,
    const fundamentals::Optional<std::string>& branch, const fundamentals::Optional<std::string>& branchPassword,
    const fundamentals::Optional<std::uint64_t>& buildId, const fundamentals::AbortSignal& abortSignal,
    http::AuthenticatedRequestSender& sender, RepositoryManifest& repositoryManifest)
{
    return internals::ProductRetrievalCoordinator(abortSignal, sender, true)
        .estimateInstallationSizesPerLanguage(productId, dlcs, branch, branchPassword, buildId, repositoryManifest);
}

LatestProductInfo ProductRetrieval::latestProductInfo(
    const fundamentals::ProductId& productId, const BuildSelectionStrategy& strategy,
    const fundamentals::Optional<std::string>& branch, const fundamentals::Optional<std::string>& branchPassword,
    const fundamentals::Optional<std::uint64_t>& buildId, const fundamentals::AbortSignal& abortSignal,
    http::AuthenticatedRequestSender& sender, RepositoryManifest& repositoryManifest)
{
    return internals::ProductInformationRetrieval(abortSignal, sender)
        .latestProductInfo(productId, strategy, branch, branchPassword, buildId, repositoryManifest);
}

std::pair<std::uint64_t, std::string> ProductRetrieval::fetchBuildIdAndInstallDirForInstallation(
    const fundamentals::ProductId& productId, const fundamentals::Optional<std::string>& branch,
    const fundamentals::Optional<std::string>& branchPassword, const fundamentals::Optional<std::uint64_t>& buildId,
    http::AuthenticatedRequestSender& sender) const
{
    return internals::ProductInformationRetrieval(sender).fetchBuildIdAndInstallDirForInstallation(
        productId, branch, branchPassword, buildId);
}

std::uint64_t ProductRetrieval::fetchBuildIdForScanAndImport(const fundamentals::ProductId& productId,
                                                             const fundamentals::Optional<std::string>& branch,
                                                             const fundamentals::Optional<std::string>& branchPassword,
                                                             const fundamentals::Optional<std::uint64_t>& buildId,
                                                             http::AuthenticatedRequestSender& sender) const
{
    return fetchBuildIdAndInstallDirForInstallation(productId, branch, branchPassword, buildId, sender).first;
}

std::uint64_t ProductRetrieval::fetchEstimationExtraFileSize(const std::string& url,
                                                             const fundamentals::ProductId& productId,
                                                             http::AuthenticatedRequestSender& sender) const
{
    return internals::ProductInformationRetrieval(sender).fetchExtraFileSize(url, productId);
}

ProductContents ProductRetrieval::productInfoForUpdate(
    const fundamentals::ProductId& productId, bool repair, const fundamentals::language::Language& language,
    const std::set<fundamentals::ProductId>& dlcs, const fundamentals::Optional<std::string>& branch,
    const fundamentals::Optional<std::string>& branchPassword, const fundamentals::Optional<std::uint64_t>& buildId,
    const fundamentals::AbortSignal& abortSignal, const fundamentals::PauseSignal& pauseSignal,
    http::AuthenticatedRequestSender& sender) const
{
    RepositoryManifest freshManifest(productId, "", "");
    auto information =
        internals::ProductInformationRetrieval(abortSignal, pauseSignal, sender)
            .fetchInformation(productId, repair ? BuildSelectionStrategy::Repair : BuildSelectionStrategy::Update,
                              language, freshManifest, buildId, branch, branchPassword, fundamentals::nullOpt,
                              fundamentals::nullOpt);
    if (abortSignal || !information.hasValue()) {
        return {};
    }
    ProductContents contents = std::move(information->first);
    internals::pcfs_filter::unrequestedDlcsRemover(contents, dlcs, abortSignal);
    if (abortSignal) {
        return {};
    }
    contents.removeOverriddenFiles(abortSignal);
    return contents;
}

}  // namespace tolvan::content_system
