#pragma once

#include "content_system/ProgressUpdate.h"
#include "content_system/internals/DownloadController.h"
#include "content_system/internals/DownloadTracker.h"
#include "content_system/internals/MultiCdnEventCollector.h"
#include "content_system/internals/PhysicalDownloadId.h"
#include "content_system/internals/SubChunkCalculator.h"
#include "content_system/internals/downloader/DiffPatchActions.h"
#include "content_system/internals/downloader/FileDownloaderProgress.h"
#include "content_system/internals/downloader/FileDownloaderStages.h"
#include "content_system/internals/downloader/FilesAllocator.h"
#include "content_system/internals/downloader/NetworkWait.h"
#include "content_system/internals/downloader/PermanentDownloadFailureType.h"
#include "content_system/internals/downloader/RequestFlowControl.h"
#include "content_system/internals/downloader/RequestedFileAction.h"
#include "content_system/internals/downloader/SmallFilesContainerDownloadSupporter.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/StdChronoClock.h"
#include "http/HttpRequest.h"
#include "http/ResponseListener.h"
#include "scheduling/OperationExecutor.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Poco {
class NotificationQueue;
}
namespace tolvan::content_system_base {
class DiffPatchFile;
class FileChunk;
class GameFile;
class PhysicalFile;
class ProductContentFiles;
class SmallFilesContainer;
}  // namespace tolvan::content_system_base
namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals
namespace tolvan::http {
class RequestSender;
}

namespace tolvan::content_system {
class DiffPatcherInterface;
class DownloadStatePersistence;
class ProductContents;
}  // namespace tolvan::content_system

namespace tolvan::content_system::internals {

class CdnMetrics;
class SecureUrlProvider;

// Downloads every file of one product build (base game, downloadable content, dependencies) from
// the CDNs in sub-chunks, writes the bytes into place, verifies and inflates them, applies diff
// patches and moves finished files to their final names. One object serves one run: `retrieve`
// is called once, on the thread that then owns every container of the object; producers of the
// five executors run on worker threads and hand their results back to that thread.
//
// Partial files and their state files stay in the download folder after an abort or a failure,
// so that the next run resumes from them; the folder records the build it holds, and a run of
// another build trusts none of them (DownloadFolderBuild). A run never returns normally while work
// is left. Every byte is written through the file layer's opening below the download folder, so no
// link inside the folder carries a write out of it.
class FileDownloader : public QObject, public DownloadController {
    Q_OBJECT

public:
    // A chunk in place on disk and verified.
    struct FileAndChunk {
        const content_system_base::PhysicalFile& file;
        const content_system_base::FileChunk& chunk;
        fundamentals::ProductId productId;
        std::shared_ptr<ChunkDownloadContext> context;

        // By product id, install path, then the chunk's offset in the install location.
        bool operator<(const FileAndChunk& other) const;
    };

    // One requested or received sub-chunk.
    struct SubChunk {
        SubChunk(const std::uint8_t& generation, fundamentals::ProductId productId,
                 const content_system_base::PhysicalFile& file, const content_system_base::FileChunk& chunk,
                 std::uint32_t subChunkIndex, SubChunkDownloadContext context);

        std::uint8_t generation;
        const content_system_base::PhysicalFile& file;
        const content_system_base::FileChunk& chunk;
        std::uint32_t subChunkIndex;
        fundamentals::ProductId productId;
        SubChunkDownloadContext context;
        // The run's pauses when its request was queued (m_pauses): a request broken after a pause
        // began was broken by it, not by its CDN.
        std::uint64_t pausesWhenQueued = 0;
        // The run's metrics, which its request reports to once it is made.
        CdnMetrics* metrics = nullptr;

        // As FileAndChunk, then by sub-chunk index: the sub-chunks of a chunk are adjacent.
        bool operator<(const SubChunk& other) const;
    };

    class FileDownloaderListener;
    class DownloadCallback;
    class AuxiliaryCallback;

