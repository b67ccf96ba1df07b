#include "content_system/internals/ProductRetrievalCoordinator.h"

#include "client_base/ExtrasId.h"
#include "content_system/DiffPatcher.h"
#include "content_system/RepositoryManifest.h"
#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/CdnMetricsChecks.h"
#include "content_system/internals/CdnMetricsOfDownload.h"
#include "content_system/internals/ContentFilters.h"
#include "content_system/internals/ProductInformationRetrieval.h"
#include "content_system/internals/downloader/FileDownloader.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/RequestSender.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

namespace tolvan::content_system::internals {

namespace {

// The weight of hashing in the downloader's progress.
constexpr float retrievalHashingWeight = 0.55F;

// The names joined by a blank, or "None".
std::string retrievalDependencyNames(const ProductContents& contents)
{
    std::vector<std::string> names;
    for (const auto& dependency : contents.dependencies()) {
        names.push_back(dependency.name());
    }
    return names.empty() ? std::string("None") : fmt::format("{}", fmt::join(names, " "));
}

}  // namespace

ProductRetrievalCoordinator::ProductRetrievalCoordinator(http::AuthenticatedRequestSender& sender,
                                                         bool skipDiffPatchInformation)
    : ProductRetrievalCoordinator(fundamentals::AbortSignal::nonAbortable_, fundamentals::PauseSignal::nonPauseable_,
                                  sender, skipDiffPatchInformation)
{
}

ProductRetrievalCoordinator::ProductRetrievalCoordinator(const fundamentals::AbortSignal& abortSignal,
                                                         const fundamentals::PauseSignal& pauseSignal,
                                                         http::AuthenticatedRequestSender& sender,
                                                         bool skipDiffPatchInformation)
    : m_abortSignal(abortSignal), m_pauseSignal(pauseSignal), m_sender(sender),
      m_skipDiffPatchInformation(skipDiffPatchInformation)
{
}

ProductRetrievalCoordinator::ProductRetrievalCoordinator(const fundamentals::AbortSignal& abortSignal,
                                                         http::AuthenticatedRequestSender& sender,
                                                         bool skipDiffPatchInformation)
    : ProductRetrievalCoordinator(abortSignal, fundamentals::PauseSignal::nonPauseable_, sender,
                                  skipDiffPatchInformation)
{
}

RetrievedContents ProductRetrievalCoordinator::retrieve(
    const fundamentals::ProductId& productId, const BuildSelectionStrategy& strategy,
    const fundamentals::language::Language& language, const std::set<fundamentals::ProductId>& dlcs,
    const std::string& downloadPath, const std::string& installationPath,
    const fundamentals::Optional<std::uint64_t>& buildId, const fundamentals::Optional<std::string>& branch,
    const fundamentals::Optional<std::string>& branchPassword, const ProductContents& installedContents,
    RepositoryManifest& repositoryManifest, const preferences::DownloadOrderRandomization& downloadOrderRandomization)
{
    emit progressEvent(ProgressUpdate{scheduling::ProductOperationPhase::GettingFileList, 0, 0, 0});

    fundamentals::Optional<ProductInformationRetrieval::ContentsAndDependencyDepots> information;
    try {
        information = ProductInformationRetrieval(m_abortSignal, m_pauseSignal, m_sender)
                          .fetchInformation(productId, strategy, language, repositoryManifest, buildId, branch,
                                            branchPassword, fundamentals::nullOpt, fundamentals::nullOpt);
    } catch (const std::exception& error) {
        CdnMetrics metrics = makeCdnMetrics(productId, strategy, installedContents, fundamentals::nullOpt);
        queueFailedCdnMetrics(metrics, error);
        throw;
    }
    if (m_abortSignal || !information.hasValue()) {
        return {};
    }
    ProductContents& target = information->first;

    bool useDiffPatches = false;
    if (m_skipDiffPatchInformation) {
        service_library::Logger::Info("Skipping fetching diff patch information - disabled in config.json.");
    } else {
        useDiffPatches = installedContents.buildId() != 0 && !installationPath.empty();
    }

    CdnMetrics metrics = makeCdnMetrics(productId, strategy, installedContents, target);
    ProductContents download;
    try {
        download = requiredDownload(installedContents, useDiffPatches, strategy, productId, language, dlcs, target,
                                    m_abortSignal, m_pauseSignal, m_sender);
    } catch (const std::exception& error) {
        queueFailedCdnMetrics(metrics, error);
        throw;
    }
    if (downloadOrderRandomization == preferences::DownloadOrderRandomization::On) {
        applyToContents<AppliesTo::All>(m_abortSignal, download, pcfs_filter::randomizeOrder);
    }
    if (m_abortSignal) {
        return {};
    }

    service_library::Logger::Info(
        "Initializing download for product {} (buildId {}, language {}, {} DLCs), files to download {} (uncompressed "
        "size {}); target file count {} (uncompressed size {}); installed file count {} (uncompressed size {}).",
        productId.str(), target.buildId(), target.language().englishName(), target.dlcs().size(), download.filesCount(),
        download.filesSize(), target.filesCount(), target.filesSize(), installedContents.filesCount(),
        installedContents.filesSize());
    service_library::Logger::Info("Installed dependencies: '{}'.", retrievalDependencyNames(installedContents));
    service_library::Logger::Info("Dependencies to be downloaded: '{}'.", retrievalDependencyNames(download));

    const DiffPatcher diffPatcher(m_pauseSignal, m_abortSignal);
    FileDownloader downloader(productId, target.buildId(), downloadPath, m_sender, m_abortSignal, m_pauseSignal,
                              installationPath, useDiffPatches ? &diffPatcher : nullptr, retrievalHashingWeight);
    connect(&downloader, &FileDownloader::progressEvent, this, &ProductRetrievalCoordinator::progressEvent);
    connect(&downloader, &FileDownloader::downloadSizesCalculationEvent, this,
            &ProductRetrievalCoordinator::downloadSizesCalculationEvent);
    downloadWithCdnMetrics(downloader, download, metrics, m_abortSignal, m_pauseSignal);
    return RetrievedContents{std::move(target), std::move(download), std::move(information->second)};
}

ProductContents ProductRetrievalCoordinator::retrieve(const fundamentals::ProductId& productId,
                                                      const client_base::ExtrasId& extrasId,
                                                      const std::vector<std::string>& links,
                                                      const std::string& targetPath)
{
    emit progressEvent(ProgressUpdate{scheduling::ProductOperationPhase::GettingFileList, 0, 0, 0});
    CdnMetrics metrics = CdnMetrics::goody(fundamentals::stdChronoClock, extrasId, currentBandwidthLimit(),
                                           preferences::ConfigurationProvider::instance().downloadParallelization());
    ProductContents contents;
    try {
        contents = ProductInformationRetrieval(m_abortSignal, m_pauseSignal, m_sender)
                       .fetchInformation(productId, extrasId, links);
    } catch (const std::exception& error) {
        queueFailedCdnMetrics(metrics, error);
        throw;
    }
    if (m_abortSignal) {
        return {};
    }
    FileDownloader downloader(productId, 0, targetPath, m_sender, m_abortSignal, m_pauseSignal, "", nullptr,
                              retrievalHashingWeight);
    // The sizes of an extras download are not passed on.
    connect(&downloader, &FileDownloader::progressEvent, this, &ProductRetrievalCoordinator::progressEvent);
    downloadWithCdnMetrics(downloader, contents, metrics, m_abortSignal, m_pauseSignal);
    return contents;
}

SizeEstimatePerLanguage ProductRetrievalCoordinator::estimateInstallationSizesPerLanguage(
    const fundamentals::ProductId& productId, const std::set<fundamentals::ProductId>& dlcs,
    const fundamentals::Optional<std::string>& branch, const fundamentals::Optional<std::string>& branchPassword,
    const fundamentals::Optional<std::uint64_t>& buildId, RepositoryManifest& repositoryManifest)
{
    return ProductInformationRetrieval(m_abortSignal, m_pauseSignal, m_sender)
        .estimateInstallationSizesPerLanguage(productId, dlcs, branch, branchPassword, buildId, repositoryManifest);
}

ProductContents ProductRetrievalCoordinator::productListing(const fundamentals::ProductId& productId,
                                                            const fundamentals::language::Language& language)
{
    // A manifest of its own, stored nowhere: a listing changes no stored manifest.
    RepositoryManifest freshManifest(productId, "", "");
    auto information = ProductInformationRetrieval(m_abortSignal, m_pauseSignal, m_sender)
                           .fetchInformation(productId, BuildSelectionStrategy::Repair, language, freshManifest,
                                             fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt,
                                             fundamentals::nullOpt, fundamentals::nullOpt);
    if (!information.hasValue()) {
        return {};
    }
    return std::move(information->first);
}

}  // namespace tolvan::content_system::internals
