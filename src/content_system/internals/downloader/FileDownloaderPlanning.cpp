// Planning of a download run: the generation-1 dependencies manifest, the action chosen for
// every file and the sub-chunk requests of the files to download.
#include "content_system/internals/downloader/FileDownloader.h"

#include "content_system/ManifestRequests.h"
#include "content_system/internals/FastFileFilter.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system/internals/downloader/FileDownloaderSupport.h"
#include "content_system/internals/downloader/RequestFlowControl.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/FileChunk.h"
#include "content_system_base/ProductContentFile.h"
#include "content_system_base/ProductContentFiles.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/Waiting.h"
#include "service_library/Logger.h"
#include "json/Serializer.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>

#include <set>
#include <sstream>

namespace tolvan::content_system::internals {

namespace {

using content_system_base::DiskAccessError;
using content_system_base::FileChunk;
using content_system_base::PhysicalFile;
using downloader::PermanentDownloadFailureType;
using fundamentals::ProductId;
using service_library::Logger;

}  // namespace

// Fetches the main dependencies manifest as text, parses it as JSON and keeps its "version" value
// in m_dependenciesManifestVersion. An aborted run leaves 0 there and returns normally. Text that
// does not parse and a version that cannot be read end in two different exceptions, both carrying
// the quoted manifest.
void FileDownloader::readDependenciesManifestVersion()
{
    http::HttpRequest request = createDependenciesMainManifestRequest(1, false);
    const std::string text =
        downloadSingleRepositoryFromHttpRequest(m_requestFlowControl->sender(), m_abort, m_pause, request);
    // Tested before parsing, so that an abort during the download ends quietly with version 0
    // instead of being reported as a broken manifest.
    if (m_abort) {
        m_dependenciesManifestVersion = 0;
        return;
    }
    Poco::JSON::Object::Ptr manifest;
    // The null test also catches a parse that reports success without yielding an object; the
    // dereference below relies on it.
    if (!json::Serializer::DeserializeFromBuffer(manifest, text) || manifest.isNull()) {
        throw content_system_base::ManifestDeserializationError(
            "Failed to de-serialize the main dependencies manifest JSON. Manifest: " +
            fundamentals::string_algorithms::quoteOutsideText(text));
    }
    // A missing key gives an empty Poco value, whose conversion throws, as does a number that does
    // not fit 32 unsigned bits, such as -1. Both arrive here as std::exception and leave as one
    // ManifestParsingError with the cause attached.
    try {
        m_dependenciesManifestVersion = manifest->get("version").convert<std::uint32_t>();
    } catch (const std::exception& error) {
        std::ostringstream written;
        Poco::JSON::Stringifier::stringify(*manifest, written);
        throw content_system_base::ManifestParsingError(
            "Failed to get the \"version\" JSON key value. Manifest: " +
                fundamentals::string_algorithms::quoteOutsideText(written.str()),
            error);
    }
}

// Works in two passes: preprocessFiles first decides an action for the whole list, then this loop
// carries the actions out in list order. An abort returns between files, leaving the later ones
// undispatched.
void FileDownloader::sendRequestsForFiles(std::uint8_t generation, const ProductId& productId,
                                          const content_system_base::ProductContentFiles& files,
                                          const std::shared_ptr<const DownloadContext>& downloadContext,
                                          CdnMetrics& metrics)
{
    // The whole list is planned before the first request, because the choice for one file can
    // depend on another further down (a patch and its target) and the announced totals must cover
    // the full list.
    FileActions actions = preprocessFiles(generation, productId, files);
    for (const auto& entry : files) {
        fundamentals::waitWhenPaused(m_pause, m_abort);
        if (m_abort) {
            return;
        }
        // preprocessFiles stored an action under the path of every entry in this same list, so the
        // at() lookup below finds one.
        const content_system_base::ProductContentFile& file = *entry;
        // A path listed twice is acted on once, with the action of its first entry.
        PlannedAction& planned = actions.at(file.installPathFileName());
        if (planned.dispatched) {
            continue;
        }
        // Set before the action runs, so a second entry with the same path is passed over by the
        // test above.
        planned.dispatched = true;
        switch (planned.action) {
        case RequestedFileAction::Download:
            // The reference cast cannot throw here: preprocessFiles picks Download only after it
            // has seen that the entry is a PhysicalFile.
            sendRequestsForFile(generation, productId, dynamic_cast<const PhysicalFile&>(file), downloadContext,
                                metrics);
            break;
        case RequestedFileAction::Complete:
            // A container that is already complete gets no chunk requests, so no finished download
            // would lead to its unpacking; it is started from here instead. Other complete files
            // need nothing more.
            if (const auto* container = dynamic_cast<const content_system_base::SmallFilesContainer*>(&file)) {
                unpackSfcAndApplyDiffPatches(productId, *container, metrics);
            }
            break;
        case RequestedFileAction::CreateEmpty:
            // A file without chunks has no request whose completion could finish it, so it is
            // finished directly, with a callback that does nothing.
            renameCompleteFile(m_destinationPath, productId, file.installPathFileName(), isSupportFile(file), [] {});
            break;
        case RequestedFileAction::ApplyDiffPatch:
        case RequestedFileAction::ApplySfcDiffPatch:
            // Both actions are offered to selectActionForDiffPatch only for entries that are
            // DiffPatchFile objects, which is what this cast relies on.
            applyDiffPatch(productId, dynamic_cast<const content_system_base::DiffPatchFile&>(file), metrics);
            break;
        // The remaining actions send nothing from this loop. Files to be unpacked from a
        // container, for example, were already registered with m_smallFilesContainerSupporter
        // during planning.
        default:
            break;
        }
    }
}

// Chooses one action per path, registers diff patch targets and container members, and adds the
// files to the progress totals. m_diffPatchTargets and m_targets keep references and pointers to
// the entries rather than copies, so the file objects must stay alive as long as those members are
// used.
FileDownloader::FileActions FileDownloader::preprocessFiles(std::uint8_t generation, const ProductId& productId,
                                                            const content_system_base::ProductContentFiles& files)
{
    using content_system_base::DiffPatchFile;
    // Targets are gathered in a pass of their own because a patch may be listed before the file it
    // patches. Targets inside a small files container go to this local set; the others go to
    // m_diffPatchTargets. Without a patcher both passes treat no file as a target.
    std::set<std::string> targetsInContainers;
    if (m_diffPatcher != nullptr) {
        for (const auto& entry : files) {
            const auto* game = dynamic_cast<const content_system_base::GameFile*>(entry.get());
            // Only a game file with a diffPatchHash counts as a patch target; the rest take the
            // normal route.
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
    actions.reserve(files.size());
    m_targets.reserve(m_targets.size() + files.size());
    for (const auto& entry : files) {
        const content_system_base::ProductContentFile& file = *entry;
        const std::string& path = file.installPathFileName();
        const auto* physical = dynamic_cast<const PhysicalFile*>(&file);
        const auto* patch = dynamic_cast<const DiffPatchFile*>(&file);
        fundamentals::Optional<RequestedFileAction> chosen;
        // With a patcher, a target outside the containers is not requested, since its patch is to
        // produce it. A patch whose target sits in a container is dropped, and that target is
        // handled like other container members. Without a patcher the patches are dropped and
        // their targets are planned as ordinary files. An entry matching none of this leaves
        // `chosen` empty for the disk checks below.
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
            } else if (!m_filesAllocator.madeInNewFolder(*physical) &&
                       m_filesAllocator.fileAppearsComplete(productId, *physical)) {
                if (patch != nullptr) {
                    chosen = selectActionForDiffPatch(
                        productId, m_diffPatchTargets, m_filesAllocator, *patch, RequestedFileAction::ApplyDiffPatch,
                        RequestedFileAction::DiffPatchApplied, RequestedFileAction::Complete);
                } else {
                    Logger::ChannelInfo(fileDownloaderChannel, "Skipped requesting file '{}' - seems complete", path);
                    chosen = RequestedFileAction::Complete;
                }
                // A run that ended between the rename and the removal left the state file behind; it
                // must not speak for a file allocated anew later.
                m_downloadStatePersistence->removeFile(productId, *physical);
            } else {
                // A file with 0 chunks would pass through sendRequestsForFile without a single
                // request, so it gets an action of its own.
                chosen = physical->chunks().empty() ? RequestedFileAction::CreateEmpty : RequestedFileAction::Download;
            }
        }
        const RequestedFileAction action = *chosen;
        // A path listed twice keeps the action of its first entry and is acted on once.
        const bool first = actions.emplace(path, PlannedAction{action}).second;
        // `first` keeps a repeated path from being registered with the container supporter twice.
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
    // Emitted after the loop, when the sizes of this list are all in the counters; the first
    // progress report follows the announced totals.
    emit downloadSizesCalculationEvent(m_progress.totalUncompressedSize(), m_progress.totalDownloadSize(),
                                       m_progress.totalDiffPatchSize());
    sendDownloadProgress();
    return actions;
}

// Restores what an earlier run kept of the file, then walks its chunks in order. A chunk wholly
// present goes to the finished downloads, a present sub-chunk goes to the chunks awaiting
// completion, and the rest is requested. Each step is also reported to the event collector, whose
// contexts nest from download to file to chunk to sub-chunk.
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
        // A file made anew in a folder made anew has no state file to drop or read.
        if (!m_filesAllocator.madeInNewFolder(file)) {
            // The removal has to come before the read below, otherwise the untrusted chunk marks
            // would be loaded and their chunks skipped.
            if (!m_trustsFolderState || !m_filesAllocator.fileAppearsAllocated(productId, file)) {
                // The chunks it marks complete may be another build's, or of a downloading file that
                // is gone or no longer of the file's size.
                m_downloadStatePersistence->removeFile(productId, file);
            }
            states = m_downloadStatePersistence->read(productId, file);
        }
    } catch (const DownloadStateConsistencyError&) {
        // Inconsistent state costs the saved progress but not the download: with `states` empty,
        // the loop below finds no chunk recorded as present and requests the file in full.
        Logger::Warning("DownloadStateConsistencyError occurred for file {}; dropping persistent data",
                        file.installPathFileName());
        m_downloadStatePersistence->removeFile(productId, file);
        states.clear();
    }
    if (states.empty() && !isSinglePieceFile(file)) {
        // Nothing of it is kept: a state file that turns up at its path later is not this run's.
        m_downloadStatePersistence->startAfresh(file);
    }
    for (std::uint32_t chunkIndex = 0; chunkIndex < file.chunks().size(); ++chunkIndex) {
        // Pause and abort are honoured between chunks. On abort the sub-chunks already requested
        // are left as they are and the remaining chunks are not planned.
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
            // The file's full compressed size went into the download total during planning, so
            // bytes already on disk must be credited here for the counter to reach that total.
            m_progress.successfulDownload(chunk.compressedSize());
            addChunkToFinishedDownloads(productId, file, chunk, chunkContext);
            continue;
        }
        // Reached when the chunk is not wholly present. With 4 sub-chunks of which 0 and 2 are
        // recorded, 0 and 2 are passed on as present while 1 and 3 are requested.
        for (std::uint32_t index = 0; index < count; ++index) {
            const std::uint64_t size = m_subChunkCalculator.subChunkSize(chunk, index);
            const SubChunkDownloadContext subContext = events.subChunkDownloadStarted(chunkContext, size, index);
            const PhysicalDownloadId id = physicalDownloadIdFromContext(subContext);
            // The tracker hears of the sub-chunk as planned before it can hear that it finished,
            // also when it is skipped; both calls use the same id. The size is narrowed to 32
            // bits, so a sub-chunk must stay below 4 GiB.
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

}  // namespace tolvan::content_system::internals
