// Requests of sub-chunks: their identity, URL and range, queuing on the flow control, and the
// pausing and aborting of the requests in flight.
#include "content_system/internals/downloader/FileDownloader.h"

#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/SecureUrlProvider.h"
#include "content_system/internals/downloader/DownloadRequests.h"
#include "content_system/internals/downloader/FileDownloaderCallbacks.h"
#include "content_system/internals/downloader/FileDownloaderSupport.h"
#include "content_system/internals/downloader/RequestFlowControl.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/FileChunk.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/Waiting.h"
#include "service_library/Logger.h"

#include <Poco/AutoPtr.h>
#include <Poco/NotificationQueue.h>

#include <chrono>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace tolvan::content_system::internals {

namespace {

using content_system_base::DiskAccessError;
using content_system_base::FileChunk;
using content_system_base::PhysicalFile;
using downloader::PermanentDownloadFailureType;
using fundamentals::ProductId;
using service_library::Logger;

// Holds the locks of the processing states of all the requests at once, taken in list order, while
// it changes each state: no request can finish half-way through the change of the others.
void fileDownloaderChangeAllStates(std::vector<http::HttpRequest> requests, std::string_view verb,
                                   const std::function<void(http::HttpRequest::ProcessingState&,
                                                            const http::HttpRequest::ProcessingState::Lock&)>& change)
{
    Logger::Info("{} requests: Trying to lock {} outstanding requests.", verb, requests.size());
    // Keyed by request id and filled completely before the first change. The locks live as long as
    // this map, so they are held until the function returns, after the last log line.
    std::map<std::uint64_t, http::HttpRequest::ProcessingState::Lock> locks;
    for (const http::HttpRequest& request : requests) {
        // A request listed twice is locked once. The check must come before emplace, because
        // emplace's argument is evaluated even when the key is already there, which would ask for
        // the same lock a second time.
        if (!locks.contains(request.requestId())) {
            locks.emplace(request.requestId(), request.currentState()->guardStates());
        }
    }
    Logger::Info("{} request: Locks acquired.", verb);
    // Starts only once every lock is held. Each id was inserted above, so at() finds it, and a
    // request listed twice is changed twice under its one lock.
    for (const http::HttpRequest& request : requests) {
        change(*request.currentState(), locks.at(request.requestId()));
    }
    Logger::Info("{} request: Locks released.", verb);
}

}  // namespace

std::uint64_t FileDownloader::nextDownloadInProgressId() const
{
    // Relies on the map being ordered: the last key is the largest. With entries 3 and 7 the next
    // id is 8; once 7 has been moved out it is 4. An id is therefore unique only among the entries
    // now in the map, not over the whole run.
    return m_downloadsInProgress.empty() ? 0 : m_downloadsInProgress.rbegin()->first + 1;
}

std::uint64_t FileDownloader::buildValueFor(const PhysicalFile& file) const
{
    // The dynamic type of the file decides. The pointer form of dynamic_cast yields null for other
    // files instead of throwing, and these get the build id.
    return dynamic_cast<const content_system_base::DependencyFile*>(&file) != nullptr ? m_dependenciesManifestVersion
                                                                                      : m_buildId;
}

PhysicalDownloadId FileDownloader::physicalDownloadIdFromContext(const SubChunkDownloadContext& context) const
{
    // Built without the request id, so a retry with the same context gets the same identity. That
    // is what lets the state, held-state and retry collections keyed by it carry over from one try
    // to the next.
    return PhysicalDownloadId{m_downloaderId, context.chunk->file()->path, context.chunk->chunkId(),
                              context.subChunkId};
}

std::function<void(const std::string&)>
FileDownloader::triggerCdnAssignedEventFromFileDownloaderThreadCallback(const PhysicalDownloadId& id,
                                                                        CdnMetrics& metrics)
{
    // Captures the queue and not this: the callback touches no member of the downloader, and the
    // tracker is reached only when the queued notification is run with one. The metrics are
    // captured by reference, so they must outlive both the callback and the notification.
    return [queue = m_auxiliaryQueue, id, &metrics](const std::string& host) {
        queue->enqueueNotification(
            Poco::AutoPtr<Poco::Notification>(new AuxiliaryCallback([id, host, &metrics](FileDownloader& downloader) {
                downloader.trackerCall("CDN assignment", [&](DownloadTrackerInterface& tracker) {
                    tracker.cdnAssigned(id, host);
                    tracker.downloadStarted(id, metrics);
                });
            })));
    };
}

http::HttpRequest FileDownloader::subChunkRequest(std::uint8_t generation, const ProductId& productId,
                                                  const PhysicalFile& file, const FileChunk& chunk,
                                                  std::uint32_t subChunkIndex, const SubChunkDownloadContext& context,
                                                  CdnMetrics& metrics, PermanentDownloadFailureType failureType)
{
    const auto [start, length] = subChunkSpan(chunk, subChunkIndex);
    return downloader::createEmptyFetchFilePartRequest(
        m_secureUrlProvider, productId, generation, file, chunk, buildValueFor(file), failureType, start, length,
        context,
        triggerCdnAssignedEventFromFileDownloaderThreadCallback(physicalDownloadIdFromContext(context), metrics),
        metrics);
}

std::pair<std::uint64_t, std::uint64_t> FileDownloader::subChunkSpan(const FileChunk& chunk,
                                                                     std::uint32_t subChunkIndex) const
{
    // The start lies in the download location, not in the installed file: with a chunk offset of
    // 5000 and a maximum of 1000, sub-chunk 2 starts at 7000. The cast keeps the product in 64
    // bits; index 5000 times 1048576 is 5242880000, more than 32 bits hold. The length comes from
    // the calculator and is not assumed to be the maximum.
    return {chunk.offsetInDownloadLocation() + std::uint64_t(subChunkIndex) * m_subChunkCalculator.maxSubChunkSize(),
            m_subChunkCalculator.subChunkSize(chunk, subChunkIndex)};
}

