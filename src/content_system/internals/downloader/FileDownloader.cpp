// The downloader's records, its life, the run and its main loop, progress and the guards of
// consumers and tracker calls. Planning, requests, responses, verification and file actions are
// in the FileDownloader*.cpp files beside this one.
#include "content_system/internals/downloader/FileDownloader.h"

#include "content_system/ContentPaths.h"
#include "content_system/ManifestRequests.h"
#include "content_system/ProductContents.h"
#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/SecureUrlProvider.h"
#include "content_system/internals/downloader/DeviceNameForError.h"
#include "content_system/internals/downloader/DownloadFolderBuild.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system/internals/downloader/FileDownloaderCallbacks.h"
#include "content_system/internals/downloader/FileDownloaderSupport.h"
#include "content_system/internals/downloader/RequestFlowControl.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/FileChunk.h"
#include "content_system_base/ProductContentFile.h"
#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/ScopeExecutor.h"
#include "fundamentals/ScopeTimer.h"
#include "fundamentals/Waiting.h"
#include "service_library/Logger.h"
#include "threads/BoundedTasks.h"

#include <Poco/AutoPtr.h>
#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace tolvan::content_system::internals {

namespace {

using content_system_base::DiskAccessError;
using content_system_base::FileChunk;
using content_system_base::PhysicalFile;
using fundamentals::ProductId;
using service_library::Logger;

constexpr std::chrono::milliseconds fileDownloaderShutdownPoll{100};
constexpr std::chrono::seconds fileDownloaderShutdownTimeout{10};
constexpr float fileDownloaderRetryBudgetShare = 0.15F;

std::atomic<std::uint32_t> downloadIdGenerator{0};

}  // namespace

// Records.

bool FileDownloader::FileAndChunk::operator<(const FileAndChunk& other) const
{
    if (const int order = productId.str().compare(other.productId.str()); order != 0) {
        return order < 0;
    }
    if (const int order = file.installPathFileName().compare(other.file.installPathFileName()); order != 0) {
        return order < 0;
    }
    return chunk.offsetInInstallLocation() < other.chunk.offsetInInstallLocation();
}

FileDownloader::SubChunk::SubChunk(const std::uint8_t& generation, ProductId productId, const PhysicalFile& file,
                                   const FileChunk& chunk, std::uint32_t subChunkIndex, SubChunkDownloadContext context)
    : generation(generation), file(file), chunk(chunk), subChunkIndex(subChunkIndex), productId(std::move(productId)),
      context(std::move(context))
{
}

bool FileDownloader::SubChunk::operator<(const SubChunk& other) const
{
    if (const int order = productId.str().compare(other.productId.str()); order != 0) {
        return order < 0;
    }
    if (const int order = file.installPathFileName().compare(other.file.installPathFileName()); order != 0) {
        return order < 0;
    }
    if (chunk.offsetInInstallLocation() != other.chunk.offsetInInstallLocation()) {
        return chunk.offsetInInstallLocation() < other.chunk.offsetInInstallLocation();
    }
    return subChunkIndex < other.subChunkIndex;
}

// Construction and destruction.

namespace {

// The link provider and the signal that ends its fetches, kept alive together by every holder.
struct HeldLinkProvider {
    HeldLinkProvider(std::shared_ptr<fundamentals::AbortSignal> linksAbort, http::RequestSender& sender,
                     const fundamentals::PauseSignal& pause, const ChunkToken::Clock& clock)
        : abort(std::move(linksAbort)), provider(sender, *abort, pause, clock)
    {
    }

    std::shared_ptr<fundamentals::AbortSignal> abort;
    SecureUrlProvider provider;
};

std::shared_ptr<SecureUrlProvider> sharedLinkProvider(std::shared_ptr<fundamentals::AbortSignal> linksAbort,
                                                      http::RequestSender& sender,
                                                      const fundamentals::PauseSignal& pause,
                                                      const ChunkToken::Clock& clock)
{
    auto held = std::make_shared<HeldLinkProvider>(std::move(linksAbort), sender, pause, clock);
    return std::shared_ptr<SecureUrlProvider>(held, &held->provider);
}

}  // namespace