    static constexpr std::uint32_t initialRequestWindow = 30;
    // The longest the main loop waits for an answer or a worker's end before it looks again.
    static constexpr std::chrono::milliseconds callbackWait{100};
    // The verified chunks of a file that one flush takes at least, unless they are the last the
    // file waits for or the first of them has waited `chunkFlushDelay`: a flush and the marks it
    // lets through cost the run's thread and the disk more than the chunks' bytes, and every
    // verified chunk is still marked soon, so that a kill loses little of a file.
    static constexpr std::size_t chunksPerFlush = 8;
    static constexpr std::chrono::milliseconds chunkFlushDelay{50};
    // The files whose requests take turns (RequestFlowControl::interleaveFiles): the verifiers
    // write into as many files at once. Fewer than the download state's mapped files, so that
    // the records of every file in work stay mapped.
    static constexpr std::size_t filesSideBySide = 8;
    static constexpr std::uint32_t hashMismatchLimit = 20;

    // `diffPatcher` is null when the run applies no diff patches. The sub-chunk calculator is the
    // configured one unless a caller (a test, the download driver) chooses the size.
    FileDownloader(const fundamentals::ProductId& productId, std::uint64_t buildId, const std::string& destinationPath,
                   http::RequestSender& sender, const fundamentals::AbortSignal& abort,
                   const fundamentals::PauseSignal& pause, std::string installedProductPath,
                   const DiffPatcherInterface* diffPatcher, float hashingWeight,
                   SubChunkCalculator subChunkCalculator = SubChunkCalculator());
    ~FileDownloader() override;
    FileDownloader(const FileDownloader&) = delete;
    FileDownloader& operator=(const FileDownloader&) = delete;

    // The whole run. `contents` and `metrics` must outlive the call. Returns when every file is in
    // place or when the abort signal was raised; throws on failure.
    void retrieve(const ProductContents& contents, CdnMetrics& metrics);

    // What is asked of a request still queued (or queued again, for a retry) is held and applied
    // when it is made; a finished request ignores it.
    void pause(const PhysicalDownloadId& id) override;
    void unpause(const PhysicalDownloadId& id) override;
    void abort(const PhysicalDownloadId& id) override;

    std::uint32_t downloaderId() const { return m_downloaderId; }
    std::uint32_t hashMismatchCount() const { return m_hashMismatchCount; }
    // The flushes that preceded marking verified chunks complete, each for one or more chunks.
    std::uint64_t chunkFlushCount() const { return m_chunkFlushCount; }
    // Requests stop being sent while more than this many compressed bytes of chunks wait for, or
    // are in, their verification, so that memory stays bounded when fetching outruns verifying.
    static constexpr std::uint64_t defaultVerificationBacklogLimit = std::uint64_t{64} << 20;
    void setVerificationBacklogLimit(std::uint64_t bytes) { m_verificationBacklogLimit = bytes; }
    // A test that counts the flushes takes the time out of their grouping: with no limit on the
    // wait, a group is only ever full or the last of its file, however busy the machine.
    void setChunkFlushDelayForTesting(std::chrono::milliseconds delay) { m_chunkFlushDelay = delay; }
    // The longest the main loop waits for an answer or a worker. A test that makes it long shows
    // that the loop never waits for what cannot wake it: such a wait would then run its whole time.
    void setCallbackWaitForTesting(std::chrono::milliseconds wait) { m_callbackWait = wait; }
    // How the run waits for the network when every CDN has stopped answering: its back-off and its
    // limit. A test shortens them, with the receive time-out, to show a long wait in a short time.
    void setNetworkWaitPolicy(downloader::NetworkWait::Policy policy) { m_networkWait.setPolicy(policy); }
    // Whether the run waited for the network, and the longest it went without an answer then.
    std::chrono::milliseconds longestNetworkWait() const { return m_longestNetworkWait; }
    // The most compressed bytes that waited for verification at once during the run.
    std::uint64_t peakVerificationBacklog() const { return m_peakVerificationBacklog; }
    const FileDownloaderProgress& progress() const { return m_progress; }
    // Where the run's time went, stage by stage.
    const FileDownloaderStages& stages() const { return *m_stages; }

signals:
    void progressEvent(const tolvan::content_system::ProgressUpdate& update);
    void downloadSizesCalculationEvent(std::uint64_t totalUncompressedSize, std::uint64_t totalDownloadSize,
                                       std::uint64_t totalDiffPatchSize);

public slots:
    // Re-emits the update when the throttle lets it through.
    void sendProgressUpdate(const tolvan::content_system::ProgressUpdate& update);

private:
    using SubChunks = std::vector<std::unique_ptr<SubChunk>>;
    // The action of every path of a file list, keyed by the text of the list's own file (the list
    // outlives the planning), with whether it was acted on: a build of many files keeps no copy of
    // its paths for the planning.
    struct PlannedAction {
        RequestedFileAction action;
        bool dispatched = false;
    };
    using FileActions = std::unordered_map<std::string_view, PlannedAction>;
    // Called once the file has its final name; never where its rename was skipped (an abort).
    using OnRenamed = std::function<void()>;
    // Per downloading file: whether a flush runs and the verified chunks that wait for the next.
    struct ChunkFlushes {
        bool running = false;
        std::vector<FileAndChunk> waiting;
        // When the first of the waiting chunks was verified.
        std::chrono::steady_clock::time_point firstWaiting;
    };