void FileDownloader::sendRequestForSubChunk(std::uint8_t generation, const ProductId& productId,
                                            const PhysicalFile& file, const FileChunk& chunk,
                                            std::uint32_t subChunkIndex, const SubChunkDownloadContext& context,
                                            CdnMetrics& metrics, PermanentDownloadFailureType failureType,
                                            const std::string& failureText)
{
    // After an abort nothing is registered or queued, so a retry ends here silently.
    if (m_abort) {
        return;
    }
    // Must be taken before the entry is inserted, as it is derived from the largest key present.
    const std::uint64_t requestId = nextDownloadInProgressId();
    auto& subChunk = m_downloadsInProgress[requestId];
    subChunk = std::make_unique<SubChunk>(generation, productId, file, chunk, subChunkIndex, context);
    // Snapshot that transferBreak compares with the current count: queued at 3 and broken off at
    // 4, the transfer counts as broken by this run's own pause, not by the CDN.
    subChunk->pausesWhenQueued = m_pauses;
    subChunk->metrics = &metrics;
    const PhysicalDownloadId id = physicalDownloadIdFromContext(context);
    // A retry queued again has no request yet: the state of the one before (answered, or given
    // up) must not take a pause or an abort asked of it, which is held until it is made.
    m_requestStates.erase(id);
    // Needed here for the log line only; subChunkRequest works the span out again when the request
    // is made.
    const auto [start, length] = subChunkSpan(chunk, subChunkIndex);
    Logger::ChannelInfo(fileDownloaderChannel,
                        "Queuing request for sub-chunk {} for file {} (size {}), compressed hash: '{}', range: '{}'; "
                        "downloadID {}",
                        subChunkIndex, file.installPathFileName(), file.fileSize(), chunk.compressedHash(),
                        downloader::rangeHeaderValue(start, length), requestId);
    // Only ids and failure details are queued. The entry in m_downloadsInProgress must already
    // exist, since queuedRequest finds the rest of the sub-chunk through it.
    m_requestFlowControl->enqueue(RequestFlowControl::RequestData{requestId, productId, id, failureType, failureText});
}

// The request of a queued sub-chunk, made as it is sent; what was asked of its state while it
// waited (a pause, an abort) is applied to it now.
std::optional<http::HttpRequest> FileDownloader::queuedRequest(const RequestFlowControl::RequestData& data)
{
    const auto found = m_downloadsInProgress.find(data.downloadInProgressId);
    // The entry has been taken out meanwhile, so there is nothing left to send.
    if (found == m_downloadsInProgress.end()) {
        return std::nullopt;
    }
    const SubChunk& subChunk = *found->second;
    http::HttpRequest request =
        subChunkRequest(subChunk.generation, subChunk.productId, subChunk.file, subChunk.chunk, subChunk.subChunkIndex,
                        subChunk.context, *subChunk.metrics, data.failureType);
    m_requestStates[data.physicalDownloadId] = request.currentStateWeak();
    if (const auto held = m_heldStates.find(data.physicalDownloadId); held != m_heldStates.end()) {
        const auto state = request.currentState();
        // An abort wins when both were asked for.
        if (held->second.aborted) {
            state->abort();
        } else if (held->second.paused) {
            state->pause();
        }
        // Dropped once applied; otherwise a later retry, which has the same identity, would be
        // paused or aborted again.
        m_heldStates.erase(held);
    }
    return request;
}

// Pausing and aborting.

void FileDownloader::processPauseSignal()
{
    if (!m_pause) {
        return;
    }
    // Counted before the requests are paused, so that a transfer broken by this pause already sees
    // a changed count.
    ++m_pauses;
    pauseOutstandingRequests();
    const auto pausedAt = downloader::NetworkWait::Clock::now();
    fundamentals::waitWhenPaused(m_pause, m_abort);
    // Reports how long the pause lasted, measured from after the requests were paused, to the
    // network wait.
    m_networkWait.paused(
        std::chrono::duration_cast<std::chrono::milliseconds>(downloader::NetworkWait::Clock::now() - pausedAt));
    // The list is asked for anew after the wait, and each request is resumed by itself, without
    // holding the locks of the others.
    for (const http::HttpRequest& request : m_requestFlowControl->outstandingRequests()) {
        request.currentState()->unpause();
    }
}

void FileDownloader::pauseOutstandingRequests() const
{
    // Uses the overload that takes the lock, because the helper already holds it; queuedRequest
    // holds none and calls the plain pause().
    fileDownloaderChangeAllStates(m_requestFlowControl->outstandingRequests(), "Pausing",
                                  [](http::HttpRequest::ProcessingState& state,
                                     const http::HttpRequest::ProcessingState::Lock& lock) { state.pause(lock); });
}

void FileDownloader::abortOutstandingRequests()
{
    // Reaches only the requests that the flow control lists as outstanding; further sub-chunks are
    // kept out by the m_abort check in sendRequestForSubChunk.
    fileDownloaderChangeAllStates(m_requestFlowControl->outstandingRequests(), "Aborting",
                                  [](http::HttpRequest::ProcessingState& state,
                                     const http::HttpRequest::ProcessingState::Lock& lock) { state.abort(lock); });
}

}  // namespace tolvan::content_system::internals