FileDownloader::FileDownloader(const ProductId& productId, std::uint64_t buildId, const std::string& destinationPath,
                               http::RequestSender& sender, const fundamentals::AbortSignal& abort,
                               const fundamentals::PauseSignal& pause, std::string installedProductPath,
                               const DiffPatcherInterface* diffPatcher, float hashingWeight,
                               SubChunkCalculator subChunkCalculator)
    : m_downloaderId(downloadIdGenerator.fetch_add(1)), m_auxiliaryQueue(std::make_shared<Poco::NotificationQueue>()),
      m_progressThrottle(m_steadyClock), m_productId(productId), m_buildId(buildId), m_destinationPath(destinationPath),
      m_installedProductPath(std::move(installedProductPath)), m_abort(abort), m_pause(pause),
      m_diffPatcher(diffPatcher), m_subChunkCalculator(subChunkCalculator),
      m_linksAbort(std::make_shared<fundamentals::AbortSignal>()),
      m_secureUrlProvider(sharedLinkProvider(m_linksAbort, sender, pause, m_systemClock)),
      // A verifier or mover whose producer returned takes the next waiting chunk at once instead of
      // idling until this thread's loop has run its consumer. A game of many small files hands
      // them a chunk for each file (whose verifier renames a file of one piece itself, and the
      // movers rename the others): one of their threads watches for the next instead
      // of this thread waking a sleeping one every time, where cores are to spare for it.
      m_diffPatcherExecutor("Diff Patcher", 2),
      m_downloadVerifier("Download Verifier", fileDownloaderWorkerCount(),
                         scheduling::OperationExecutor::Slots::FreedWhenProducerReturns, fileDownloaderWorkersIdle()),
      m_patchVerifier("Patch Verifier", 2),
      m_fileMover("File Mover", fileDownloaderWorkerCount(),
                  scheduling::OperationExecutor::Slots::FreedWhenProducerReturns, fileDownloaderWorkersIdle()),
      m_sfcUnpacker("SFC Unpacker", 1), m_downloadStatePersistence(std::make_unique<DownloadStatePersistence>(
                                            productId, destinationPath, m_subChunkCalculator)),
      m_requestFlowControl(std::make_unique<RequestFlowControl>(sender, initialRequestWindow)),
      m_filesAllocator(productId, destinationPath, abort, pause), m_progress(hashingWeight)
{
    connect(&m_filesAllocator, &FilesAllocator::progressEvent, this, &FileDownloader::sendProgressUpdate,
            Qt::DirectConnection);
    // The queue is shared, so a worker that finishes after the downloader is gone posts harmlessly.
    for (scheduling::OperationExecutor* executor :
         {&m_diffPatcherExecutor, &m_downloadVerifier, &m_patchVerifier, &m_fileMover, &m_sfcUnpacker}) {
        executor->setOnProducerFinished([queue = m_requestFlowControl->callbackQueue()] {
            queue->enqueueNotification(Poco::AutoPtr<Poco::Notification>(new FileDownloaderProducerFinished));
        });
    }
}

FileDownloader::~FileDownloader()
{
    try {
        // Requests waiting for a link end with its fetch; the others are aborted below.
        m_linksAbort->signal(m_abort ? m_abort.reason() : fundamentals::AbortReason::ClientShutdown);
        Logger::Info("Aborting all download requests.");
        abortOutstandingRequests();
        Logger::Info("Waiting for outstandingRequests to finish.");
        m_secureUrlProvider.reset();
        fundamentals::waitWhile(
            [this] {
                const std::size_t count = m_requestFlowControl->outstandingRequests().size();
                Logger::Info("There are still {} outstanding requests left.", count);
                if (count == 0) {
                    return false;
                }
                // Late answers only leave the outstanding list; their actions are never run.
                while (const auto callback = dequeueDownloadCallback(*m_requestFlowControl->callbackQueue())) {
                    m_requestFlowControl->removeAnswered(callback->request());
                }
                return true;
            },
            m_steadyClock, fileDownloaderShutdownPoll, fileDownloaderShutdownTimeout);
    } catch (const std::exception& error) {
        Logger::Error("Error during file downloader shutdown. {}", error.what());
    }
    // Whatever the wait ended with, nothing may call back into a half-destroyed downloader.
    try {
        Logger::Info("OutstandingRequests finished.");
        disconnect(&m_filesAllocator, &FilesAllocator::progressEvent, this, &FileDownloader::sendProgressUpdate);
        for (scheduling::OperationExecutor* executor :
             {&m_diffPatcherExecutor, &m_downloadVerifier, &m_patchVerifier, &m_fileMover, &m_sfcUnpacker}) {
            executor->shutdown();
        }
        Logger::Info("FileDownloader destroyed.");
    } catch (const std::exception& error) {
        Logger::Error("Error during file downloader shutdown. {}", error.what());
    }
}