    // Planning and requests.
    void readDependenciesManifestVersion();
    void sendRequestsForFiles(std::uint8_t generation, const fundamentals::ProductId& productId,
                              const content_system_base::ProductContentFiles& files,
                              const std::shared_ptr<const DownloadContext>& downloadContext, CdnMetrics& metrics);
    FileActions preprocessFiles(std::uint8_t generation, const fundamentals::ProductId& productId,
                                const content_system_base::ProductContentFiles& files);
    void sendRequestsForFile(std::uint8_t generation, const fundamentals::ProductId& productId,
                             const content_system_base::PhysicalFile& file,
                             const std::shared_ptr<const DownloadContext>& downloadContext, CdnMetrics& metrics);
    void sendRequestForSubChunk(std::uint8_t generation, const fundamentals::ProductId& productId,
                                const content_system_base::PhysicalFile& file,
                                const content_system_base::FileChunk& chunk, std::uint32_t subChunkIndex,
                                const SubChunkDownloadContext& context, CdnMetrics& metrics,
                                downloader::PermanentDownloadFailureType failureType, const std::string& failureText);
    http::HttpRequest subChunkRequest(std::uint8_t generation, const fundamentals::ProductId& productId,
                                      const content_system_base::PhysicalFile& file,
                                      const content_system_base::FileChunk& chunk, std::uint32_t subChunkIndex,
                                      const SubChunkDownloadContext& context, CdnMetrics& metrics,
                                      downloader::PermanentDownloadFailureType failureType);
    std::pair<std::uint64_t, std::uint64_t> subChunkSpan(const content_system_base::FileChunk& chunk,
                                                         std::uint32_t subChunkIndex) const;
    std::optional<http::HttpRequest> queuedRequest(const RequestFlowControl::RequestData& data);
    std::uint64_t nextDownloadInProgressId() const;
    std::function<void(const std::string&)>
    triggerCdnAssignedEventFromFileDownloaderThreadCallback(const PhysicalDownloadId& id, CdnMetrics& metrics);
    PhysicalDownloadId physicalDownloadIdFromContext(const SubChunkDownloadContext& context) const;
    std::uint64_t buildValueFor(const content_system_base::PhysicalFile& file) const;

    // Pausing and aborting.
    void processPauseSignal();
    void pauseOutstandingRequests() const;
    void abortOutstandingRequests();

    // The main loop.
    bool hasWorkLeft() const;
    // No producer runs or waits: none of them will post to the callback queue.
    bool executorsIdle() const;
    bool verificationBacklogFull() const { return m_verificationBacklog > m_verificationBacklogLimit; }
    void processResponses(CdnMetrics& metrics);
    void processAuxiliaryQueue();
    // Adds the time since the last pass to the request stages.
    void noteRequestStage();
    void checkTargetsInPlace() const;

