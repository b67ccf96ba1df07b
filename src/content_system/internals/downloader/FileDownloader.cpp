#include "content_system/internals/downloader/FileDownloader.h"

#include "compression/Compression.h"
#include "compression/FailedDecompressionError.h"
#include "content_system/ContentPaths.h"
#include "content_system/DiffPatcher.h"
#include "content_system/ManifestRequests.h"
#include "content_system/ProductContents.h"
#include "content_system/ServerProblemError.h"
#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/SecureUrlFetcher.h"
#include "content_system/internals/SecureUrlProvider.h"
#include "content_system/internals/downloader/DeviceNameForError.h"
#include "content_system/internals/downloader/DownloadRequests.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system/internals/downloader/RequestFlowControl.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/FileChunk.h"
#include "content_system_base/ProductContentFile.h"
#include "content_system_base/ProductContentFiles.h"
#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/Retry.h"
#include "fundamentals/ScopeExecutor.h"
#include "fundamentals/ScopeTimer.h"
#include "fundamentals/Waiting.h"
#include "hashing/Hashing.h"
#include "http/RequestSender.h"
#include "problem_reports/ProblemReporter.h"
#include "service_library/Logger.h"
#include "json/Serializer.h"

#include <Poco/AutoPtr.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>
#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>
#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace tolvan::content_system::internals {

namespace {

using content_system_base::DiskAccessError;
using content_system_base::FileChunk;
using content_system_base::PhysicalFile;
using downloader::PermanentDownloadFailureType;
using fundamentals::ProductId;
using service_library::Logger;

constexpr std::string_view fileDownloaderChannel = "ProductFilesDownloader";
constexpr std::chrono::milliseconds fileDownloaderCallbackWait{100};
constexpr std::chrono::milliseconds fileDownloaderShutdownPoll{100};
constexpr std::chrono::milliseconds fileDownloaderExecutorPoll{5};
constexpr std::chrono::seconds fileDownloaderShutdownTimeout{10};
constexpr float fileDownloaderRetryBudgetShare = 0.15F;

std::atomic<std::uint32_t> downloadIdGenerator{0};

// Positional writes into a file being downloaded. The file is never opened through a link: a link
// planted at its place fails the write instead of redirecting it.
bool fileDownloaderWritePart(const std::string& path, std::string_view data, std::uint64_t offset)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return false;
    }
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t count =
            ::pwrite(descriptor, data.data() + written, data.size() - written, static_cast<off_t>(offset + written));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(descriptor);
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return ::close(descriptor) == 0;
}

// What was written into the file is on the disk when it answers true.
bool fileDownloaderFlush(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool flushed = ::fdatasync(descriptor) == 0;
    return ::close(descriptor) == 0 && flushed;
}

// Exactly `size` bytes from `offset`, or nothing.
fundamentals::Optional<std::string> fileDownloaderReadPart(const std::string& path, std::uint64_t offset,
                                                           std::uint64_t size)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return fundamentals::nullOpt;
    }
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count =
            ::pread(descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            ::close(descriptor);
            return fundamentals::nullOpt;
        }
        done += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    return bytes;
}

bool fileDownloaderIsSupportFile(const content_system_base::ProductContentFile& file)
{
    return dynamic_cast<const content_system_base::SupportFile*>(&file) != nullptr;
}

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

// Holds the locks of the processing states of all the requests at once, taken in list order, while
// it changes each state: no request can finish half-way through the change of the others.
void fileDownloaderChangeAllStates(std::vector<http::HttpRequest> requests, std::string_view verb,
                                   const std::function<void(http::HttpRequest::ProcessingState&,
                                                            const http::HttpRequest::ProcessingState::Lock&)>& change)
{
    Logger::Info("{} requests: Trying to lock {} outstanding requests.", verb, requests.size());
    std::map<std::uint64_t, http::HttpRequest::ProcessingState::Lock> locks;
    for (const http::HttpRequest& request : requests) {
        if (!locks.contains(request.requestId())) {
            locks.emplace(request.requestId(), request.currentState()->guardStates());
        }
    }
    Logger::Info("{} request: Locks acquired.", verb);
    for (const http::HttpRequest& request : requests) {
        change(*request.currentState(), locks.at(request.requestId()));
    }
    Logger::Info("{} request: Locks released.", verb);
}

}  // namespace

// Posted by listeners on HTTP threads; run on the downloader's thread.
class FileDownloader::DownloadCallback : public Poco::Notification {
public:
    using Action = std::function<void(FileDownloader&)>;

    DownloadCallback(http::HttpRequest request, Action action)
        : m_request(std::move(request)), m_action(std::move(action))
    {
    }

    const http::HttpRequest& request() const { return m_request; }
    void run(FileDownloader& downloader) const
    {
        if (m_action) {
            m_action(downloader);
        }
    }

private:
    http::HttpRequest m_request;
    Action m_action;
};

class FileDownloader::AuxiliaryCallback : public Poco::Notification {
public:
    using Action = std::function<void(FileDownloader&)>;

    explicit AuxiliaryCallback(Action action) : m_action(std::move(action)) {}
    void run(FileDownloader& downloader) const { m_action(downloader); }

private:
    Action m_action;
};

// Only posts: it holds nothing of the downloader but the shared queue and stop flag, so it stays
// valid after the downloader is gone.
class FileDownloader::FileDownloaderListener : public http::ResponseListener {
public:
    FileDownloaderListener(ProductId productId, std::string filePath, std::uint64_t downloadInProgressId,
                           PermanentDownloadFailureType failureType, std::string lastUrl,
                           RequestFlowControl::StopFlag stopFlag, RequestFlowControl::CallbackQueue callbacks,
                           CdnMetrics& metrics)
        : m_productId(std::move(productId)), m_filePath(std::move(filePath)),
          m_downloadInProgressId(downloadInProgressId), m_failureType(failureType), m_lastUrl(std::move(lastUrl)),
          m_stopFlag(std::move(stopFlag)), m_callbacks(std::move(callbacks)), m_metrics(metrics)
    {
    }

    void onResponse(const http::HttpRequest& request, const http::HttpResponse& response) override
    {
        if (m_stopFlag->load()) {
            post(request, {});
            return;
        }
        const std::uint64_t id = m_downloadInProgressId;
        CdnMetrics& metrics = m_metrics;
        post(request, [request, response, id, &metrics](FileDownloader& downloader) {
            if (request.currentState()->isAborted()) {
                return;
            }
            downloader.downloadInProgressResponse(id, request, response, metrics);
        });
    }

    void onError(const http::HttpRequest& request, const ErrorType& error,
                 const fundamentals::Optional<http::HttpResponse>& response) override
    {
        if (m_stopFlag->load()) {
            post(request, {});
            return;
        }
        CdnMetrics& metrics = m_metrics;
        post(request, [request, error, response = response ? *response : http::HttpResponse(),
                       id = m_downloadInProgressId, productId = m_productId, filePath = m_filePath,
                       failureType = m_failureType, lastUrl = m_lastUrl, &metrics](FileDownloader& downloader) {
            if (request.currentState()->isAborted()) {
                return;
            }
            downloader.handleResponseError(id, request, productId, filePath, failureType, lastUrl, error, response,
                                           metrics);
        });
    }

private:
    void post(const http::HttpRequest& request, DownloadCallback::Action action)
    {
        m_callbacks->enqueueNotification(
            Poco::AutoPtr<Poco::Notification>(new DownloadCallback(request, std::move(action))));
    }

    ProductId m_productId;
    std::string m_filePath;
    std::uint64_t m_downloadInProgressId;
    PermanentDownloadFailureType m_failureType;
    std::string m_lastUrl;
    RequestFlowControl::StopFlag m_stopFlag;
    RequestFlowControl::CallbackQueue m_callbacks;
    CdnMetrics& m_metrics;
};