// Download controller.

// What is asked of a sub-chunk's request, by where the sub-chunk is:
// | its request made (a state kept)               | applied to the state (a finished one ignores it) |
// | planned, its request not made yet (tracked)   | held, and applied when it is made                |
// | verified (its state and its entry let go)     | ignored, as by its finished request              |
// | anything else (an id this run never planned)  | ignored                                          |
void FileDownloader::pause(const PhysicalDownloadId& id)
{
    ++m_pauses;
    if (const auto state = m_requestStates.find(id); state != m_requestStates.end()) {
        if (const auto current = state->second.lock()) {
            current->pause();
        }
    } else if (m_downloadTracker.isTracked(id)) {
        m_heldStates[id].paused = true;
    }
}

void FileDownloader::unpause(const PhysicalDownloadId& id)
{
    if (const auto state = m_requestStates.find(id); state != m_requestStates.end()) {
        if (const auto current = state->second.lock()) {
            current->unpause();
        }
    } else if (const auto held = m_heldStates.find(id); held != m_heldStates.end()) {
        held->second.paused = false;
    }
}

void FileDownloader::abort(const PhysicalDownloadId& id)
{
    if (const auto state = m_requestStates.find(id); state != m_requestStates.end()) {
        if (const auto current = state->second.lock()) {
            current->abort();
        }
    } else if (m_downloadTracker.isTracked(id)) {
        m_heldStates[id].aborted = true;
    }
}

// The run.

void FileDownloader::retrieve(const ProductContents& contents, CdnMetrics& metrics)
{
    const std::shared_ptr<const DownloadContext> downloadContext =
        MultiCdnEventCollector::instance().downloadStarted(m_productId);
    metrics.start();
    const fundamentals::ScopeExecutor stopMetrics("Stopping metrics gathering", [&metrics] { metrics.stop(); });

    const auto subChunks = static_cast<float>(contents.subChunksCount(m_subChunkCalculator));
    m_secureUrlProvider->setMaxRetriesCount(static_cast<std::uint32_t>(subChunks * fileDownloaderRetryBudgetShare));

    if (contents.generation() == 1) {
        readDependenciesManifestVersion();
    }
    if (m_abort) {
        return;
    }
    Logger::Info("FileDownloader for product '{}' initializing downloading to: {}", m_productId.str(),
                 m_destinationPath);
    if (m_abort) {
        return;
    }
    const DownloadFolderBuild folderBuild(m_destinationPath, m_productId);
    m_trustsFolderState = folderBuild.recorded() == fundamentals::Optional<std::uint64_t>(m_buildId);
    if (!m_trustsFolderState) {
        Logger::Info("The download folder '{}' holds no record of build {} of product {}: its state files are "
                     "dropped and finished files are checked against their MD5.",
                     m_destinationPath, m_buildId, m_productId.str());
    }
    m_filesAllocator.setTrustsSizes(m_trustsFolderState);
    m_filesAllocator.setMovesAsideForeignFiles(!folderBuild.recorded().hasValue());
    using StageClock = FileDownloaderStages::Clock;
    m_runStart = StageClock::now();
    m_filesAllocator.allocateAll(contents);
    const auto planningStart = StageClock::now();
    m_stages->allocationSeconds = std::chrono::duration<double>(planningStart - m_runStart).count();
    Logger::Info("Allocating disk space for product {} complete; proceeding with downloads", m_productId.str());
    if (m_abort) {
        return;
    }
    try {
        for (auto group = contents.begin(); group != contents.end(); ++group) {
            sendRequestsForFiles(contents.generation(), group.productId(), *group, downloadContext, metrics);
        }
        for (const auto& dependency : contents.dependencies()) {
            sendRequestsForFiles(contents.generation(), contents.productId(), dependency.files(), downloadContext,
                                 metrics);
        }
        if (m_abort) {
            return;
        }
        static_assert(filesSideBySide < DownloadStatePersistence::maximumOpenStateFiles);
        m_requestFlowControl->interleaveFiles(filesSideBySide);
        m_stages->planningSeconds = std::chrono::duration<double>(StageClock::now() - planningStart).count();
        // Every file of the folder is now this build's or planned to be downloaded again.
        folderBuild.record(m_buildId);
        m_trustsFolderState = true;
        m_filesAllocator.setTrustsSizes(true);
        ProgressUpdate planned;
        planned.phase = scheduling::ProductOperationPhase::DownloadingFiles;
        emit progressEvent(planned);
        m_progressThrottle.noteEmission();

        // Chunks found complete in the state files and files with nothing left to fetch are
        // handed on before the first response, so that they count as work left.
        const auto loopStart = StageClock::now();
        m_lastPass = loopStart;
        m_lastVerified = loopStart;
        const std::uint64_t loopCpuStart = FileDownloaderStages::threadCpuNanoseconds();
        const fundamentals::ScopeExecutor loopTime("Timing the main loop", [this, loopStart, loopCpuStart] {
            const auto end = StageClock::now();
            m_stages->loopCpuSeconds =
                static_cast<double>(FileDownloaderStages::threadCpuNanoseconds() - loopCpuStart) / 1e9;
            m_stages->loopSeconds = std::chrono::duration<double>(end - loopStart).count();
            m_stages->tailSeconds = std::chrono::duration<double>(end - m_lastVerified).count();
        });
        m_networkWait.start(downloader::NetworkWait::Clock::now());
        checkChunksAwaitingCompletion(metrics);
        checkFinishedFiles(metrics);
        while (hasWorkLeft()) {
            processPauseSignal();
            if (m_abort) {
                Logger::Info("Aborting all download requests");
                m_linksAbort->signal(m_abort.reason());
                abortOutstandingRequests();
                return;
            }
            processResponses(metrics);
        }
        if (m_abort) {
            return;
        }
        checkTargetsInPlace();
    } catch (...) {
        m_requestFlowControl->stop();
        throw;
    }
    Logger::Info("FileDownloader for product {} finished downloading to {}", m_productId.str(), m_destinationPath);
    MultiCdnEventCollector::instance().downloadFinished(*downloadContext);
    trackerCall("clean-up for download",
                [this](DownloadTrackerInterface& tracker) { tracker.cleanupDownloadId(m_downloaderId); });
}