    // Responses.
    void downloadInProgressResponse(std::uint64_t requestId, const http::HttpRequest& request,
                                    const http::HttpResponse& response, CdnMetrics& metrics);
    void handleResponseError(std::uint64_t downloadInProgressId, const http::HttpRequest& request,
                             const fundamentals::ProductId& productId, const std::string& filePath,
                             downloader::PermanentDownloadFailureType failureType, const std::string& lastUrl,
                             http::ResponseListener::ErrorType error, const http::HttpResponse& response,
                             CdnMetrics& metrics);
    // How a request failed without a whole answer.
    enum class Unanswered {
        // No answer within the receive time-out.
        TimedOut,
        // The answer was broken off in its body (again: the first break is asked again at once).
        BrokenOff,
        // The connection was closed, reset or lost before any answer.
        Reset,
    };
    // A failure without a whole answer: the pool reads it against its CDN's latest answer (a
    // stall, the network's or the object's own), and the sub-chunk is asked again, during a wait
    // for the network one request per back-off, unless the object is given up.
    void handleTimeoutOrError(const std::unique_ptr<SubChunk>& subChunk, const http::HttpRequest& request,
                              CdnMetrics& metrics, Unanswered how);
    // What broke a request reported as broken by a pause or an abort: this run's pause or abort (or
    // the client's stop), or, without them, its CDN's side before any answer or in the middle of one.
    enum class TransferBreak { Own, BeforeAnswer, MidAnswer };
    TransferBreak transferBreak(const SubChunk& subChunk, const http::HttpRequest& request,
                                const http::HttpResponse& response) const;
    // The CDN's host refused the connection or failed its TLS handshake: the sub-chunk is asked of
    // another CDN when one is left for it; false when none is.
    bool handleRefusedConnection(const SubChunk& subChunk, const http::HttpRequest& request, CdnMetrics& metrics);
    // A CDN answered the sub-chunk's request: it is not down, and a wait for the network is over;
    // `delivered` when with the sub-chunk's bytes, which alone forget its failures.
    void noteCdnAnswered(const SubChunk& subChunk, const http::HttpRequest& request, bool delivered);
    // Fails the run once the wait for the network has run out.
    void checkNetworkWait() const;
    void handleResponseWithIncorrectNumberOfBytes(const SubChunk& subChunk, const http::HttpRequest& request,
                                                  CdnMetrics& metrics);
    void handleExpiredSecureUrl(const SubChunk& subChunk, const http::HttpRequest& request, CdnMetrics& metrics);
    void handleErrorResponseCodeForMultiCdn(const SubChunk& subChunk, const http::HttpRequest& request,
                                            const http::HttpResponse& response, CdnMetrics& metrics);
    void retrySendingRequestForSubChunk(const SubChunk& subChunk, const std::string& url,
                                        downloader::PermanentDownloadFailureType failureType, CdnMetrics& metrics);
    std::unique_ptr<SubChunk> findAndMoveSubChunk(std::uint64_t requestId);
    bool keepInMemory(const SubChunk& subChunk) const;
    void writeSubChunkToDisk(const SubChunk& subChunk, const http::HttpResponse& response);

