#include "content_system/internals/ProductRetrievalCoordinator.h"

#include "client_base/ExtrasId.h"
#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/CdnMetricsChecks.h"
#include "content_system/internals/CdnMetricsOfDownload.h"
#include "content_system/internals/ExtrasContentsRetrieval.h"
#include "content_system/internals/downloader/FileDownloader.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "preferences/ConfigurationProvider.h"

namespace tolvan::content_system::internals {

namespace {

// The weight of hashing in the downloader's progress.
constexpr float retrievalHashingWeight = 0.55F;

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
        contents = ExtrasContentsRetrieval(m_abortSignal, m_pauseSignal, m_sender)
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

}  // namespace tolvan::content_system::internals