bool FileDownloader::hasWorkLeft() const
{
    const bool executorsBusy = !executorsIdle();
    // Verified chunks waiting for their file's flush are started by the loop's next pass.
    const bool requestsLeft = !m_downloadsInProgress.empty() || m_requestFlowControl->queuedCount() > 0 ||
                              !m_requestFlowControl->outstandingRequests().empty() || !m_chunkFlushes.empty();
    if (executorsBusy || requestsLeft) {
        return true;
    }
    if (m_chunksAwaitingCompletion.empty() && m_subChunksInMemory.empty() && m_finishedDownloads.empty()) {
        return false;
    }
    // Nothing is in flight that could complete what is left: ending here would report a download
    // as done that is not.
    throw error_handling::TracedError(fmt::format(
        "Download of product {} stopped with work left: {} sub-chunks awaiting their chunk, {} sub-chunks in memory, "
        "{} verified chunks of unfinished files.",
        m_productId.str(), m_chunksAwaitingCompletion.size(), m_subChunksInMemory.size(), m_finishedDownloads.size()));
}

bool FileDownloader::executorsIdle() const
{
    return m_diffPatcherExecutor.empty() && m_downloadVerifier.empty() && m_patchVerifier.empty() &&
           m_fileMover.empty() && m_sfcUnpacker.empty();
}

void FileDownloader::checkTargetsInPlace() const
{
    // A status call for each file, side by side: a game of many files waited for them one by one.
    // The first file missing in the download's order is the one named, as one by one.
    std::vector<char> present(m_targets.size(), 0);
    threads::forEachFileLookSideBySide(m_targets.size(), [&](std::size_t index) {
        try {
            const auto& [productId, file] = m_targets[index];
            present[index] =
                file_system::fileExists(file_system::Path(pathForDownloadedFile(m_destinationPath, productId, *file)))
                    ? 1
                    : 0;
        } catch (...) {
            present[index] = 0;  // checked again below, where a failure is thrown
        }
    });
    for (std::size_t index = 0; index < m_targets.size(); ++index) {
        if (present[index] != 0) {
            continue;
        }
        const auto& [productId, file] = m_targets[index];
        const std::string path = pathForDownloadedFile(m_destinationPath, productId, *file);
        if (!file_system::fileExists(file_system::Path(path))) {
            throw DiskAccessError(fmt::format("File '{}' of product {} is not at its final path '{}' after the "
                                              "download.",
                                              file->installPathFileName(), productId.str(), path),
                                  deviceNameForError(m_destinationPath));
        }
    }
}