    // Chunks.
    void addSubChunkToChunksAwaitingCompletion(const SubChunk& subChunk);
    void checkChunksAwaitingCompletion(CdnMetrics& metrics);
    void gotAllSubChunksForChunk(SubChunks subChunks, CdnMetrics& metrics);
    // What a verifier worker found for a generation-2 chunk it inflated into place. A file of one
    // piece is whole once its chunk is verified: the worker gives it its final name as well
    // (VerifiedAndRenamed), which spares the file a hand-over to the file mover and back. Where the
    // move fails or the download was aborted, it says Verified, and the file goes the usual way; a
    // state file that cannot be removed after the move fails the run as the mover's failure does.
    enum class ChunkInflation { Verified, VerifiedAndRenamed, Unverified, CompressedHashMismatch };
    // The stored bytes of the chunk: its sub-chunks kept in memory (taken out) or read back.
    QByteArray collectCompressedChunk(const fundamentals::ProductId& productId, const SubChunks& subChunks);
    // Worker side: inflates the stored bytes into the downloading file at the chunk's place and
    // checks the inflated bytes' MD5; the stored bytes' MD5 is checked only for a chunk that fails
    // (CompressedHashMismatch when it is wrong). Throws FailedDecompressionError and
    // DiskAccessError.
    static ChunkInflation inflateChunkIntoPlace(const std::string& root, const std::string& path,
                                                const content_system_base::FileChunk& chunk,
                                                const QByteArray& compressed, FileDownloaderStages& stages);
    static void rethrowRunEndingError(const std::exception& error);
    void handleDecompressionError(const SubChunks& subChunks, CdnMetrics& metrics);
    void handleCompressedHashMismatch(const SubChunks& subChunks, CdnMetrics& metrics);
    void requestChunkAgainFromAnotherCdn(const SubChunks& subChunks, CdnFailure failure,
                                         const std::string& trackerLabel,
                                         downloader::PermanentDownloadFailureType failureType, CdnMetrics& metrics);
    // Records a verified chunk: finished, marked complete (flushed: its bytes are on the disk
    // already) and reported.
    void markChunkVerified(const FileAndChunk& chunk, bool flushed);
    // A verified chunk of a file of several pieces waits for a flush of its file before it is
    // marked: one flush at a time per file, taking every chunk verified until it starts, and
    // started once `chunksPerFlush` chunks wait, the waiting ones are all the file has left or the
    // first of them has waited `chunkFlushDelay`.
    void flushThenMarkChunk(const FileAndChunk& chunk);
    // Starts the file's flush when none runs and its waiting chunks call for one; the second for
    // every file, from the main loop.
    void startChunkFlushIfDue(const std::string& path);
    void startDueChunkFlushes();
    // The time until the first waiting flush of a file falls due by its delay: max when none waits
    // or every waiting file's flush runs (its end wakes the loop).
    std::chrono::milliseconds untilNextChunkFlushIsDue() const;
    bool waitingChunksCompleteTheFile(const ChunkFlushes& flushes) const;
    void startChunkFlush(const std::string& path);
    void chunkFlushFinished(const std::string& path);
    void hashVerificationComplete(const std::uint8_t& generation, const FileAndChunk& chunk, bool verified,
                                  CdnMetrics& metrics);
    void hashingError(const std::uint8_t& generation, const FileAndChunk& chunk, const std::exception& error,
                      CdnMetrics& metrics);
    void countHashMismatch();
    void addChunkToFinishedDownloads(const fundamentals::ProductId& productId,
                                     const content_system_base::PhysicalFile& file,
                                     const content_system_base::FileChunk& chunk,
                                     const std::shared_ptr<ChunkDownloadContext>& context);
    bool isSinglePieceFile(const content_system_base::PhysicalFile& file) const;
    void persistChunkIfAppropriate(const fundamentals::ProductId& productId,
                                   const content_system_base::PhysicalFile& file,
                                   const content_system_base::FileChunk& chunk, bool flushed);
    void persistSubChunkIfAppropriate(const fundamentals::ProductId& productId,
                                      const content_system_base::PhysicalFile& file,
                                      const content_system_base::FileChunk& chunk, std::uint32_t subChunkIndex);
    void clearChunkIfAppropriate(const fundamentals::ProductId& productId,
                                 const content_system_base::PhysicalFile& file,
                                 const content_system_base::FileChunk& chunk);

