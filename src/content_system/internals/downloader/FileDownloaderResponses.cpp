// Responses to sub-chunk requests: sizes checked, bytes kept in memory or written into place,
// failed answers retried through the CDN pool, and chunks fetched again after a failure.
#include "content_system/internals/downloader/FileDownloader.h"

#include "content_system/ContentPaths.h"
#include "content_system/ServerProblemError.h"
#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/DownloadTracker.h"
#include "content_system/internals/SecureUrlFetcher.h"
#include "content_system/internals/SecureUrlProvider.h"
#include "content_system/internals/downloader/DeviceNameForError.h"
#include "content_system/internals/downloader/DownloadRequests.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system/internals/downloader/FileDownloaderSupport.h"
#include "content_system/internals/downloader/RequestFlowControl.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/FileChunk.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/ScopeTimer.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "service_library/Logger.h"

#include <QByteArray>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string_view>

#include <cerrno>
#include <cstring>

namespace tolvan::content_system::internals {

namespace {

using content_system_base::DiskAccessError;
using content_system_base::FileChunk;
using content_system_base::PhysicalFile;
using downloader::PermanentDownloadFailureType;
using fundamentals::ProductId;
using service_library::Logger;

int fileDownloaderStatus(const http::HttpResponse& response)
{
    return response.statusCode ? static_cast<int>(*response.statusCode) : 0;
}

std::string fileDownloaderStatusText(const http::HttpResponse& response)
{
    return response.statusCode ? std::to_string(static_cast<int>(*response.statusCode)) : std::string("none");
}

std::string fileDownloaderUrl(const http::HttpRequest& request)
{
    return fmt::format("{:u}", request);
}

std::string fileDownloaderMaskedUrl(const http::HttpRequest& request)
{
    return fmt::format("{:uo}", request);
}

// Whether the request's URL was filled in, so that it went to a CDN: a request whose filling
// failed still has the placeholder host it was made with.
bool fileDownloaderReachedCdn(const http::HttpRequest& request)
{
    return request.endpoint.host != DownloadTrackingInfo::hostNotSet_;
}

long long fileDownloaderSeconds(std::chrono::milliseconds duration)
{
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

}  // namespace

// Responses.

std::unique_ptr<FileDownloader::SubChunk> FileDownloader::findAndMoveSubChunk(std::uint64_t requestId)
{
    const auto found = m_downloadsInProgress.find(requestId);
    if (found == m_downloadsInProgress.end()) {
        Logger::Warning("Unrecognized downloadId {}", requestId);
        throw std::logic_error("Unrecognized downloadId");
    }
    std::unique_ptr<SubChunk> subChunk = std::move(found->second);
    m_downloadsInProgress.erase(found);
    return subChunk;
}

bool FileDownloader::keepInMemory(const SubChunk& subChunk) const
{
    return (subChunk.generation == 2 && m_subChunkCalculator.numberOfSubChunksInChunk(subChunk.chunk) == 1) ||
           subChunk.chunk.size() < subChunk.chunk.compressedSize();
}

void FileDownloader::downloadInProgressResponse(std::uint64_t requestId, const http::HttpRequest& request,
                                                const http::HttpResponse& response, CdnMetrics& metrics)
{
    const fundamentals::ScopeTimer timer("FileDownloader::downloadInProgressResponse");
    const std::unique_ptr<SubChunk> subChunk = findAndMoveSubChunk(requestId);
    const PhysicalDownloadId id = physicalDownloadIdFromContext(subChunk->context);
    MultiCdnEventCollector& events = MultiCdnEventCollector::instance();
    // Whatever it says, an answer shows that its CDN and the network between are there; only the
    // sub-chunk's own bytes deliver it.
    const std::uint64_t expected = m_subChunkCalculator.subChunkSize(subChunk->chunk, subChunk->subChunkIndex);
    const std::size_t bodySize = static_cast<std::size_t>(response.content.size());
    noteCdnAnswered(*subChunk, request, response.isSuccess() && bodySize == expected);
    if (!response.isSuccess()) {
        trackerCall("download response failed", [&](DownloadTrackerInterface& tracker) {
            tracker.downloadFailed(id, static_cast<std::uint64_t>(response.content.size()), metrics,
                                   CdnFailure::ErrorResponse, response.statusCode);
        });
        events.subChunkDownloadFailed(subChunk->context, 0,
                                      fmt::format("HTTP response code '{}'", fileDownloaderStatusText(response)));
        Logger::Warning("Received a response (using multiCDN) with code: {}, URL: {:uo}. Trying again",
                        fileDownloaderStatusText(response), request);
        if (response.statusCode) {
            problem_reporter::legacy::ProblemReporter::Instance().receivedResponseErrorForMultiCdn(
                subChunk->productId.str(), subChunk->file.installPathFileName(), fileDownloaderMaskedUrl(request),
                fileDownloaderStatus(response));
        }
        if (doesHttpResponseMeanExpiredSecureUrl(response.statusCode)) {
            handleExpiredSecureUrl(*subChunk, request, metrics);
        } else {
            handleErrorResponseCodeForMultiCdn(*subChunk, request, response, metrics);
        }
        return;
    }
    if (Logger::IsChannelEnabled(fileDownloaderChannel)) {
        Logger::ChannelInfo(fileDownloaderChannel,
                            "Downloaded sub-chunk {} (size {}) for file {} (size {}); downloadID {}",
                            subChunk->subChunkIndex, bodySize, subChunk->file.installPathFileName(),
                            subChunk->file.fileSize(), requestId);
    }
    if (bodySize != expected) {
        Logger::Error("Number of bytes received is different from expected. Received {} bytes, expected {} "
                      "bytes.\nRequest: {}\nResponse: {}",
                      bodySize, expected, request, response);
        trackerCall("download failed for sub-chunk", [&](DownloadTrackerInterface& tracker) {
            tracker.downloadFailed(id, bodySize, metrics, CdnFailure::ErrorResponse, response.statusCode);
        });
        events.subChunkDownloadFailed(subChunk->context, bodySize, "Size of sub-chunk mismatch");
        handleResponseWithIncorrectNumberOfBytes(*subChunk, request, metrics);
        return;
    }
    m_requestFlowControl->onWholeSubChunk();
    if (keepInMemory(*subChunk)) {
        // A body whose room grew past its bytes (an answer with no length) is kept at its size.
        QByteArray body = response.content;
        if (body.capacity() - body.size() > body.size() / 4) {
            body = QByteArray(response.content.constData(), response.content.size());
        }
        m_subChunksInMemory[*subChunk] = std::move(body);
    } else {
        writeSubChunkToDisk(*subChunk, response);
    }
    trackerCall("download finished for physical file", [&](DownloadTrackerInterface& tracker) {
        tracker.downloadFinished(id, subChunk->context.sizeInBytes, metrics);
    });
    m_retriedUnanswered.erase(id);
    m_cutMidAnswer.erase(id);
    events.subChunkDownloadFinished(subChunk->context);
    addSubChunkToChunksAwaitingCompletion(*subChunk);
}

void FileDownloader::writeSubChunkToDisk(const SubChunk& subChunk, const http::HttpResponse& response)
{
    const std::string path = pathForDownloadingFile(m_destinationPath, subChunk.productId, subChunk.file);
    const std::uint64_t offset =
        m_subChunkCalculator.subChunkOffsetInInstallLocation(subChunk.chunk, subChunk.subChunkIndex);
    if (!fileDownloaderWritePart(
            m_destinationPath, path,
            std::string_view(response.content.constData(), static_cast<std::size_t>(response.content.size())),
            offset)) {
        const std::string reason = std::strerror(errno);
        throw DiskAccessError("Writing to file " + path + " failed: " + reason + ".", deviceNameForError(path));
    }
    persistSubChunkIfAppropriate(subChunk.productId, subChunk.file, subChunk.chunk, subChunk.subChunkIndex);
}

void FileDownloader::handleResponseWithIncorrectNumberOfBytes(const SubChunk& subChunk,
                                                              const http::HttpRequest& request, CdnMetrics& metrics)
{
    Logger::Warning("HTTP response received with incorrect number of bytes. Trying again. URL: {:uo} Target file "
                    "path: {}",
                    request, subChunk.file.installPathFileName());
    try {
        m_secureUrlProvider->receivedError(subChunk.productId, subChunk.file, subChunk.chunk, subChunk.generation,
                                           downloader::requestRange(request), subChunk.context);
        retrySendingRequestForSubChunk(subChunk, fileDownloaderUrl(request),
                                       PermanentDownloadFailureType::IncorrectNumberOfBytes, metrics);
    } catch (const content_system_base::ConnectionProblemError&) {
        Logger::Error("Limit exceeded for resending HTTP requests while trying to resend request after receiving "
                      "incorrect number of bytes.");
        throw;
    }
}

void FileDownloader::handleExpiredSecureUrl(const SubChunk& subChunk, const http::HttpRequest& request,
                                            CdnMetrics& metrics)
{
    Logger::Warning("Secure token expired for URL {:uo}", request);
    try {
        m_secureUrlProvider->secureUrlExpired(subChunk.generation, subChunk.file, subChunk.productId,
                                              subChunk.chunk.downloadUrl());
        subChunk.context.chunk->clearTokens();
        retrySendingRequestForSubChunk(subChunk, fileDownloaderUrl(request),
                                       PermanentDownloadFailureType::SecureUrlProblem, metrics);
    } catch (const content_system_base::ConnectionProblemError&) {
        Logger::Error("Limit exceeded for resending HTTP requests while trying to resend request after a secure "
                      "token expired.");
        throw;
    }
}

void FileDownloader::handleErrorResponseCodeForMultiCdn(const SubChunk& subChunk, const http::HttpRequest& request,
                                                        const http::HttpResponse& response, CdnMetrics& metrics)
{
    try {
        m_secureUrlProvider->receivedError(subChunk.productId, subChunk.file, subChunk.chunk, subChunk.generation,
                                           downloader::requestRange(request), subChunk.context);
        retrySendingRequestForSubChunk(subChunk, fileDownloaderUrl(request), PermanentDownloadFailureType::ServerError,
                                       metrics);
    } catch (const content_system_base::ConnectionProblemError&) {
        Logger::Error("Limit exceeded for resending HTTP requests while trying to resend request after receiving "
                      "response code: {}.",
                      fileDownloaderStatusText(response));
        throw;
    }
}

void FileDownloader::handleResponseError(std::uint64_t downloadInProgressId, const http::HttpRequest& request,
                                         const ProductId& productId, const std::string& filePath,
                                         PermanentDownloadFailureType failureType, const std::string& lastUrl,
                                         http::ResponseListener::ErrorType error, const http::HttpResponse& response,
                                         CdnMetrics& metrics)
{
    using ErrorType = http::ResponseListener::ErrorType;
    const std::unique_ptr<SubChunk> subChunk = findAndMoveSubChunk(downloadInProgressId);
    const PhysicalDownloadId id = physicalDownloadIdFromContext(subChunk->context);
    const auto bytes = static_cast<std::uint64_t>(response.content.size());
    const auto failed = [&](const char* label, CdnFailure kind, fundamentals::Optional<http::HttpStatusCode> status,
                            std::uint64_t count) {
        trackerCall(label, [&](DownloadTrackerInterface& tracker) {
            tracker.downloadFailed(id, count, metrics, kind, status);
        });
    };
    const DownloadContext& download = *subChunk->context.chunk->file()->download;
    MultiCdnEventCollector& events = MultiCdnEventCollector::instance();
    switch (error) {
    case ErrorType::Timeout:
    case ErrorType::HostNotFound:
    case ErrorType::Other:
        failed("timeout or other error", CdnFailure::Timeout, fundamentals::nullOpt, bytes);
        handleTimeoutOrError(subChunk, request, metrics, Unanswered::TimedOut);
        return;
    case ErrorType::NotAuthorizedError:
        failed("authorisation error", CdnFailure::ErrorResponse, http::HttpStatusCode::Forbidden, bytes);
        events.downloadFailed(download, "Not authorized error");
        subChunk->context.chunk->clearTokens();
        throw content_system_base::ConnectionProblemError(
            fmt::format("Unauthorised failure after trying to get the URL for the file '{}'.", filePath));
    case ErrorType::ServerProblemError:
        failed("server problem", CdnFailure::FailedToConnect, fundamentals::nullOpt, bytes);
        // A request that reached a CDN (its URL was filled) and was refused there goes to the next
        // CDN; a failure to fill it, or a refusal by every CDN it may go to, ends the download.
        if (fileDownloaderReachedCdn(request) && handleRefusedConnection(*subChunk, request, metrics)) {
            return;
        }
        events.downloadFailed(download, "Server problem error");
        subChunk->context.chunk->clearTokens();
        throw ServerProblemError(fmt::format("Server problem after trying to get the URL for the file '{}'.", filePath),
                                 fileDownloaderStatus(response));
    case ErrorType::ConnectionProblemError:
        failed("connection problem", CdnFailure::FailedToConnect, fundamentals::nullOpt, bytes);
        // The connection to a CDN was lost on the way, as a time-out is: asked again, and waited
        // out when every CDN is gone. A link that could not be fetched ends the download.
        if (fileDownloaderReachedCdn(request)) {
            handleTimeoutOrError(subChunk, request, metrics, Unanswered::Reset);
            return;
        }
        events.downloadFailed(download, "Connection problem error");
        throw content_system_base::ConnectionProblemError(
            fmt::format("Connection failure after trying to get the URL for the file '{}'.", filePath));
    case ErrorType::RetriesCountReached: {
        const bool decompression = failureType == PermanentDownloadFailureType::DecompressionError;
        if (decompression) {
            problem_reporter::legacy::ProblemReporter::Instance().permanentDecompressionError(productId.str(), filePath,
                                                                                              lastUrl);
            failed("permanent decompression error", CdnFailure::FailedToUncompress, fundamentals::nullOpt, bytes);
            events.downloadFailed(download, "Permanent decompression error.");
        } else {
            problem_reporter::legacy::ProblemReporter::Instance().permanentDownloadFailure(
                productId.str(), filePath, lastUrl,
                fundamentals::enum_traits::EnumTraits<PermanentDownloadFailureType>::toValueName(failureType));
            failed("permanent download error", CdnFailure::InvalidResponse, fundamentals::nullOpt, bytes);
            events.downloadFailed(download, "Permanent download error.");
        }
        if (failureType == PermanentDownloadFailureType::BrokenConnection) {
            // The pool's CDNs left it for answers broken off (or connections reset) while others
            // delivered whole: it is their connections that failed, not the file's address.
            throw content_system_base::ConnectionProblemError(
                fmt::format("Retry count reached: the CDNs broke off their answers or reset their connections for "
                            "the file '{}'.",
                            filePath));
        }
        const char* kind = decompression                                               ? "decompression"
                           : failureType == PermanentDownloadFailureType::HashMismatch ? "verification"
                                                                                       : "download";
        throw content_system_base::ConnectionProblemError(fmt::format(
            "Retry count reached due to {} error, after trying to get the URL for the file '{}'.", kind, filePath));
    }
    case ErrorType::BrokenDueToPauseOrAbort:
        // The same report comes of a connection that the CDN's side closed before any answer
        // while the run neither paused nor aborted: that is a connection lost on the way, which
        // counts once per stall of its CDN and is waited out when every CDN does so, instead of
        // being asked again at once, for ever, of a host that closes every connection. A transfer
        // broken off in the middle of an answer is asked again at once, as one broken by a pause;
        // broken off so again before it came whole, it brought no whole answer, as a time-out:
        // while no CDN delivers anything whole the breaks are the network's (a flaky Wi-Fi) and
        // are waited out, while other CDNs deliver they count against the CDN that breaks them, and
        // one object broken off everywhere while the rest comes is given up.
        switch (transferBreak(*subChunk, request, response)) {
        case TransferBreak::BeforeAnswer:
            failed("connection closed by the CDN", CdnFailure::FailedToConnect, fundamentals::nullOpt, bytes);
            handleTimeoutOrError(subChunk, request, metrics, Unanswered::Reset);
            return;
        case TransferBreak::MidAnswer:
            if (!m_cutMidAnswer.insert(id).second) {
                failed("answer broken off by the CDN again", CdnFailure::ErrorResponse, response.statusCode, bytes);
                handleTimeoutOrError(subChunk, request, metrics, Unanswered::BrokenOff);
                return;
            }
            break;
        case TransferBreak::Own:
            break;
        }
        failed("pause or abort error", CdnFailure::Aborted, fundamentals::nullOpt, 0);
        retrySendingRequestForSubChunk(*subChunk, fileDownloaderUrl(request), PermanentDownloadFailureType::Timeout,
                                       metrics);
        return;
    }
    throw std::logic_error(fmt::format("Unknown response error {}", static_cast<int>(error)));
}

void FileDownloader::handleTimeoutOrError(const std::unique_ptr<SubChunk>& subChunk, const http::HttpRequest& request,
                                          CdnMetrics& metrics, Unanswered how)
{
    const bool brokenOff = how == Unanswered::BrokenOff;
    const PermanentDownloadFailureType failureType = how == Unanswered::TimedOut
                                                         ? PermanentDownloadFailureType::Timeout
                                                         : PermanentDownloadFailureType::BrokenConnection;
    MultiCdnEventCollector::instance().subChunkDownloadFailed(subChunk->context, 0,
                                                              brokenOff ? "Answer broken off again" : "timeout");
    const std::string range = downloader::requestRange(request);
    Logger::Warning("{}. Trying again. URL: {:uo} Target file path: {}, hash '{}', range: '{}'",
                    brokenOff ? "Answer broken off again" : "Timeout occurred", request,
                    subChunk->file.installPathFileName(), subChunk->chunk.compressedHash(), range);
    m_unansweredSinceAnswer.insert(how);
    try {
        const multi_cdn::CdnFailureOutcome outcome = m_secureUrlProvider->receivedError(
            subChunk->productId, subChunk->file, subChunk->chunk, subChunk->generation, range, subChunk->context,
            multi_cdn::CdnFailureKind::Transport);
        if (outcome.objectGivenUp) {
            // The CDNs answered the rest: it is this object that fails, wherever it is asked.
            problem_reporter::legacy::ProblemReporter::Instance().permanentDownloadFailure(
                subChunk->productId.str(), subChunk->file.installPathFileName(), fileDownloaderUrl(request),
                fundamentals::enum_traits::EnumTraits<PermanentDownloadFailureType>::toValueName(failureType));
            MultiCdnEventCollector::instance().downloadFailed(*subChunk->context.chunk->file()->download,
                                                              "No CDN delivered a sub-chunk");
            // Tries while it alone was asked saw no answer of any CDN: the reason says so instead
            // of claiming that the CDNs answered the rest meanwhile.
            const std::string meanwhile =
                outcome.objectTriesAlone == 0
                    ? std::string("while they answered the rest of the download")
                    : fmt::format("while they answered the rest of the download or, in {} of them, while it was all "
                                  "that was asked and no CDN answered anything",
                                  outcome.objectTriesAlone);
            throw content_system_base::ConnectionProblemError(
                fmt::format("No CDN delivered the range '{}' of the file '{}' in {} tries {}; its last try {}.", range,
                            subChunk->file.installPathFileName(), outcome.objectTries, meanwhile,
                            how == Unanswered::TimedOut    ? "timed out"
                            : how == Unanswered::BrokenOff ? "was broken off in its body"
                                                           : "had its connection reset or lost"));
        }
        const auto now = downloader::NetworkWait::Clock::now();
        // The last object left failing alone while every other came is its own failure: its tries
        // go one per back-off (the network and the object cannot be told apart then), but the wait
        // is not the network's: it is not shown nor ended as one, and its tries end it. Any other
        // object failing meanwhile makes it the network's.
        if (!outcome.objectAlone) {
            m_waitOfOneObject = false;
        }
        if (outcome.everyCdnDown && m_networkWait.enter(now)) {
            m_waitOfOneObject = outcome.objectAlone;
            if (m_waitOfOneObject) {
                Logger::Warning("The range '{}' of the file '{}' is all that is left and no CDN answered it in {} "
                                "tries; it is asked again after a back-off, until its tries run out.",
                                range, subChunk->file.installPathFileName(), outcome.objectTries);
            } else {
                Logger::Warning("Waiting for the network: no CDN answered for {} s. The download goes on when one "
                                "answers again, and gives up after {} s without an answer.",
                                fileDownloaderSeconds(m_networkWait.withoutAnswer(now)),
                                fileDownloaderSeconds(m_networkWait.policy().limit));
            }
        }
        retrySendingRequestForSubChunk(*subChunk, fileDownloaderUrl(request), failureType, metrics);
    } catch (const content_system_base::ConnectionProblemError&) {
        Logger::Error("Limit exceeded for resending HTTP requests while trying to resend request after timeout");
        throw;
    }
}

FileDownloader::TransferBreak FileDownloader::transferBreak(const SubChunk& subChunk, const http::HttpRequest& request,
                                                            const http::HttpResponse& response) const
{
    // Anything that may have been this run's own doing (the stop or an abort, a pause now or since
    // the request was queued, a request that never got a CDN's address) keeps the request's retry
    // at once; otherwise a status tells whether the answer had begun.
    const bool ownBreak = m_abort || m_pause || subChunk.pausesWhenQueued != m_pauses ||
                          !fileDownloaderReachedCdn(request) || request.currentState()->isAbortedOrPaused();
    if (ownBreak) {
        return TransferBreak::Own;
    }
    return response.statusCode.hasValue() ? TransferBreak::MidAnswer : TransferBreak::BeforeAnswer;
}

bool FileDownloader::handleRefusedConnection(const SubChunk& subChunk, const http::HttpRequest& request,
                                             CdnMetrics& metrics)
{
    const multi_cdn::CdnFailureOutcome outcome = m_secureUrlProvider->receivedError(
        subChunk.productId, subChunk.file, subChunk.chunk, subChunk.generation, downloader::requestRange(request),
        subChunk.context, multi_cdn::CdnFailureKind::Refusal);
    if (!outcome.otherCandidates) {
        return false;
    }
    Logger::Warning("The CDN refused the connection (or its TLS handshake failed). Trying another CDN. URL: {:uo} "
                    "Target file path: {}",
                    request, subChunk.file.installPathFileName());
    retrySendingRequestForSubChunk(subChunk, fileDownloaderUrl(request), PermanentDownloadFailureType::ServerError,
                                   metrics);
    return true;
}

void FileDownloader::noteCdnAnswered(const SubChunk& subChunk, const http::HttpRequest& request, bool delivered)
{
    m_secureUrlProvider->receivedAnswer(subChunk.file, subChunk.chunk, subChunk.generation,
                                        downloader::requestRange(request), delivered);
    m_unansweredSinceAnswer.clear();
    m_waitOfOneObject = false;
    if (const auto waited = m_networkWait.answered(downloader::NetworkWait::Clock::now())) {
        m_longestNetworkWait = std::max(m_longestNetworkWait, *waited);
        Logger::Info("A CDN answers again after {} s without an answer; the download goes on.",
                     fileDownloaderSeconds(*waited));
    }
}

void FileDownloader::checkNetworkWait() const
{
    const auto now = downloader::NetworkWait::Clock::now();
    // A wait of one object alone is bounded by its tries, which name it when they run out.
    if (!m_waitOfOneObject && m_networkWait.exhausted(now)) {
        // Answers broken off and connections reset are named: the CDNs may have been reached.
        std::string how;
        if (m_unansweredSinceAnswer.contains(Unanswered::BrokenOff)) {
            how += "answers broken off";
        }
        if (m_unansweredSinceAnswer.contains(Unanswered::Reset)) {
            how += std::string(how.empty() ? "" : ", ") + "connections reset or lost";
        }
        throw content_system_base::ConnectionProblemError(
            fmt::format("No CDN answered for {} s{}: the download gave up waiting for the network.",
                        fileDownloaderSeconds(m_networkWait.withoutAnswer(now)), how.empty() ? "" : " (" + how + ")"));
    }
}

void FileDownloader::retrySendingRequestForSubChunk(const SubChunk& subChunk, const std::string& url,
                                                    PermanentDownloadFailureType failureType, CdnMetrics& metrics)
{
    m_requestFlowControl->onRetry();
    const PhysicalDownloadId id = physicalDownloadIdFromContext(subChunk.context);
    trackerCall("download retried", [&](DownloadTrackerInterface& tracker) { tracker.downloadRetried(id); });
    m_retriedUnanswered.insert(id);
    MultiCdnEventCollector::instance().subChunkRetried(subChunk.context);
    sendRequestForSubChunk(subChunk.generation, subChunk.productId, subChunk.file, subChunk.chunk,
                           subChunk.subChunkIndex, subChunk.context, metrics, failureType, url);
}

void FileDownloader::requestChunkAgainFromAnotherCdn(const SubChunks& subChunks, CdnFailure failure,
                                                     const std::string& trackerLabel,
                                                     PermanentDownloadFailureType failureType, CdnMetrics& metrics)
{
    MultiCdnEventCollector& events = MultiCdnEventCollector::instance();
    const SubChunk& first = *subChunks.front();
    events.chunkRetried(*first.context.chunk);
    // The bytes of one chunk cannot be told apart by sub-chunk: the provider blames a CDN only for a
    // chunk it served alone, and the retry asks one CDN for the whole chunk.
    std::vector<std::string> ranges;
    for (const auto& subChunk : subChunks) {
        ranges.push_back(downloader::requestRange(
            subChunkRequest(subChunk->generation, subChunk->productId, subChunk->file, subChunk->chunk,
                            subChunk->subChunkIndex, subChunk->context, metrics, failureType)));
    }
    m_secureUrlProvider->receivedChunkError(first.productId, first.file, first.chunk, first.generation, ranges,
                                            first.context);
    for (const auto& subChunk : subChunks) {
        if (m_abort) {
            return;
        }
        const PhysicalDownloadId id = physicalDownloadIdFromContext(subChunk->context);
        trackerCall(trackerLabel.c_str(), [&](DownloadTrackerInterface& tracker) {
            tracker.downloadFailed(id, 0, metrics, failure, fundamentals::nullOpt);
        });
        const std::uint64_t size = m_subChunkCalculator.subChunkSize(subChunk->chunk, subChunk->subChunkIndex);
        const SubChunkDownloadContext context =
            events.subChunkDownloadStarted(subChunk->context.chunk, size, subChunk->subChunkIndex);
        retrySendingRequestForSubChunk(SubChunk(subChunk->generation, subChunk->productId, subChunk->file,
                                                subChunk->chunk, subChunk->subChunkIndex, context),
                                       std::string(), failureType, metrics);
    }
}

void FileDownloader::handleDecompressionError(const SubChunks& subChunks, CdnMetrics& metrics)
{
    requestChunkAgainFromAnotherCdn(subChunks, CdnFailure::FailedToUncompress, "error while decompressing",
                                    PermanentDownloadFailureType::DecompressionError, metrics);
}

}  // namespace tolvan::content_system::internals