// The main loop.

void FileDownloader::processResponses(CdnMetrics& metrics)
{
    const fundamentals::ScopeTimer timer("FileDownloader::processResponses");
    const std::chrono::milliseconds noWait(0);
    {
        const fundamentals::ScopeTimer consumers("FileDownloader::processResponses diff patching consumers");
        m_diffPatcherExecutor.runConsumers(noWait);
        rethrowConsumerFailure();
    }
    {
        const fundamentals::ScopeTimer consumers("FileDownloader::processResponses download verifying consumers");
        m_downloadVerifier.runConsumers(noWait);
        rethrowConsumerFailure();
    }
    {
        const fundamentals::ScopeTimer consumers("FileDownloader::processResponses patch verifying consumers");
        m_patchVerifier.runConsumers(noWait);
        rethrowConsumerFailure();
    }
    {
        const fundamentals::ScopeTimer consumers("FileDownloader::processResponses file moving consumers");
        m_fileMover.runConsumers(noWait);
        rethrowConsumerFailure();
    }
    {
        const fundamentals::ScopeTimer consumers("FileDownloader::processResponses SFC unpacking consumers");
        m_sfcUnpacker.runConsumers(noWait);
        rethrowConsumerFailure();
    }
    processAuxiliaryQueue();
    noteRequestStage();
    checkNetworkWait();
    {
        const fundamentals::ScopeTimer callbacks("FileDownloader::processResponses processing download callback");
        // While a request can be sent, the step does not wait for an answer: the window fills at
        // the pace of the loop instead of one request per round trip. Otherwise it waits for an
        // answer or for a producer of the executors to finish, whichever comes first: both post to
        // the queue, so nothing waits out a poll period. Two things only shorten that wait.
        // Nothing posts when a waiting flush falls due, so the wait ends then, not a poll later.
        // With no request outstanding, no worker busy and no flush waiting nothing posts at all:
        // the consumers just run left work for this pass (a finished file to move) or none (the
        // run's end), and a wait would only run out. While the run waits for the network, the
        // next request's back-off also ends the wait, and a stop is seen within a poll.
        const auto now = downloader::NetworkWait::Clock::now();
        const bool heldForTheNetwork = !m_networkWait.maySend(now);
        std::chrono::milliseconds wait = m_callbackWait;
        if (!verificationBacklogFull() && !heldForTheNetwork && m_requestFlowControl->canPromote(m_abort, m_pause)) {
            wait = std::chrono::milliseconds(0);
        }
        const std::chrono::milliseconds untilFlushDue = untilNextChunkFlushIsDue();
        wait = std::min(wait, untilFlushDue);
        if (heldForTheNetwork) {
            wait = std::min(wait, std::max(m_networkWait.untilNextSend(now), std::chrono::milliseconds(1)));
        } else if (untilFlushDue == std::chrono::milliseconds::max() &&
                   m_requestFlowControl->outstandingRequests().empty() && executorsIdle()) {
            wait = std::chrono::milliseconds(0);
        }
        const auto waitStart = FileDownloaderStages::Clock::now();
        const auto callback = dequeueDownloadCallback(*m_requestFlowControl->callbackQueue(), wait);
        if (wait.count() > 0) {
            const auto waited = FileDownloaderStages::Clock::now() - waitStart;
            m_stages->loopWaitSeconds += std::chrono::duration<double>(waited).count();
            // A wait cut short for a flush's due time ends as meant; only a poll can run out.
            if (!callback && waited >= wait && wait == m_callbackWait) {
                ++m_stages->loopTimeouts;
            }
        } else if (!callback) {
            ++m_stages->emptyPasses;
        }
        ++m_stages->loopPasses;
        if (callback) {
            processAuxiliaryQueue();
            // An answer whose action ends the download (the failure it reports is permanent) has
            // been answered too: left outstanding, the destruction would wait its whole time-out
            // for an answer that came already, and a stop with it.
            try {
                callback->run(*this);
            } catch (...) {
                m_requestFlowControl->removeAnswered(callback->request());
                throw;
            }
            m_requestFlowControl->removeAnswered(callback->request());
        }
    }
    checkChunksAwaitingCompletion(metrics);
    startDueChunkFlushes();
    {
        const fundamentals::ScopeTimer adding("FileDownloader::processResponses adding outstanding requests");
        // A full backlog holds the requests back; each verifier that finishes wakes the loop.
        // While the run waits for the network, one request goes out per back-off.
        const auto now = downloader::NetworkWait::Clock::now();
        if (!verificationBacklogFull() && m_networkWait.maySend(now)) {
            const bool sent = m_requestFlowControl->promote(
                m_abort, m_pause, [this](const RequestFlowControl::RequestData& data) { return queuedRequest(data); },
                [&metrics](const RequestFlowControl::RequestData& data, const RequestFlowControl::StopFlag& stopFlag,
                           const RequestFlowControl::CallbackQueue& callbacks) {
                    return std::make_shared<FileDownloaderListener>(data.productId, data.physicalDownloadId.filePath,
                                                                    data.downloadInProgressId, data.failureType,
                                                                    data.lastUrl, stopFlag, callbacks, metrics);
                });
            if (sent) {
                m_networkWait.sent(now);
            }
        }
    }
    checkFinishedFiles(metrics);
    sendDownloadProgress();
}