    // Files.
    void checkFinishedFiles(CdnMetrics& metrics);
    // The finished file whose chunks are `group` to `end` of m_finishedDownloads: renamed now unless
    // `renamed` (its verifier did it), then reported once it is. Returns the entry after `end`'s last.
    std::set<FileAndChunk>::iterator finishFile(std::set<FileAndChunk>::iterator group,
                                                std::set<FileAndChunk>::iterator end, bool renamed,
                                                CdnMetrics& metrics);
    // The file of the chunk the verifier renamed: finished as checkFinishedFiles would, without a rename.
    void finishRenamedFile(const FileAndChunk& chunk, CdnMetrics& metrics);
    // Worker side: the downloading file's move to its final name, then the removal of its state
    // file when one is named, as one step through the same opened folders. Throws where either
    // fails: a DiskAccessError, which says so, only where the state file stays after the move.
    static void moveCompleteFile(const std::string& root, const std::string& from, const std::string& to,
                                 const std::string& stateFile);
    // Moves the finished file to its final name; `stateFile`, when given, is removed right after the
    // move, in the same step, so that no finished file keeps a state file once it is reported.
    void renameCompleteFile(const std::string& destinationPath, const fundamentals::ProductId& productId,
                            const std::string& installPath, bool isSupportFile, OnRenamed onRenamed,
                            std::string stateFile = {});
    void onFileRenamed(const fundamentals::ProductId& productId, const content_system_base::PhysicalFile& file,
                       CdnMetrics& metrics);

    // Small-files containers and diff patches.
    void unpackSfcAndApplyDiffPatches(const fundamentals::ProductId& productId,
                                      const content_system_base::SmallFilesContainer& container, CdnMetrics& metrics);
    void applyDiffPatch(const fundamentals::ProductId& productId, const content_system_base::DiffPatchFile& patch,
                        CdnMetrics& metrics);
    void verifyDiffPatchTargetHash(const content_system_base::DiffPatchFile& patch,
                                   const fundamentals::ProductId& productId, CdnMetrics& metrics);
    void requestTargetOfFailedDiffPatch(const std::string& targetPath, CdnMetrics& metrics);
    void onFailedDiffPatch(const content_system_base::DiffPatchFile& patch, std::uint64_t patchedBytes,
                           CdnMetrics& metrics);

    // Progress.
    void sendDownloadProgress();

    // Stages: the seconds since the run began, and the time of one write of the download state.
    double secondsOfRun() const;
    class StateWriteTimer {
    public:
        explicit StateWriteTimer(FileDownloader& downloader);
        ~StateWriteTimer();
        StateWriteTimer(const StateWriteTimer&) = delete;
        StateWriteTimer& operator=(const StateWriteTimer&) = delete;

    private:
        FileDownloader& m_downloader;
        const FileDownloaderStages::Clock::time_point m_start;
    };

    // Consumers of the executors run their body through this: a failure of the body is kept and
    // thrown on after the executor's poll, instead of reaching the operation's error handler.
    void guardedConsumer(const std::function<void()>& body);
    void rethrowConsumerFailure();

    // Tracker calls never stop the run: their errors are logged.
    void trackerCall(const char* description, const std::function<void(DownloadTrackerInterface&)>& call);