namespace {

// The next download callback, waiting at most `wait` (100 ms unless said otherwise).
Poco::AutoPtr<FileDownloader::DownloadCallback>
dequeueDownloadCallback(Poco::NotificationQueue& queue, std::chrono::milliseconds wait = fileDownloaderCallbackWait)
{
    Poco::AutoPtr<Poco::Notification> notification(wait.count() > 0
                                                       ? queue.waitDequeueNotification(static_cast<long>(wait.count()))
                                                       : queue.dequeueNotification());
    if (notification.isNull()) {
        return {};
    }
    auto* callback = dynamic_cast<FileDownloader::DownloadCallback*>(notification.get());
    if (callback == nullptr) {
        throw error_handling::TracedError("Improper event on FileDownloader queue");
    }
    return Poco::AutoPtr<FileDownloader::DownloadCallback>(callback, true);
}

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

FileDownloader::FileDownloader(const ProductId& productId, std::uint64_t buildId, const std::string& destinationPath,
                               http::RequestSender& sender, const fundamentals::AbortSignal& abort,
                               const fundamentals::PauseSignal& pause, std::string installedProductPath,
                               const DiffPatcherInterface* diffPatcher, float hashingWeight,
                               SubChunkCalculator subChunkCalculator)
    : m_downloaderId(downloadIdGenerator.fetch_add(1)), m_auxiliaryQueue(std::make_shared<Poco::NotificationQueue>()),
      m_progressThrottle(m_steadyClock), m_productId(productId), m_buildId(buildId), m_destinationPath(destinationPath),
      m_installedProductPath(std::move(installedProductPath)), m_abort(abort), m_pause(pause),
      m_diffPatcher(diffPatcher), m_subChunkCalculator(subChunkCalculator),
      m_secureUrlProvider(std::make_shared<SecureUrlProvider>(sender, abort, pause, m_systemClock)),
      m_diffPatcherExecutor("Diff Patcher", 2), m_downloadVerifier("Download Verifier", 2),
      m_patchVerifier("Patch Verifier", 2), m_fileMover("File Mover", 2), m_sfcUnpacker("SFC Unpacker", 1),
      m_downloadStatePersistence(
          std::make_unique<DownloadStatePersistence>(productId, destinationPath, m_subChunkCalculator)),
      m_requestFlowControl(std::make_unique<RequestFlowControl>(sender, initialRequestWindow)),
      m_filesAllocator(productId, destinationPath, abort, pause), m_progress(hashingWeight)
{
    connect(&m_filesAllocator, &FilesAllocator::progressEvent, this, &FileDownloader::sendProgressUpdate,
            Qt::DirectConnection);
}

FileDownloader::~FileDownloader()
{
    try {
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

void FileDownloader::pause(const PhysicalDownloadId& id)
{
    if (const auto state = m_requestStates.at(id).lock()) {
        state->pause();
    }
}

void FileDownloader::unpause(const PhysicalDownloadId& id)
{
    if (const auto state = m_requestStates.at(id).lock()) {
        state->unpause();
    }
}

void FileDownloader::abort(const PhysicalDownloadId& id)
{
    if (const auto state = m_requestStates.at(id).lock()) {
        state->abort();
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
    m_filesAllocator.allocateAll(contents);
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
        ProgressUpdate planned;
        planned.phase = scheduling::ProductOperationPhase::DownloadingFiles;
        emit progressEvent(planned);
        m_progressThrottle.noteEmission();

        // Chunks found complete in the state files and files with nothing left to fetch are
        // handed on before the first response, so that they count as work left.
        checkChunksAwaitingCompletion(metrics);
        checkFinishedFiles(metrics);
        while (hasWorkLeft()) {
            processPauseSignal();
            if (m_abort) {
                Logger::Info("Aborting all download requests");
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

void FileDownloader::readDependenciesManifestVersion()
{
    http::HttpRequest request = createDependenciesMainManifestRequest(1, false);
    const std::string text =
        downloadSingleRepositoryFromHttpRequest(m_requestFlowControl->sender(), m_abort, m_pause, request);
    if (m_abort) {
        m_dependenciesManifestVersion = 0;
        return;
    }
    Poco::JSON::Object::Ptr manifest;
    if (!json::Serializer::DeserializeFromBuffer(manifest, text) || manifest.isNull()) {
        throw content_system_base::ManifestDeserializationError(
            "Failed to de-serialize the main dependencies manifest JSON. Manifest: " + text);
    }
    try {
        m_dependenciesManifestVersion = manifest->get("version").convert<std::uint32_t>();
    } catch (const std::exception& error) {
        std::ostringstream written;
        Poco::JSON::Stringifier::stringify(*manifest, written);
        throw content_system_base::ManifestParsingError(
            "Failed to get the \"version\" JSON key value. Manifest: " + written.str(), error);
    }
}

bool FileDownloader::hasWorkLeft() const
{
    const bool executorsBusy = !m_diffPatcherExecutor.empty() || !m_downloadVerifier.empty() ||
                               !m_patchVerifier.empty() || !m_fileMover.empty() || !m_sfcUnpacker.empty();
    const bool requestsLeft = !m_downloadsInProgress.empty() || m_requestFlowControl->queuedCount() > 0 ||
                              !m_requestFlowControl->outstandingRequests().empty();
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

void FileDownloader::checkTargetsInPlace() const
{
    for (const auto& [productId, file] : m_targets) {
        const std::string path = pathForDownloadedFile(m_destinationPath, productId, *file);
        if (!file_system::fileExists(file_system::Path(path))) {
            throw DiskAccessError(fmt::format("File '{}' of product {} is not at its final path '{}' after the "
                                              "download.",
                                              file->installPathFileName(), productId.str(), path),
                                  deviceNameForError(m_destinationPath));
        }
    }
}

void FileDownloader::sendRequestsForFiles(std::uint8_t generation, const ProductId& productId,
                                          const content_system_base::ProductContentFiles& files,
                                          const std::shared_ptr<const DownloadContext>& downloadContext,
                                          CdnMetrics& metrics)
{
    const FileActions actions = preprocessFiles(generation, productId, files);
    std::set<std::string> dispatched;
    for (const auto& entry : files) {
        fundamentals::waitWhenPaused(m_pause, m_abort);
        if (m_abort) {
            return;
        }
        const content_system_base::ProductContentFile& file = *entry;
        // A path listed twice is acted on once, with the action of its first entry.
        if (!dispatched.insert(file.installPathFileName()).second) {
            continue;
        }
        switch (actions.at(file.installPathFileName())) {
        case RequestedFileAction::Download:
            sendRequestsForFile(generation, productId, dynamic_cast<const PhysicalFile&>(file), downloadContext,
                                metrics);
            break;
        case RequestedFileAction::Complete:
            if (const auto* container = dynamic_cast<const content_system_base::SmallFilesContainer*>(&file)) {
                unpackSfcAndApplyDiffPatches(productId, *container, metrics);
            }
            break;
        case RequestedFileAction::CreateEmpty:
            renameCompleteFile(m_destinationPath, productId, file.installPathFileName(),
                               fileDownloaderIsSupportFile(file), [](void*) {});
            break;
        case RequestedFileAction::ApplyDiffPatch:
        case RequestedFileAction::ApplySfcDiffPatch:
            applyDiffPatch(productId, dynamic_cast<const content_system_base::DiffPatchFile&>(file), metrics);
            break;
        default:
            break;
        }
    }
}

FileDownloader::FileActions FileDownloader::preprocessFiles(std::uint8_t generation, const ProductId& productId,
                                                            const content_system_base::ProductContentFiles& files)
{
    using content_system_base::DiffPatchFile;
    std::set<std::string> targetsInContainers;
    if (m_diffPatcher != nullptr) {
        for (const auto& entry : files) {
            const auto* game = dynamic_cast<const content_system_base::GameFile*>(entry.get());
            if (game == nullptr || !game->diffPatchHash) {
                continue;
            }
            if (isInSmallFilesContainer(*game)) {
                targetsInContainers.insert(game->installPathFileName());
            } else {
                m_diffPatchTargets.emplace(game->installPathFileName(),
                                           DiffPatchTarget{generation, productId, std::cref(*game)});
            }
        }
    }
    FileActions actions;
    for (const auto& entry : files) {
        const content_system_base::ProductContentFile& file = *entry;
        const std::string& path = file.installPathFileName();
        const auto* physical = dynamic_cast<const PhysicalFile*>(&file);
        const auto* patch = dynamic_cast<const DiffPatchFile*>(&file);
        fundamentals::Optional<RequestedFileAction> chosen;
        if (m_diffPatcher != nullptr) {
            if (m_diffPatchTargets.contains(path)) {
                Logger::ChannelInfo(fileDownloaderChannel, "Skipped requesting file '{}' - diff patch target", path);
                chosen = RequestedFileAction::DiffPatchTarget;
            } else if (patch != nullptr && targetsInContainers.contains(patch->targetFilePath())) {
                Logger::ChannelInfo(fileDownloaderChannel,
                                    "Skipped requesting diff patch file '{}' ({}) - target file is in SFC", path,
                                    patch->md5());
                chosen = RequestedFileAction::Skip;
            }
        } else if (patch != nullptr) {
            Logger::ChannelInfo(fileDownloaderChannel,
                                "Skipped requesting file '{}' ({}) - it's a diff patch file but no diff patcher was "
                                "specified",
                                path, patch->md5());
            chosen = RequestedFileAction::Skip;
        }
        if (!chosen) {
            if (physical == nullptr) {
                chosen = RequestedFileAction::Skip;
            } else if (isInSmallFilesContainer(file)) {
                if (!m_filesAllocator.fileAppearsComplete(productId, *physical)) {
                    chosen = RequestedFileAction::UnpackFromSfc;
                } else if (patch != nullptr) {
                    chosen = selectActionForDiffPatch(
                        productId, m_diffPatchTargets, m_filesAllocator, *patch, RequestedFileAction::ApplySfcDiffPatch,
                        RequestedFileAction::SfcDiffPatchApplied, RequestedFileAction::UnpackedFromSfc);
                } else {
                    Logger::ChannelInfo(fileDownloaderChannel, "Skipped requesting file '{}' - unpacked from SFC",
                                        path);
                    chosen = RequestedFileAction::UnpackedFromSfc;
                }
            } else if (m_filesAllocator.fileAppearsComplete(productId, *physical)) {
                if (patch != nullptr) {
                    chosen = selectActionForDiffPatch(
                        productId, m_diffPatchTargets, m_filesAllocator, *patch, RequestedFileAction::ApplyDiffPatch,
                        RequestedFileAction::DiffPatchApplied, RequestedFileAction::Complete);
                } else {
                    Logger::ChannelInfo(fileDownloaderChannel, "Skipped requesting file '{}' - seems complete", path);
                    chosen = RequestedFileAction::Complete;
                }
            } else {
                chosen = physical->chunks().empty() ? RequestedFileAction::CreateEmpty : RequestedFileAction::Download;
            }
        }
        const RequestedFileAction action = *chosen;
        // A path listed twice keeps the action of its first entry and is acted on once.
        const bool first = actions.emplace(path, action).second;
        if (first && action == RequestedFileAction::UnpackFromSfc) {
            m_smallFilesContainerSupporter.addToSmallFilesContainer(file);
        }
        if (physical != nullptr) {
            m_progress.addFile(*physical, action);
            if (first && action != RequestedFileAction::Skip) {
                m_targets.emplace_back(productId, physical);
            }
        }
    }
    emit downloadSizesCalculationEvent(m_progress.totalUncompressedSize(), m_progress.totalDownloadSize(),
                                       m_progress.totalDiffPatchSize());
    sendDownloadProgress();
    return actions;
}

void FileDownloader::sendRequestsForFile(std::uint8_t generation, const ProductId& productId, const PhysicalFile& file,
                                         const std::shared_ptr<const DownloadContext>& downloadContext,
                                         CdnMetrics& metrics)
{
    MultiCdnEventCollector& events = MultiCdnEventCollector::instance();
    const auto fileContext =
        events.fileDownloadPlanned(downloadContext, file.installPathFileName(), file.compressedFileSize(),
                                   static_cast<std::uint32_t>(file.chunks().size()));
    std::vector<DownloadStatePersistence::FileChunkState> states;
    try {
        states = m_downloadStatePersistence->read(productId, file);
    } catch (const DownloadStateConsistencyError&) {
        Logger::Warning("DownloadStateConsistencyError occurred for file {}; dropping persistent data",
                        file.installPathFileName());
        m_downloadStatePersistence->removeFile(productId, file);
        states.clear();
    }
    for (std::uint32_t chunkIndex = 0; chunkIndex < file.chunks().size(); ++chunkIndex) {
        processPauseSignal();
        if (m_abort) {
            return;
        }
        const FileChunk& chunk = file.chunks()[chunkIndex];
        const std::uint32_t count = m_subChunkCalculator.numberOfSubChunksInChunk(chunk);
        const auto chunkContext = events.chunkDownloadPlanned(fileContext, chunk.compressedSize(), chunkIndex, count);
        if (isWholeChunkPresent(states, chunkIndex)) {
            events.chunkDownloadSkipped(*chunkContext);
            Logger::ChannelInfo(fileDownloaderChannel, "Skipped requesting chunk at offset {} for file {}",
                                chunk.offsetInInstallLocation(), file.installPathFileName());
            m_progress.successfulDownload(chunk.compressedSize());
            addChunkToFinishedDownloads(productId, file, chunk, chunkContext);
            continue;
        }
        for (std::uint32_t index = 0; index < count; ++index) {
            const std::uint64_t size = m_subChunkCalculator.subChunkSize(chunk, index);
            const SubChunkDownloadContext subContext = events.subChunkDownloadStarted(chunkContext, size, index);
            const PhysicalDownloadId id = physicalDownloadIdFromContext(subContext);
            trackerCall("planning download", [&](DownloadTrackerInterface& tracker) {
                tracker.downloadPlanned(id, static_cast<std::uint32_t>(size));
            });
            if (isSubChunkPresent(states, count, chunkIndex, index)) {
                events.subChunkDownloadSkipped(subContext);
                trackerCall("download finished for sub-chunk",
                            [&](DownloadTrackerInterface& tracker) { tracker.downloadFinished(id, 0, metrics); });
                Logger::ChannelInfo(fileDownloaderChannel, "Skipped requesting sub-chunk {} for file {}", index,
                                    file.installPathFileName());
                addSubChunkToChunksAwaitingCompletion(SubChunk(generation, productId, file, chunk, index, subContext));
                continue;
            }
            sendRequestForSubChunk(generation, productId, file, chunk, index, subContext, metrics,
                                   PermanentDownloadFailureType::None, std::string());
        }
    }
}

std::uint64_t FileDownloader::nextDownloadInProgressId() const
{
    return m_downloadsInProgress.empty() ? 0 : m_downloadsInProgress.rbegin()->first + 1;
}

std::uint64_t FileDownloader::buildValueFor(const PhysicalFile& file) const
{
    return dynamic_cast<const content_system_base::DependencyFile*>(&file) != nullptr ? m_dependenciesManifestVersion
                                                                                      : m_buildId;
}

PhysicalDownloadId FileDownloader::physicalDownloadIdFromContext(const SubChunkDownloadContext& context) const
{
    return PhysicalDownloadId{m_downloaderId, context.chunk->file()->path, context.chunk->chunkId(),
                              context.subChunkId};
}

std::function<void(const std::string&)>
FileDownloader::triggerCdnAssignedEventFromFileDownloaderThreadCallback(const PhysicalDownloadId& id,
                                                                        CdnMetrics& metrics)
{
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
    const std::uint64_t start =
        chunk.offsetInDownloadLocation() + std::uint64_t(subChunkIndex) * m_subChunkCalculator.maxSubChunkSize();
    const std::uint64_t length = m_subChunkCalculator.subChunkSize(chunk, subChunkIndex);
    return downloader::createEmptyFetchFilePartRequest(
        m_secureUrlProvider, productId, generation, file, chunk, buildValueFor(file), failureType, start, length,
        context,
        triggerCdnAssignedEventFromFileDownloaderThreadCallback(physicalDownloadIdFromContext(context), metrics),
        metrics);
}

void FileDownloader::sendRequestForSubChunk(std::uint8_t generation, const ProductId& productId,
                                            const PhysicalFile& file, const FileChunk& chunk,
                                            std::uint32_t subChunkIndex, const SubChunkDownloadContext& context,
                                            CdnMetrics& metrics, PermanentDownloadFailureType failureType,
                                            const std::string& failureText)
{
    if (m_abort) {
        return;
    }
    const std::uint64_t requestId = nextDownloadInProgressId();
    m_downloadsInProgress[requestId] =
        std::make_unique<SubChunk>(generation, productId, file, chunk, subChunkIndex, context);
    const PhysicalDownloadId id = physicalDownloadIdFromContext(context);
    http::HttpRequest request =
        subChunkRequest(generation, productId, file, chunk, subChunkIndex, context, metrics, failureType);
    m_requestStates[id] = request.currentStateWeak();
    Logger::ChannelInfo(fileDownloaderChannel,
                        "Queuing request for sub-chunk {} for file {} (size {}), compressed hash: '{}', range: '{}'; "
                        "downloadID {}",
                        subChunkIndex, file.installPathFileName(), file.fileSize(), chunk.compressedHash(),
                        downloader::requestRange(request), requestId);
    m_requestFlowControl->enqueue(
        RequestFlowControl::RequestData{std::move(request), requestId, productId, id, failureType, failureText});
}

// Pausing and aborting.

void FileDownloader::processPauseSignal()
{
    if (!m_pause) {
        return;
    }
    pauseOutstandingRequests();
    fundamentals::waitWhenPaused(m_pause, m_abort);
    for (const http::HttpRequest& request : m_requestFlowControl->outstandingRequests()) {
        request.currentState()->unpause();
    }
}

void FileDownloader::pauseOutstandingRequests() const
{
    fileDownloaderChangeAllStates(m_requestFlowControl->outstandingRequests(), "Pausing",
                                  [](http::HttpRequest::ProcessingState& state,
                                     const http::HttpRequest::ProcessingState::Lock& lock) { state.pause(lock); });
}

void FileDownloader::abortOutstandingRequests()
{
    fileDownloaderChangeAllStates(m_requestFlowControl->outstandingRequests(), "Aborting",
                                  [](http::HttpRequest::ProcessingState& state,
                                     const http::HttpRequest::ProcessingState::Lock& lock) { state.abort(lock); });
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
    {
        const fundamentals::ScopeTimer callbacks("FileDownloader::processResponses processing download callback");
        // While a request can be sent, the step does not wait for an answer: the window fills at
        // the pace of the loop instead of one request per round trip. With nothing outstanding no
        // answer can come, and the step only paces the polling of the executors.
        std::chrono::milliseconds wait = fileDownloaderCallbackWait;
        if (m_requestFlowControl->canPromote(m_abort, m_pause)) {
            wait = std::chrono::milliseconds(0);
        } else if (m_requestFlowControl->outstandingRequests().empty()) {
            wait = fileDownloaderExecutorPoll;
        }
        if (const auto callback = dequeueDownloadCallback(*m_requestFlowControl->callbackQueue(), wait)) {
            processAuxiliaryQueue();
            callback->run(*this);
            m_requestFlowControl->removeAnswered(callback->request());
        }
    }
    checkChunksAwaitingCompletion(metrics);
    {
        const fundamentals::ScopeTimer adding("FileDownloader::processResponses adding outstanding requests");
        m_requestFlowControl->promote(
            m_abort, m_pause,
            [&metrics](const RequestFlowControl::RequestData& data, const RequestFlowControl::StopFlag& stopFlag,
                       const RequestFlowControl::CallbackQueue& callbacks) {
                return std::make_shared<FileDownloaderListener>(data.productId, data.physicalDownloadId.filePath,
                                                                data.downloadInProgressId, data.failureType,
                                                                data.lastUrl, stopFlag, callbacks, metrics);
            });
    }
    checkFinishedFiles(metrics);
    sendDownloadProgress();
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
            problem_reports::ProblemReporter::Instance().receivedResponseErrorForMultiCdn(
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
    const std::size_t bodySize = static_cast<std::size_t>(response.content.size());
    if (Logger::IsChannelEnabled(fileDownloaderChannel)) {
        Logger::ChannelInfo(fileDownloaderChannel,
                            "Downloaded sub-chunk {} (size {}) for file {} (size {}); downloadID {}",
                            subChunk->subChunkIndex, bodySize, subChunk->file.installPathFileName(),
                            subChunk->file.fileSize(), requestId);
    }
    const std::uint64_t expected = m_subChunkCalculator.subChunkSize(subChunk->chunk, subChunk->subChunkIndex);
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
        m_subChunksInMemory[*subChunk] =
            std::make_unique<std::string>(response.content.constData(), static_cast<std::size_t>(bodySize));
    } else {
        writeSubChunkToDisk(*subChunk, response);
    }
    trackerCall("download finished for physical file", [&](DownloadTrackerInterface& tracker) {
        tracker.downloadFinished(id, subChunk->context.sizeInBytes, metrics);
    });
    events.subChunkDownloadFinished(subChunk->context);
    addSubChunkToChunksAwaitingCompletion(*subChunk);
}

void FileDownloader::writeSubChunkToDisk(const SubChunk& subChunk, const http::HttpResponse& response)
{
    const std::string path = pathForDownloadingFile(m_destinationPath, subChunk.productId, subChunk.file);
    const std::uint64_t offset =
        m_subChunkCalculator.subChunkOffsetInInstallLocation(subChunk.chunk, subChunk.subChunkIndex);
    if (!fileDownloaderWritePart(
            path, std::string_view(response.content.constData(), static_cast<std::size_t>(response.content.size())),
            offset)) {
        throw DiskAccessError("Writing to file " + path + " failed.", deviceNameForError(path));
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
        handleTimeoutOrError(subChunk, request, metrics);
        return;
    case ErrorType::NotAuthorizedError:
        failed("authorisation error", CdnFailure::ErrorResponse, http::HttpStatusCode::Forbidden, bytes);
        events.downloadFailed(download, "Not authorized error");
        subChunk->context.chunk->clearTokens();
        throw content_system_base::ConnectionProblemError(
            fmt::format("Unauthorised failure after trying to get the URL for the file '{}'.", filePath));
    case ErrorType::ServerProblemError:
        failed("server problem", CdnFailure::FailedToConnect, fundamentals::nullOpt, bytes);
        events.downloadFailed(download, "Server problem error");
        subChunk->context.chunk->clearTokens();
        throw ServerProblemError(fmt::format("Server problem after trying to get the URL for the file '{}'.", filePath),
                                 fileDownloaderStatus(response));
    case ErrorType::ConnectionProblemError:
        failed("connection problem", CdnFailure::FailedToConnect, fundamentals::nullOpt, bytes);
        events.downloadFailed(download, "Connection problem error");
        throw content_system_base::ConnectionProblemError(
            fmt::format("Connection failure after trying to get the URL for the file '{}'.", filePath));
    case ErrorType::RetriesCountReached: {
        const bool decompression = failureType == PermanentDownloadFailureType::DecompressionError;
        if (decompression) {
            problem_reports::ProblemReporter::Instance().permanentDecompressionError(productId.str(), filePath,
                                                                                     lastUrl);
            failed("permanent decompression error", CdnFailure::FailedToUncompress, fundamentals::nullOpt, bytes);
            events.downloadFailed(download, "Permanent decompression error.");
        } else {
            problem_reports::ProblemReporter::Instance().permanentDownloadFailure(
                productId.str(), filePath, lastUrl,
                fundamentals::enum_traits::EnumTraits<PermanentDownloadFailureType>::toValueName(failureType));
            failed("permanent download error", CdnFailure::InvalidResponse, fundamentals::nullOpt, bytes);
            events.downloadFailed(download, "Permanent download error.");
        }
        throw content_system_base::ConnectionProblemError(
            fmt::format("Retry count reached due to {} error, after trying to get the URL for the file '{}'.",
                        decompression ? "decompression" : "download", filePath));
    }
    case ErrorType::BrokenDueToPauseOrAbort:
        failed("pause or abort error", CdnFailure::Aborted, fundamentals::nullOpt, 0);
        retrySendingRequestForSubChunk(*subChunk, fileDownloaderUrl(request), PermanentDownloadFailureType::Timeout,
                                       metrics);
        return;
    }
    throw std::logic_error(fmt::format("Unknown response error {}", static_cast<int>(error)));
}

void FileDownloader::handleTimeoutOrError(const std::unique_ptr<SubChunk>& subChunk, const http::HttpRequest& request,
                                          CdnMetrics& metrics)
{
    MultiCdnEventCollector::instance().subChunkDownloadFailed(subChunk->context, 0, "timeout");
    const std::string range = downloader::requestRange(request);
    Logger::Warning("Timeout occurred. Trying again. URL: {:uo} Target file path: {}, hash '{}', range: '{}'", request,
                    subChunk->file.installPathFileName(), subChunk->chunk.compressedHash(), range);
    try {
        m_secureUrlProvider->receivedError(subChunk->productId, subChunk->file, subChunk->chunk, subChunk->generation,
                                           range, subChunk->context);
        retrySendingRequestForSubChunk(*subChunk, fileDownloaderUrl(request), PermanentDownloadFailureType::Timeout,
                                       metrics);
    } catch (const content_system_base::ConnectionProblemError&) {
        Logger::Error("Limit exceeded for resending HTTP requests while trying to resend request after timeout");
        throw;
    }
}

void FileDownloader::retrySendingRequestForSubChunk(const SubChunk& subChunk, const std::string& url,
                                                    PermanentDownloadFailureType failureType, CdnMetrics& metrics)
{
    m_requestFlowControl->onRetry();
    const PhysicalDownloadId id = physicalDownloadIdFromContext(subChunk.context);
    trackerCall("download retried", [&](DownloadTrackerInterface& tracker) { tracker.downloadRetried(id); });
    MultiCdnEventCollector::instance().subChunkRetried(subChunk.context);
    sendRequestForSubChunk(subChunk.generation, subChunk.productId, subChunk.file, subChunk.chunk,
                           subChunk.subChunkIndex, subChunk.context, metrics, failureType, url);
}

// Chunks.

void FileDownloader::addSubChunkToChunksAwaitingCompletion(const SubChunk& subChunk)
{
    m_progress.successfulDownload(subChunk.context.sizeInBytes);
    if (!m_chunksAwaitingCompletion.insert(subChunk).second) {
        throw std::logic_error("Duplicate SubChunk");
    }
}

void FileDownloader::checkChunksAwaitingCompletion(CdnMetrics& metrics)
{
    const fundamentals::ScopeTimer timer("FileDownloader::checkChunksAwaitingCompletion");
    std::vector<SubChunks> complete;
    auto group = m_chunksAwaitingCompletion.begin();
    while (group != m_chunksAwaitingCompletion.end()) {
        const SubChunk& first = *group;
        auto end = group;
        std::uint32_t count = 0;
        while (end != m_chunksAwaitingCompletion.end() && end->productId == first.productId &&
               end->file.installPathFileName() == first.file.installPathFileName() &&
               end->chunk.offsetInInstallLocation() == first.chunk.offsetInInstallLocation()) {
            ++count;
            ++end;
        }
        if (count == m_subChunkCalculator.numberOfSubChunksInChunk(first.chunk)) {
            SubChunks subChunks;
            while (group != end) {
                const auto next = std::next(group);
                auto node = m_chunksAwaitingCompletion.extract(group);
                subChunks.push_back(std::make_unique<SubChunk>(std::move(node.value())));
                group = next;
            }
            complete.push_back(std::move(subChunks));
        }
        group = end;
    }
    for (SubChunks& subChunks : complete) {
        gotAllSubChunksForChunk(std::move(subChunks), metrics);
    }
}

void FileDownloader::gotAllSubChunksForChunk(SubChunks subChunks, CdnMetrics& metrics)
{
    const SubChunk& first = *subChunks.front();
    const std::string path = pathForDownloadingFile(m_destinationPath, first.productId, first.file);
    const FileAndChunk verified{first.file, first.chunk, first.productId, first.context.chunk};
    const std::uint8_t generation = first.generation;
    const std::string name =
        "Verify file download of chunk " + first.chunk.hash() + " file '" + first.file.installPathFileName() + "'";
    Logger::ChannelInfo(fileDownloaderChannel, "Hashing started for file {} chunk offset {} length {}",
                        first.file.installPathFileName(), first.chunk.offsetInInstallLocation(),
                        first.chunk.compressedSize());
    if (generation == 1) {
        m_downloadVerifier.runProducer(
            name,
            [path, offset = first.chunk.offsetInInstallLocation(), size = first.chunk.size(), hash = first.chunk.hash(),
             abort = &m_abort](const fundamentals::AbortSignal&) {
                return hashing::verifyFilePart(file_system::Path(path), offset, size, hash, *abort);
            },
            [this, generation, verified, &metrics](bool&& result) {
                guardedConsumer([&] { hashVerificationComplete(generation, verified, result, metrics); });
            },
            [this, generation, verified, &metrics](const std::exception& error) {
                rethrowRunEndingError(error);
                hashingError(generation, verified, error, metrics);
            });
        return;
    }
    // The compressed bytes are checked, inflated into place and hashed on a verifier worker: done
    // here, on the one thread that also answers every response, inflating would bound the whole
    // download to the speed of one core.
    clearChunkIfAppropriate(first.productId, first.file, first.chunk);
    std::string compressed = collectCompressedChunk(first.productId, subChunks);
    const auto pieces = std::make_shared<SubChunks>(std::move(subChunks));
    m_downloadVerifier.runProducer(
        name,
        [path, chunk = first.chunk, compressed = std::move(compressed)](const fundamentals::AbortSignal&) {
            return inflateChunkIntoPlace(path, chunk, compressed);
        },
        [this, generation, verified, pieces, &metrics](ChunkInflation&& result) {
            guardedConsumer([&] {
                if (result == ChunkInflation::CompressedHashMismatch) {
                    handleCompressedHashMismatch(*pieces, metrics);
                    return;
                }
                hashVerificationComplete(generation, verified, result == ChunkInflation::Verified, metrics);
            });
        },
        [this, generation, verified, pieces, path, &metrics](const std::exception& error) {
            rethrowRunEndingError(error);
            if (dynamic_cast<const compression::FailedDecompressionError*>(&error) != nullptr) {
                const SubChunk& chunkStart = *pieces->front();
                const ChunkDownloadContext& chunkContext = *chunkStart.context.chunk;
                MultiCdnEventCollector::instance().chunkDownloadFailed(chunkContext, chunkContext.sizeInBytes(),
                                                                       std::string("Error while decompressing: ") +
                                                                           error.what());
                Logger::Error("Failed to decompress chunk {} of file '{}'. Retrying by re-downloading all sub-chunks. "
                              "Reason: {}",
                              chunkStart.chunk.compressedHash(), path, error.what());
                handleDecompressionError(*pieces, metrics);
                return;
            }
            hashingError(generation, verified, error, metrics);
        });
}

void FileDownloader::rethrowRunEndingError(const std::exception& error)
{
    // The hash mismatch limit and a disk that cannot take the bytes end the run as they are; they
    // are no failed verification of one chunk.
    if (const auto* limit = dynamic_cast<const content_system_base::UnrecoverableHashMismatch*>(&error)) {
        throw content_system_base::UnrecoverableHashMismatch(*limit);
    }
    if (const auto* disk = dynamic_cast<const DiskAccessError*>(&error)) {
        throw DiskAccessError(*disk);
    }
}

std::string FileDownloader::collectCompressedChunk(const ProductId& productId, const SubChunks& subChunks)
{
    if (subChunks.empty()) {
        throw std::out_of_range("No sub-chunks to decompress");
    }
    const SubChunk& first = *subChunks.front();
    const FileChunk& chunk = first.chunk;
    const std::string path = pathForDownloadingFile(m_destinationPath, productId, first.file);
    Logger::ChannelInfo(fileDownloaderChannel,
                        "Downloaded v2 chunk {} at offset {} for file {} (which has {} chunks and {} bytes), target "
                        "chunk size {}, compressed size {}. Decompressing and writing to disk",
                        chunk.compressedHash(), chunk.offsetInInstallLocation(), path, first.file.chunks().size(),
                        first.file.fileSize(), chunk.size(), chunk.compressedSize());
    std::string compressed;
    for (const auto& subChunk : subChunks) {
        const auto inMemory = m_subChunksInMemory.find(*subChunk);
        if (inMemory != m_subChunksInMemory.end()) {
            if (compressed.empty() && subChunks.size() == 1) {
                compressed = std::move(*inMemory->second);
            } else {
                compressed += *inMemory->second;
            }
            m_subChunksInMemory.erase(inMemory);
            continue;
        }
        const auto bytes = fileDownloaderReadPart(
            path, m_subChunkCalculator.subChunkOffsetInInstallLocation(chunk, subChunk->subChunkIndex),
            m_subChunkCalculator.subChunkSize(chunk, subChunk->subChunkIndex));
        if (!bytes) {
            Logger::Error("Reading back from file '{}' failed.", path);
            throw DiskAccessError("Failed reading back part of chunk", deviceNameForError(path));
        }
        compressed += *bytes;
    }
    return compressed;
}

FileDownloader::ChunkInflation FileDownloader::inflateChunkIntoPlace(const std::string& path, const FileChunk& chunk,
                                                                     const std::string& compressed)
{
    const std::string digest = hashing::md5StringHasher(compressed);
    if (digest != chunk.compressedHash()) {
        Logger::Warning("Downloaded chunk's compressed hash ({}) doesn't match the one in manifest ({})!", digest,
                        chunk.compressedHash());
        return ChunkInflation::CompressedHashMismatch;
    }
    const std::string inflated = compression::decompress(compressed, static_cast<std::size_t>(chunk.size()));
    if (inflated.size() != chunk.size()) {
        throw compression::FailedDecompressionError(
            fmt::format("Decompression size does not match expected size for file {}; expected: {}; actual: {}", path,
                        chunk.size(), inflated.size()));
    }
    if (!fileDownloaderWritePart(path, inflated, chunk.offsetInInstallLocation())) {
        Logger::Error("Writing to file '{}' failed.", path);
        throw DiskAccessError("Writing to file " + path + " failed.", deviceNameForError(path));
    }
    // The bytes just written are what the file holds there: hashing them needs no read back.
    return hashing::md5StringHasher(inflated) == chunk.hash() ? ChunkInflation::Verified : ChunkInflation::Unverified;
}

void FileDownloader::requestChunkAgainFromAnotherCdn(const SubChunks& subChunks, CdnFailure failure,
                                                     const std::string& trackerLabel, CdnMetrics& metrics)
{
    MultiCdnEventCollector& events = MultiCdnEventCollector::instance();
    events.chunkRetried(*subChunks.front()->context.chunk);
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
        const http::HttpRequest rangeOnly = subChunkRequest(subChunk->generation, subChunk->productId, subChunk->file,
                                                            subChunk->chunk, subChunk->subChunkIndex, context, metrics,
                                                            PermanentDownloadFailureType::DecompressionError);
        m_secureUrlProvider->receivedError(subChunk->productId, subChunk->file, subChunk->chunk, subChunk->generation,
                                           downloader::requestRange(rangeOnly), context);
        retrySendingRequestForSubChunk(SubChunk(subChunk->generation, subChunk->productId, subChunk->file,
                                                subChunk->chunk, subChunk->subChunkIndex, context),
                                       std::string(), PermanentDownloadFailureType::DecompressionError, metrics);
    }
}

void FileDownloader::handleDecompressionError(const SubChunks& subChunks, CdnMetrics& metrics)
{
    requestChunkAgainFromAnotherCdn(subChunks, CdnFailure::FailedToUncompress, "error while decompressing", metrics);
}

void FileDownloader::handleCompressedHashMismatch(const SubChunks& subChunks, CdnMetrics& metrics)
{
    // Corrupt bytes from one CDN are a failed verification, not the end of the install: the chunk
    // is fetched again, from another CDN where the pool has one.
    const SubChunk& first = *subChunks.front();
    MultiCdnEventCollector::instance().chunkDownloadFailed(*first.context.chunk, first.context.chunk->sizeInBytes(),
                                                           "Compressed hash mismatch");
    countHashMismatch();
    m_progress.failedDownload(first.chunk.compressedSize());
    requestChunkAgainFromAnotherCdn(subChunks, CdnFailure::CrcMismatch, "download failed chunk verification for a file",
                                    metrics);
}

void FileDownloader::countHashMismatch()
{
    ++m_hashMismatchCount;
    if (m_hashMismatchCount >= hashMismatchLimit) {
        throw content_system_base::UnrecoverableHashMismatch("Hash mismatch count exceeded.");
    }
}

void FileDownloader::hashVerificationComplete(const std::uint8_t& generation, const FileAndChunk& chunk, bool verified,
                                              CdnMetrics& metrics)
{
    const std::uint32_t count = m_subChunkCalculator.numberOfSubChunksInChunk(chunk.chunk);
    if (verified && generation != 1 && !isSinglePieceFile(chunk.file)) {
        // The flush that must come before the mark waits for the disk: it runs on a worker of the
        // file mover, which is idle while chunks arrive, so that neither this thread nor the
        // verifiers wait for it. The chunk counts as verified once it is flushed and marked.
        const std::string path = pathForDownloadingFile(m_destinationPath, chunk.productId, chunk.file);
        m_fileMover.runProducer(
            "Flush chunk at offset " + std::to_string(chunk.chunk.offsetInInstallLocation()) + " of file '" +
                chunk.file.installPathFileName() + "'",
            [path](const fundamentals::AbortSignal&) { return fileDownloaderFlush(path); },
            [this, chunk, path](bool&& flushed) {
                if (!flushed) {
                    throw DiskAccessError("Failed flushing '" + path + "' before marking a chunk complete",
                                          deviceNameForError(path));
                }
                markChunkVerified(chunk, true);
            },
            [](const std::exception& error) {
                rethrowRunEndingError(error);
                throw error_handling::TracedError(std::string("Flushing a verified chunk failed: ") + error.what());
            });
        return;
    }
    if (verified) {
        markChunkVerified(chunk, false);
        return;
    }
    Logger::Warning("Chunk at offset {} for file {} failed verification", chunk.chunk.offsetInInstallLocation(),
                    chunk.file.installPathFileName());
    clearChunkIfAppropriate(chunk.productId, chunk.file, chunk.chunk);
    countHashMismatch();
    m_progress.failedDownload(chunk.chunk.compressedSize());
    for (std::uint32_t index = 0; index < count; ++index) {
        const SubChunkDownloadContext context{chunk.context, m_subChunkCalculator.subChunkSize(chunk.chunk, index),
                                              index};
        const PhysicalDownloadId id = physicalDownloadIdFromContext(context);
        trackerCall("download failed chunk verification for a file", [&](DownloadTrackerInterface& tracker) {
            tracker.downloadFailed(id, 0, metrics, CdnFailure::CrcMismatch, fundamentals::nullOpt);
            tracker.downloadRetried(id);
        });
        sendRequestForSubChunk(generation, chunk.productId, chunk.file, chunk.chunk, index, context, metrics,
                               PermanentDownloadFailureType::None, std::string());
    }
}

void FileDownloader::markChunkVerified(const FileAndChunk& chunk, bool flushed)
{
    MultiCdnEventCollector::instance().chunkDownloadFinished(*chunk.context);
    Logger::ChannelInfo(fileDownloaderChannel, "Chunk at offset {} for file {} verified",
                        chunk.chunk.offsetInInstallLocation(), chunk.file.installPathFileName());
    addChunkToFinishedDownloads(chunk.productId, chunk.file, chunk.chunk, chunk.context);
    persistChunkIfAppropriate(chunk.productId, chunk.file, chunk.chunk, flushed);
    const std::uint32_t count = m_subChunkCalculator.numberOfSubChunksInChunk(chunk.chunk);
    for (std::uint32_t index = 0; index < count; ++index) {
        const PhysicalDownloadId id{m_downloaderId, chunk.context->file()->path, chunk.context->chunkId(), index};
        trackerCall("download verified", [&](DownloadTrackerInterface& tracker) { tracker.downloadVerified(id); });
    }
}

void FileDownloader::hashingError(const std::uint8_t& generation, const FileAndChunk& chunk,
                                  const std::exception& error, CdnMetrics& metrics)
{
    Logger::Warning("Chunk verification encountered exception {}", error.what());
    hashVerificationComplete(generation, chunk, false, metrics);
}

void FileDownloader::addChunkToFinishedDownloads(const ProductId& productId, const PhysicalFile& file,
                                                 const FileChunk& chunk,
                                                 const std::shared_ptr<ChunkDownloadContext>& context)
{
    m_progress.successfulHashing(chunk.compressedSize());
    if (!m_finishedDownloads.insert(FileAndChunk{file, chunk, productId, context}).second) {
        throw std::logic_error("Duplicate FileAndChunk: " + chunk.toDebugString());
    }
}

bool FileDownloader::isSinglePieceFile(const PhysicalFile& file) const
{
    return file.chunks().size() == 1 && m_subChunkCalculator.numberOfSubChunksInChunk(file.chunks().front()) == 1;
}

void FileDownloader::persistChunkIfAppropriate(const ProductId& productId, const PhysicalFile& file,
                                               const FileChunk& chunk, bool flushed)
{
    if (isSinglePieceFile(file)) {
        return;
    }
    if (flushed) {
        m_downloadStatePersistence->persistFlushedChunk(productId, file, chunk);
    } else {
        m_downloadStatePersistence->persistChunk(productId, file, chunk);
    }
}

void FileDownloader::persistSubChunkIfAppropriate(const ProductId& productId, const PhysicalFile& file,
                                                  const FileChunk& chunk, std::uint32_t subChunkIndex)
{
    if (!isSinglePieceFile(file)) {
        m_downloadStatePersistence->persistSubChunk(productId, file, chunk, subChunkIndex);
    }
}

void FileDownloader::clearChunkIfAppropriate(const ProductId& productId, const PhysicalFile& file,
                                             const FileChunk& chunk)
{
    if (!isSinglePieceFile(file)) {
        m_downloadStatePersistence->clearChunk(productId, file, chunk);
    }
}

// Files.

void FileDownloader::checkFinishedFiles(CdnMetrics& metrics)
{
    const fundamentals::ScopeTimer timer("FileDownloader::checkFinishedFiles");
    auto group = m_finishedDownloads.begin();
    while (group != m_finishedDownloads.end()) {
        const FileAndChunk& first = *group;
        auto end = group;
        std::size_t count = 0;
        while (end != m_finishedDownloads.end() && end->productId == first.productId &&
               end->file.installPathFileName() == first.file.installPathFileName()) {
            ++count;
            ++end;
        }
        if (count != first.file.chunks().size()) {
            group = end;
            continue;
        }
        const PhysicalFile& file = first.file;
        const ProductId productId = first.productId;
        const std::shared_ptr<const FileDownloadContext> fileContext = first.context->file();
        renameCompleteFile(m_destinationPath, productId, file.installPathFileName(), fileDownloaderIsSupportFile(file),
                           [this, productId, &file, &metrics](void*) { onFileRenamed(productId, file, metrics); });
        MultiCdnEventCollector::instance().fileDownloadFinished(*fileContext);
        m_downloadStatePersistence->removeFile(productId, file);
        group = m_finishedDownloads.erase(group, end);
    }
}

void FileDownloader::onFileRenamed(const ProductId& productId, const PhysicalFile& file, CdnMetrics& metrics)
{
    if (const auto* container = dynamic_cast<const content_system_base::SmallFilesContainer*>(&file)) {
        unpackSfcAndApplyDiffPatches(productId, *container, metrics);
    } else if (const auto* patch = dynamic_cast<const content_system_base::DiffPatchFile*>(&file)) {
        applyDiffPatch(productId, *patch, metrics);
    }
}

// Small-files containers and diff patches.

void FileDownloader::unpackSfcAndApplyDiffPatches(const ProductId& productId,
                                                  const content_system_base::SmallFilesContainer& container,
                                                  CdnMetrics& metrics)
{
    m_sfcUnpacker.runProducer(
        "Unpack SFC (with hash: " + container.md5() + ") and apply diff patches for product ID " + productId.str(),
        [this, productId, &container](const fundamentals::AbortSignal&) {
            return m_smallFilesContainerSupporter.unpack(productId, container, m_destinationPath);
        },
        [this, productId, &metrics](std::vector<const PhysicalFile*>&& unpacked) {
            guardedConsumer([&] {
                // Every patch the container held is applied, wherever it stands among the members.
                for (const PhysicalFile* file : unpacked) {
                    if (file == nullptr) {
                        break;
                    }
                    if (const auto* patch = dynamic_cast<const content_system_base::DiffPatchFile*>(file)) {
                        applyDiffPatch(productId, *patch, metrics);
                    }
                }
            });
        },
        [this, productId, md5 = container.md5()](const std::exception& error) {
            throw DiskAccessError(fmt::format("Error while unpacking SFC '{}' for product '{}'.", md5, productId.str()),
                                  deviceNameForError(m_destinationPath), error);
        });
}

void FileDownloader::applyDiffPatch(const ProductId& productId, const content_system_base::DiffPatchFile& patch,
                                    CdnMetrics& metrics)
{
    const std::string source =
        fundamentals::path_algorithms::appendUntrustedPath(m_installedProductPath, patch.sourceFilePath());
    const std::string patchPath = pathForDownloadedFile(m_destinationPath, productId, patch);
    const std::string target = pathForDownloadingFile(m_destinationPath, productId, patch.targetFilePath(), false);
    const auto registered = m_diffPatchTargets.find(patch.targetFilePath());
    if (registered == m_diffPatchTargets.end()) {
        Logger::Error("Diff patch '{}' has no registered target '{}'; nothing is applied.", patch.md5(),
                      patch.targetFilePath());
        return;
    }
    m_downloadStatePersistence->removeFile(registered->second.productId, registered->second.file.get());
    const std::uint64_t patchSize = patch.compressedFileSize();
    const auto remaining = std::make_shared<std::atomic<std::uint64_t>>(patchSize);
    m_diffPatcherExecutor.runProducer(
        "Apply diff patch for product ID " + productId.str(),
        [this, productId, source, patchPath, target, md5 = patch.md5(), algorithm = patch.algorithm(), patchSize,
         remaining](const fundamentals::AbortSignal&) {
            Logger::Info("Applying diff patch '{}' to '{}' for product '{}'.", md5, target, productId.str());
            if (m_diffPatcher == nullptr) {
                Logger::Error("Attempting to apply diff patch for product '{}' but diff patcher is null!",
                              productId.str());
                return false;
            }
            return m_diffPatcher->apply(
                algorithm, source, patchPath, target, [this, patchSize, remaining](long double done) {
                    const long double clamped = std::clamp<long double>(done, 0, 1);
                    const auto left = static_cast<std::uint64_t>((1 - clamped) * static_cast<long double>(patchSize));
                    const std::uint64_t before = remaining->exchange(left);
                    if (before > left) {
                        m_progress.successfulPatching(before - left);
                    }
                });
        },
        [this, productId, &patch, target, remaining, &metrics](bool&& applied) {
            guardedConsumer([&] {
                if (applied) {
                    m_progress.successfulPatching(remaining->exchange(0));
                    Logger::Info("Successfully applied diff patch '{}' to '{}' for product '{}'.", patch.md5(), target,
                                 productId.str());
                    verifyDiffPatchTargetHash(patch, productId, metrics);
                    return;
                }
                Logger::Error("Failed to apply diff patch '{}' to '{}' for product '{}'. Downloading full file.",
                              patch.md5(), target, productId.str());
                problem_reports::ProblemReporter::Instance().diffPatchFailed(productId.str(), patch.targetFilePath(),
                                                                             patch.targetFileHash(),
                                                                             "Error in applying the diff patch.");
                onFailedDiffPatch(patch, patch.compressedFileSize() - remaining->load(), metrics);
            });
        },
        [this, productId, &patch, target, remaining, &metrics](const std::exception& error) {
            Logger::Error("Failed to apply diff patch '{}' to '{}' for product '{}': {}. Downloading full file.",
                          patch.md5(), target, productId.str(), error.what());
            problem_reports::ProblemReporter::Instance().diffPatchFailed(productId.str(), patch.targetFilePath(),
                                                                         patch.targetFileHash(),
                                                                         error_handling::shortErrorMessage(error));
            onFailedDiffPatch(patch, patch.compressedFileSize() - remaining->load(), metrics);
        });
}

void FileDownloader::verifyDiffPatchTargetHash(const content_system_base::DiffPatchFile& patch,
                                               const ProductId& productId, CdnMetrics& metrics)
{
    const std::string target = pathForDownloadingFile(m_destinationPath, productId, patch.targetFilePath(), false);
    m_patchVerifier.runProducer(
        "Verify diff patch of product ID " + productId.str(),
        [target, expected = patch.targetFileHash(), abort = &m_abort](const fundamentals::AbortSignal&) {
            const std::string actual = hashing::md5FileHasher(file_system::Path(target), *abort);
            return actual == expected ? fundamentals::Optional<std::string>()
                                      : fundamentals::Optional<std::string>(actual);
        },
        [this, productId, &patch, &metrics](fundamentals::Optional<std::string>&& mismatch) {
            guardedConsumer([&] {
                if (!mismatch) {
                    Logger::Info("Successfully verified file '{}' after diff patching.", patch.targetFilePath());
                    m_diffPatchTargets.erase(patch.targetFilePath());
                    renameCompleteFile(m_destinationPath, productId, patch.targetFilePath(), false, [](void*) {});
                    m_progress.successfulVerification(patch.compressedFileSize());
                    return;
                }
                Logger::Error(
                    "Verification of file '{}' after diff patching failed: actual hash ({}) doesn't match the "
                    "expected ({}). Downloading full file.",
                    patch.targetFilePath(), *mismatch, patch.targetFileHash());
                problem_reports::ProblemReporter::Instance().diffPatchFailed(productId.str(), patch.targetFilePath(),
                                                                             patch.targetFileHash(),
                                                                             "Expected and actual hashes don't match.");
                onFailedDiffPatch(patch, patch.compressedFileSize(), metrics);
            });
        },
        [this, productId, &patch, &metrics](const std::exception& error) {
            Logger::Error("Verification of file '{}' after diff patching failed: {}. Downloading full file.",
                          patch.targetFilePath(), error.what());
            problem_reports::ProblemReporter::Instance().diffPatchFailed(productId.str(), patch.targetFilePath(),
                                                                         patch.targetFileHash(),
                                                                         error_handling::shortErrorMessage(error));
            onFailedDiffPatch(patch, patch.compressedFileSize(), metrics);
        });
}

void FileDownloader::onFailedDiffPatch(const content_system_base::DiffPatchFile& patch, std::uint64_t patchedBytes,
                                       CdnMetrics& metrics)
{
    m_progress.failedPatching(patchedBytes, patch.compressedFileSize());
    requestTargetOfFailedDiffPatch(patch.targetFilePath(), metrics);
}

void FileDownloader::requestTargetOfFailedDiffPatch(const std::string& targetPath, CdnMetrics& metrics)
{
    const auto found = m_diffPatchTargets.find(targetPath);
    if (found == m_diffPatchTargets.end()) {
        Logger::Error("Requested target of failed diff patch ({}) but it couldn't be found!", targetPath);
        return;
    }
    const DiffPatchTarget& entry = found->second;
    const content_system_base::GameFile& target = entry.file.get();
    // Whatever the failed patch wrote is cut back to the file's size; the chunks overwrite the rest.
    const std::string downloading = pathForDownloadingFile(m_destinationPath, entry.productId, target);
    const int descriptor = ::open(downloading.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    const bool truncated = descriptor >= 0 && ::ftruncate(descriptor, static_cast<off_t>(target.fileSize())) == 0;
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (!truncated) {
        throw DiskAccessError("Writing to file " + downloading + " failed.", deviceNameForError(downloading));
    }
    m_progress.addFile(target, RequestedFileAction::Download);
    emit downloadSizesCalculationEvent(m_progress.totalUncompressedSize(), m_progress.totalDownloadSize(),
                                       m_progress.totalDiffPatchSize());
    sendDownloadProgress();
    const auto downloadContext = MultiCdnEventCollector::instance().downloadStarted(entry.productId);
    sendRequestsForFile(entry.generation, entry.productId, target, downloadContext, metrics);
}

void FileDownloader::renameCompleteFile(const std::string& destinationPath, const ProductId& productId,
                                        const std::string& installPath, bool isSupportFile, OnRenamed onRenamed)
{
    const std::string from = pathForDownloadingFile(destinationPath, productId, installPath, isSupportFile);
    const std::string to = pathForDownloadedFile(destinationPath, productId, installPath, isSupportFile);
    Logger::Info("Marking file '{}' as complete.", installPath);
    m_fileMover.runProducer(
        fmt::format("Rename complete file of product {} from '{}' to '{}'", productId.str(), from, to),
        [from, to, abort = &m_abort](const fundamentals::AbortSignal& operationAbort) -> void* {
            if (operationAbort || *abort) {
                return scheduling::OperationExecutor::NoProducerReturnValue;
            }
            fundamentals::retry<void, std::exception>("Move Downloaded File", 1, std::function<void()>([&] {
                                                          file_system::moveFileOrDirectory(file_system::Path(from),
                                                                                           file_system::Path(to));
                                                      }));
            return scheduling::OperationExecutor::NoProducerReturnValue;
        },
        [this, onRenamed = std::move(onRenamed)](void*&& value) { guardedConsumer([&] { onRenamed(value); }); },
        [from](const std::exception& error) {
            throw DiskAccessError(fmt::format("Failed renaming file '{}'", from), deviceNameForError(from), error);
        });
}

// Progress.

void FileDownloader::sendDownloadProgress()
{
    const fundamentals::ScopeTimer timer("FileDownloader::sendDownloadProgress");
    const ProgressUpdate update = m_progress.calculate();
    if (m_progressThrottle.admit()) {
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