void FileDownloader::noteRequestStage()
{
    // The time since the last pass counts with the requests as they stood at its end.
    const auto now = FileDownloaderStages::Clock::now();
    const double passed = std::chrono::duration<double>(now - m_lastPass).count();
    m_lastPass = now;
    const std::size_t outstanding = m_requestFlowControl->outstandingRequests().size();
    m_stages->requestSeconds += passed * static_cast<double>(outstanding);
    if (m_requestFlowControl->queuedCount() > 0) {
        if (verificationBacklogFull()) {
            m_stages->backlogFullSeconds += passed;
        } else if (outstanding >= m_requestFlowControl->limit()) {
            m_stages->windowFullSeconds += passed;
        }
    }
}

void FileDownloader::processAuxiliaryQueue()
{
    const fundamentals::ScopeTimer timer("FileDownloader::processAuxiliaryQueue");
    while (true) {
        Poco::AutoPtr<Poco::Notification> notification(m_auxiliaryQueue->dequeueNotification());
        if (notification.isNull()) {
            return;
        }
        if (const auto* callback = dynamic_cast<const AuxiliaryCallback*>(notification.get())) {
            callback->run(*this);
        }
    }
}

// Progress.

void FileDownloader::sendDownloadProgress()
{
    const fundamentals::ScopeTimer timer("FileDownloader::sendDownloadProgress");
    ProgressUpdate update = m_progress.calculate();
    update.retrying = !m_retriedUnanswered.empty();
    update.waitingForNetwork = m_networkWait.waiting() && !m_waitOfOneObject;
    if (update.waitingForNetwork) {
        update.secondsWithoutAnswer =
            static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                           m_networkWait.withoutAnswer(downloader::NetworkWait::Clock::now()))
                                           .count());
    }
    // A retry or a wait for the network that begins or ends is told at once: it may last less
    // than the throttle's interval.
    if (update.retrying != m_retryingSent || update.waitingForNetwork != m_waitingSent) {
        m_progressThrottle.noteEmission();
        m_retryingSent = update.retrying;
        m_waitingSent = update.waitingForNetwork;
        emit progressEvent(update);
    } else if (m_progressThrottle.admit()) {
        emit progressEvent(update);
    }
}

void FileDownloader::sendProgressUpdate(const ProgressUpdate& update)
{
    if (m_progressThrottle.admit()) {
        emit progressEvent(update);
    }
}

void FileDownloader::guardedConsumer(const std::function<void()>& body)
{
    if (m_consumerFailure) {
        return;
    }
    try {
        body();
    } catch (...) {
        m_consumerFailure = std::current_exception();
    }
}

void FileDownloader::rethrowConsumerFailure()
{
    if (m_consumerFailure) {
        std::rethrow_exception(std::exchange(m_consumerFailure, nullptr));
    }
}

void FileDownloader::trackerCall(const char* description, const std::function<void(DownloadTrackerInterface&)>& call)
{
    try {
        call(m_downloadTracker);
    } catch (const error_handling::TracedError& error) {
        Logger::Error("The download tracker unexpectedly threw during '{}'. {}", description, error.what());
    }
}

}  // namespace tolvan::content_system::internals