    const std::uint32_t m_downloaderId;
    const fundamentals::StdChronoClock<std::chrono::steady_clock> m_steadyClock;
    const std::shared_ptr<Poco::NotificationQueue> m_auxiliaryQueue;
    ProgressThrottle m_progressThrottle;
    const fundamentals::ProductId m_productId;
    const std::uint64_t m_buildId;
    const std::string m_destinationPath;
    const std::string m_installedProductPath;
    const fundamentals::AbortSignal& m_abort;
    const fundamentals::PauseSignal& m_pause;
    const DiffPatcherInterface* const m_diffPatcher;
    const SubChunkCalculator m_subChunkCalculator;
    const fundamentals::StdChronoClock<std::chrono::system_clock> m_systemClock;
    // Raised as the run takes the abort and as the downloader goes: it ends every fetch of a link
    // that a request waits for, also when the run ended by a failure and nobody raised `m_abort`.
    // Shared with the link provider, which a request filling on the HTTP layer's thread may hold
    // past the downloader.
    std::shared_ptr<fundamentals::AbortSignal> m_linksAbort;
    std::shared_ptr<SecureUrlProvider> m_secureUrlProvider;
    std::map<std::uint64_t, std::unique_ptr<SubChunk>> m_downloadsInProgress;
    std::set<SubChunk> m_chunksAwaitingCompletion;
    // The answers' own bodies, shared rather than copied: the loop copied every body it kept.
    std::map<SubChunk, QByteArray> m_subChunksInMemory;
    std::set<FileAndChunk> m_finishedDownloads;
    std::map<std::string, ChunkFlushes> m_chunkFlushes;
    // Shared with the workers' producers, which add their own times.
    const std::shared_ptr<FileDownloaderStages> m_stages = std::make_shared<FileDownloaderStages>();
    // The run's clock for the stages: the start of the run and the last pass of the main loop.
    FileDownloaderStages::Clock::time_point m_runStart;
    FileDownloaderStages::Clock::time_point m_lastPass;
    FileDownloaderStages::Clock::time_point m_lastVerified;
    std::uint64_t m_chunkFlushCount = 0;
    std::uint64_t m_verificationBacklogLimit = defaultVerificationBacklogLimit;
    std::chrono::milliseconds m_chunkFlushDelay = chunkFlushDelay;
    std::chrono::milliseconds m_callbackWait = callbackWait;
    std::uint64_t m_verificationBacklog = 0;
    std::uint64_t m_peakVerificationBacklog = 0;
    scheduling::OperationExecutor m_diffPatcherExecutor;
    scheduling::OperationExecutor m_downloadVerifier;
    scheduling::OperationExecutor m_patchVerifier;
    scheduling::OperationExecutor m_fileMover;
    scheduling::OperationExecutor m_sfcUnpacker;
    std::unique_ptr<DownloadStatePersistence> m_downloadStatePersistence;
    std::uint32_t m_hashMismatchCount = 0;
    std::unique_ptr<RequestFlowControl> m_requestFlowControl;
    std::uint32_t m_dependenciesManifestVersion = 0;
    SmallFilesContainerDownloadSupporter m_smallFilesContainerSupporter;
    FilesAllocator m_filesAllocator;
    DownloadTracker m_downloadTracker;
    // The sub-chunks sent again after a failure or a time-out that have not been answered yet.
    std::set<PhysicalDownloadId> m_retriedUnanswered;
    // The sub-chunks whose answer their CDN broke off in the middle, and that have not come whole
    // since: a second such break is a failure without a whole answer.
    std::set<PhysicalDownloadId> m_cutMidAnswer;
    // How the requests failed since a CDN last answered: what a wait for the network that runs out
    // names.
    std::set<Unanswered> m_unansweredSinceAnswer;
    // How often the run (or one request) was paused: a request broken since it was queued may
    // have been broken by a pause.
    std::uint64_t m_pauses = 0;
    // Whether the last progress sent said the download was retrying, or waiting for the network.
    bool m_retryingSent = false;
    bool m_waitingSent = false;
    downloader::NetworkWait m_networkWait;
    // The wait under way came of the last object left failing alone, not of the network.
    bool m_waitOfOneObject = false;
    std::chrono::milliseconds m_longestNetworkWait{0};
    // The state of each request made, and what was asked of a queued one before it was made.
    std::map<PhysicalDownloadId, std::weak_ptr<http::HttpRequest::ProcessingState>> m_requestStates;
    struct HeldState {
        bool paused = false;
        bool aborted = false;
    };
    std::map<PhysicalDownloadId, HeldState> m_heldStates;
    DiffPatchTargets m_diffPatchTargets;
    FileDownloaderProgress m_progress;
    std::exception_ptr m_consumerFailure;
    // Whether the state files and the sizes of finished files in the download folder belong to this
    // build: false until the planning has recorded the build for a folder that held another one
    // (or had no record), so that nothing of another build is taken as downloaded.
    bool m_trustsFolderState = true;
    // Every file the run must leave at its final path, with its product.
    std::vector<std::pair<fundamentals::ProductId, const content_system_base::PhysicalFile*>> m_targets;
};

}  // namespace tolvan::content_system::internals
