// File actions: finished files moved to their final names, small-files containers unpacked, diff
// patches applied and their targets verified or downloaded in full after a failure.
#include "content_system/internals/downloader/FileDownloader.h"

#include "content_system/ContentPaths.h"
#include "content_system/DiffPatcher.h"
#include "content_system/internals/FastFileFilter.h"
#include "content_system/internals/downloader/DeviceNameForError.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system/internals/downloader/FileDownloaderSupport.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "error_handling/TracedError.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/FilesBelowRoot.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/Retry.h"
#include "fundamentals/ScopeExecutor.h"
#include "fundamentals/ScopeTimer.h"
#include "fundamentals/UnsafePathError.h"
#include "hashing/Hashing.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <stdexcept>

namespace tolvan::content_system::internals {

namespace {

using content_system_base::DiskAccessError;
using content_system_base::FileChunk;
using content_system_base::PhysicalFile;
using downloader::PermanentDownloadFailureType;
using fundamentals::ProductId;
using service_library::Logger;

}  // namespace

// Files.

void FileDownloader::checkFinishedFiles(CdnMetrics& metrics)
{
    // The walk relies on the order of m_finishedDownloads: all finished chunks of one file of one
    // product must stand next to each other, because a group ends at the first entry whose product
    // or install path differs. If a file's entries were split, no group would reach the full count
    // and the file would never be finished.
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
        // An incomplete file keeps its entries and is looked at again on a later call. With 3
        // chunks expected and 2 in the set, count is 2, so the walk jumps to the next file; once
        // the third is added, count is 3 and finishFile runs.
        if (count != first.file.chunks().size()) {
            group = end;
            continue;
        }
        // finishFile erases the whole group, so the walk must go on from the iterator it returns;
        // the old group iterator and the reference first are no longer valid.
        group = finishFile(group, end, false, metrics);
    }
}

// Takes one file's complete group out of m_finishedDownloads and returns the entry after it. With
// renamed false the move is queued and the follow-up work waits for its consumer; with renamed
// true the file already has its final name and the follow-up runs before this method returns. The
// range must hold exactly the chunks of one file.
std::set<FileDownloader::FileAndChunk>::iterator FileDownloader::finishFile(std::set<FileAndChunk>::iterator group,
                                                                            std::set<FileAndChunk>::iterator end,
                                                                            bool renamed, CdnMetrics& metrics)
{
    const FileAndChunk& first = *group;
    const PhysicalFile& file = first.file;
    // Copied rather than referenced, since the callback below uses it after the set entry it came
    // from has been erased.
    const ProductId productId = first.productId;
    const std::shared_ptr<const FileDownloadContext> fileContext = first.context->file();
    // The state file goes only once the file has its final name (a kill before the rename
    // leaves the whole downloading file with the state that says so), and in the same step as
    // the rename, before the file is reported; here only its mapping is let go.
    std::string stateFile = m_downloadStatePersistence->pathToStateFile(productId, file);
    // The callback may run long after this method has returned. It holds its own copies of the
    // product ID and state file path, but file and metrics by reference, so both objects must
    // outlive a queued move. The path is copied here before the original string is moved into
    // renameCompleteFile.
    OnRenamed onRenamed = [this, productId, &file, &metrics, stateFile] {
        m_downloadStatePersistence->forgetRemovedFile(stateFile, file);
        onFileRenamed(productId, file, metrics);
    };
    if (!renamed) {
        renameCompleteFile(m_destinationPath, productId, file.installPathFileName(), isSupportFile(file),
                           std::move(onRenamed), std::move(stateFile));
    }
    // Reported as soon as the chunks are complete, without waiting for a move queued just above.
    // It comes before the erase, while the group is still in the set.
    MultiCdnEventCollector::instance().fileDownloadFinished(*fileContext);
    // This ends the life of first. The reference file is still used afterwards, so the file object
    // must live outside the set entry.
    const auto next = m_finishedDownloads.erase(group, end);
    if (renamed) {
        Logger::Info("Marking file '{}' as complete.", file.installPathFileName());
        // Reached only when no move was queued, so onRenamed has not been moved from. It can start
        // an unpack or a patch straight away, as the file is already under its final name.
        onRenamed();
    }
    return next;
}

// Counterpart of checkFinishedFiles for a file that needs no move: it looks up the single entry
// instead of walking the set, and passes finishFile a range of exactly that one.
void FileDownloader::finishRenamedFile(const FileAndChunk& chunk, CdnMetrics& metrics)
{
    // Only a file of one piece is renamed by its verifier: its one chunk, just marked, is all of it.
    const auto found = m_finishedDownloads.find(chunk);
    // Either condition means the caller broke the contract, so it is a logic error rather than a
    // disk error. Finishing a file of several chunks here would erase one entry and leave its
    // others behind, never again reaching the full count.
    if (found == m_finishedDownloads.end() || chunk.file.chunks().size() != 1) {
        throw std::logic_error("The verifier renamed the file '" + chunk.file.installPathFileName() +
                               "', which is not finished with its one chunk.");
    }
    finishFile(found, std::next(found), true, metrics);
}

// Runs on the file mover's worker when called from renameCompleteFile, which hands it copies of
// the paths; it works on its arguments alone. With an empty stateFile only the move is done.
void FileDownloader::moveCompleteFile(const std::string& root, const std::string& from, const std::string& to,
                                      const std::string& stateFile)
{
    // The rename and the state file's removal are one step: the folders walked to for the
    // one serve the other and are let go at its end, never held across a wait.
    file_system::FoldersBelowRoot folders{file_system::Path(root)};
    // Only the move is inside the retry. The state file's removal stays outside, because repeating
    // the whole step after a failed removal would try to move a source that is no longer there.
    fundamentals::retry<void, std::exception>("Move Downloaded File", 1, std::function<void()>([&] {
                                                  folders.move(file_system::Path(from), folders, file_system::Path(to));
                                              }));
    if (!stateFile.empty()) {
        // Only the name goes: a mapping the downloader still holds stays valid until it is let go.
        // It lies beside the file, in the folder the rename went through and still holds: a
        // removal that fails is thrown, so the consumer only lets go of the mapping.
        try {
            folders.removeFile(file_system::Path(stateFile));
        } catch (const std::exception& error) {
            // The type matters: the error handler in renameCompleteFile recognises DiskAccessError
            // and passes it on as it is, instead of reporting a failed rename for a file that was
            // in fact moved.
            throw DiskAccessError(
                fmt::format("The file '{}' has its name, but its state file '{}' could not be removed", to, stateFile),
                deviceNameForError(stateFile), error);
        }
    }
}

// Chooses the follow-up by the file's dynamic type. A container is unpacked, a patch is applied,
// and any other file needs nothing more. It must run after the rename, since applyDiffPatch reads
// the patch under its final name.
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
    // Unpacking happens on a worker and the patches are started from the consumer. The container
    // is captured by reference, so it must stay alive until the worker is done with it; the
    // product ID is copied into each callback.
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
                    // Patches that come out of a container have no rename of their own to trigger
                    // them, so they are started here rather than through onFileRenamed. Other
                    // members are passed over.
                    if (const auto* patch = dynamic_cast<const content_system_base::DiffPatchFile*>(file)) {
                        applyDiffPatch(productId, *patch, metrics);
                    }
                }
            });
        },
        [this, productId, md5 = container.md5()](const std::exception& error) {
            // Unlike a failed diff patch, a failed unpack has no fallback to a full download here:
            // it becomes a disk error that carries the original one.
            throw DiskAccessError(fmt::format("Error while unpacking SFC '{}' for product '{}'.", md5, productId.str()),
                                  deviceNameForError(m_destinationPath), error);
        });
}

// Three paths take part: the old file in the installed product is the source, the patch is read
// under its final name, and the result is written under the target's downloading name. The target
// gets its final name only after verifyDiffPatchTargetHash has matched its hash.
void FileDownloader::applyDiffPatch(const ProductId& productId, const content_system_base::DiffPatchFile& patch,
                                    CdnMetrics& metrics)
{
    const std::string source =
        fundamentals::path_algorithms::appendUntrustedPath(m_installedProductPath, patch.sourceFilePath());
    const std::string patchPath = pathForDownloadedFile(m_destinationPath, productId, patch);
    const std::string target = pathForDownloadingFile(m_destinationPath, productId, patch.targetFilePath(), false);
    const auto registered = m_diffPatchTargets.find(patch.targetFilePath());
    // The registration is what requestTargetOfFailedDiffPatch needs to fall back to a full
    // download. Without it a failed patch could not be recovered, so patching is not started at
    // all.
    if (registered == m_diffPatchTargets.end()) {
        Logger::Error("Diff patch '{}' has no registered target '{}'; nothing is applied.", patch.md5(),
                      patch.targetFilePath());
        return;
    }
    // Any saved download state of the target is dropped before the patcher is queued, since the
    // patcher writes to the same downloading path and the old state would no longer describe its
    // content. The product ID comes from the registration, not from the argument.
    m_downloadStatePersistence->removeFile(registered->second.productId, registered->second.file.get());
    const std::uint64_t patchSize = patch.compressedFileSize();
    // Patch bytes not yet reported as progress. It is shared and atomic because the patcher's
    // progress callback lowers it on the worker while the consumer or error handler reads it
    // later, after this method has returned.
    const auto remaining = std::make_shared<std::atomic<std::uint64_t>>(patchSize);
    m_diffPatcherExecutor.runProducer(
        "Apply diff patch for product ID " + productId.str(),
        [this, productId, source, patchPath, target, md5 = patch.md5(), algorithm = patch.algorithm(), patchSize,
         remaining](const fundamentals::AbortSignal&) {
            Logger::Info("Applying diff patch '{}' to '{}' for product '{}'.", md5, target, productId.str());
            if (m_diffPatcher == nullptr) {
                Logger::Error("Attempting to apply diff patch for product '{}' but diff patcher is null!",
                              productId.str());
                // Returning false sends the consumer down the same path as a patch that failed to
                // apply, so the target is downloaded in full.
                return false;
            }
            return m_diffPatcher->apply(algorithm, source, patchPath, m_destinationPath, target,
                                        [this, patchSize, remaining](long double done) {
                                            // Turns a fraction into byte steps. With a patch of
                                            // 1000 bytes, done = 0.25 leaves 750 and reports 250;
                                            // done = 0.75 then leaves 250 and reports 500.
                                            // Clamping keeps a fraction outside 0 to 1 from giving
                                            // a negative or oversized remainder.
                                            const long double clamped = std::clamp<long double>(done, 0, 1);
                                            const auto left = static_cast<std::uint64_t>(
                                                (1 - clamped) * static_cast<long double>(patchSize));
                                            const std::uint64_t before = remaining->exchange(left);
                                            // The values are unsigned, so the difference is taken
                                            // only when the remainder has shrunk; otherwise it
                                            // would wrap to a huge number.
                                            if (before > left) {
                                                m_progress.successfulPatching(before - left);
                                            }
                                        });
        },
        [this, productId, &patch, target, remaining, &metrics](bool&& applied) {
            guardedConsumer([&] {
                if (applied) {
                    // Reports whatever the progress callback has not, so that the steps add up to
                    // the full patch size. In the example above the last 250 bytes are added here,
                    // even if the patcher never reported 1.0.
                    m_progress.successfulPatching(remaining->exchange(0));
                    Logger::Info("Successfully applied diff patch '{}' to '{}' for product '{}'.", patch.md5(), target,
                                 productId.str());
                    verifyDiffPatchTargetHash(patch, productId, metrics);
                    return;
                }
                Logger::Error("Failed to apply diff patch '{}' to '{}' for product '{}'. Downloading full file.",
                              patch.md5(), target, productId.str());
                problem_reporter::legacy::ProblemReporter::Instance().diffPatchFailed(
                    productId.str(), patch.targetFilePath(), patch.targetFileHash(),
                    "Error in applying the diff patch.");
                // Passes on only what was already reported as patched: with 250 of 1000 bytes
                // remaining, that is 750. Nothing resets the remainder on this path, so it still
                // shows how far the patcher got.
                onFailedDiffPatch(patch, patch.compressedFileSize() - remaining->load(), metrics);
            });
        },
        [this, productId, &patch, target, remaining, &metrics](const std::exception& error) {
            Logger::Error("Failed to apply diff patch '{}' to '{}' for product '{}': {}. Downloading full file.",
                          patch.md5(), target, productId.str(), error.what());
            problem_reporter::legacy::ProblemReporter::Instance().diffPatchFailed(
                productId.str(), patch.targetFilePath(), patch.targetFileHash(),
                error_handling::shortErrorMessage(error));
            // An exception from the worker ends like a plain false result, with the same byte
            // count and the full download; only the reported message differs, as it is taken from
            // the error.
            onFailedDiffPatch(patch, patch.compressedFileSize() - remaining->load(), metrics);
        });
}

// Second half of a patch: hashes the target on a worker while it still has its downloading name.
// It is renamed only on a match; a mismatch and a hashing error both lead to onFailedDiffPatch.
void FileDownloader::verifyDiffPatchTargetHash(const content_system_base::DiffPatchFile& patch,
                                               const ProductId& productId, CdnMetrics& metrics)
{
    const std::string target = pathForDownloadingFile(m_destinationPath, productId, patch.targetFilePath(), false);
    m_patchVerifier.runProducer(
        "Verify diff patch of product ID " + productId.str(),
        [target, expected = patch.targetFileHash(), abort = &m_abort](const fundamentals::AbortSignal&) {
            const std::string actual = hashing::md5FileHasher(file_system::Path(target), *abort);
            // The result is inverted: an empty value means the hashes match, and a filled one
            // carries the actual hash for the log message.
            return actual == expected ? fundamentals::Optional<std::string>()
                                      : fundamentals::Optional<std::string>(actual);
        },
        [this, productId, &patch, &metrics](fundamentals::Optional<std::string>&& mismatch) {
            guardedConsumer([&] {
                if (!mismatch) {
                    Logger::Info("Successfully verified file '{}' after diff patching.", patch.targetFilePath());
                    // The registration is needed only for the fallback, so it goes once the hash
                    // matches. The failure paths must leave it in place, because
                    // requestTargetOfFailedDiffPatch looks it up by the same path.
                    m_diffPatchTargets.erase(patch.targetFilePath());
                    // The patched file needs no follow-up, hence the empty callback. No state file
                    // is passed either: applyDiffPatch dropped the target's download state before
                    // patching.
                    renameCompleteFile(m_destinationPath, productId, patch.targetFilePath(), false, [] {});
                    m_progress.successfulVerification(patch.compressedFileSize());
                    return;
                }
                Logger::Error(
                    "Verification of file '{}' after diff patching failed: actual hash ({}) doesn't match the "
                    "expected ({}). Downloading full file.",
                    patch.targetFilePath(), *mismatch, patch.targetFileHash());
                problem_reporter::legacy::ProblemReporter::Instance().diffPatchFailed(
                    productId.str(), patch.targetFilePath(), patch.targetFileHash(),
                    "Expected and actual hashes don't match.");
                // The full patch size is passed because verification starts only after the
                // consumer in applyDiffPatch has reported every patch byte as done.
                onFailedDiffPatch(patch, patch.compressedFileSize(), metrics);
            });
        },
        [this, productId, &patch, &metrics](const std::exception& error) {
            Logger::Error("Verification of file '{}' after diff patching failed: {}. Downloading full file.",
                          patch.targetFilePath(), error.what());
            problem_reporter::legacy::ProblemReporter::Instance().diffPatchFailed(
                productId.str(), patch.targetFilePath(), patch.targetFileHash(),
                error_handling::shortErrorMessage(error));
            onFailedDiffPatch(patch, patch.compressedFileSize(), metrics);
        });
}

// Common end of every failed patch, whether applying or verifying went wrong. The patch's progress
// is settled first, so the totals sent after the target is added already take the failure into
// account.
void FileDownloader::onFailedDiffPatch(const content_system_base::DiffPatchFile& patch, std::uint64_t patchedBytes,
                                       CdnMetrics& metrics)
{
    m_progress.failedPatching(patchedBytes, patch.compressedFileSize());
    requestTargetOfFailedDiffPatch(patch.targetFilePath(), metrics);
}

// Replaces a failed patch with an ordinary download of its target: prepares the downloading file,
// adds the target to the progress totals and then requests its chunks. The registration stays in
// the map, and its product ID and generation are the ones used for the requests.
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
    try {
        // Opened without O_TRUNC, so existing content is kept, and created if the patcher never
        // wrote anything.
        file_system::OpenedBelowRoot opened = file_system::openBelowRoot(
            file_system::Path(m_destinationPath), file_system::Path(downloading), {O_WRONLY | O_CREAT, 0644, true});
        // ftruncate also extends: a target of 800 bytes of which the patch wrote 500 grows to 800,
        // with the new part reading as zeros. The result of close is checked too, since a write
        // error may show up only there.
        if (::ftruncate(opened.descriptor(), static_cast<off_t>(target.fileSize())) != 0 || !opened.close()) {
            throw DiskAccessError("Writing to file " + downloading + " failed.", deviceNameForError(downloading));
        }
    } catch (const fundamentals::UnsafePathError& error) {
        // A rejected path keeps its own message and names the device of the destination root,
        // while the two handlers below name the downloading file itself.
        throw DiskAccessError(error.what(), deviceNameForError(m_destinationPath), error);
    } catch (const file_system::FileError& error) {
        throw DiskAccessError("Writing to file " + downloading + " failed.", deviceNameForError(downloading), error);
    } catch (const file_system::DirectoryError& error) {
        throw DiskAccessError("Writing to file " + downloading + " failed.", deviceNameForError(downloading), error);
    }
    // The totals are updated and announced before any chunk is requested, so that progress from
    // the new download is counted against sizes that already include the target.
    m_progress.addFile(target, RequestedFileAction::Download);
    emit downloadSizesCalculationEvent(m_progress.totalUncompressedSize(), m_progress.totalDownloadSize(),
                                       m_progress.totalDiffPatchSize());
    sendDownloadProgress();
    const auto downloadContext = MultiCdnEventCollector::instance().downloadStarted(entry.productId);
    sendRequestsForFile(entry.generation, entry.productId, target, downloadContext, metrics);
}

// Queues the move from the downloading name to the final one and returns at once. The onRenamed
// callback runs in the consumer, and only if the move really took place; after an abort or an
// error it is not called.
void FileDownloader::renameCompleteFile(const std::string& destinationPath, const ProductId& productId,
                                        const std::string& installPath, bool isSupportFile, OnRenamed onRenamed,
                                        std::string stateFile)
{
    const std::string from = pathForDownloadingFile(destinationPath, productId, installPath, isSupportFile);
    const std::string to = pathForDownloadedFile(destinationPath, productId, installPath, isSupportFile);
    Logger::Info("Marking file '{}' as complete.", installPath);
    m_fileMover.runProducer(
        fmt::format("Rename complete file of product {} from '{}' to '{}'", productId.str(), from, to),
        [root = destinationPath, from, to, stateFile = std::move(stateFile), abort = &m_abort,
         stages = m_stages](const fundamentals::AbortSignal& operationAbort) {
            // A rename skipped for an abort is no rename: its consumer reports nothing.
            if (operationAbort || *abort) {
                return false;
            }
            // The clock starts after the abort check, so skipped moves add nothing to the time
            // spent moving. The state file's removal is part of the measured time.
            const auto start = FileDownloaderStages::Clock::now();
            const fundamentals::ScopeExecutor busy("Timing a move", [&stages, start] {
                stages->moveNanoseconds += FileDownloaderStages::nanosecondsSince(start);
            });
            moveCompleteFile(root, from, to, stateFile);
            return true;
        },
        [this, onRenamed = std::move(onRenamed)](bool&& renamed) {
            if (renamed) {
                guardedConsumer([&] { onRenamed(); });
            }
        },
        [from](const std::exception& error) {
            // The state file kept after the move says so itself; anything else is the rename's.
            if (const auto* kept = dynamic_cast<const DiskAccessError*>(&error)) {
                throw DiskAccessError(*kept);
            }
            throw DiskAccessError(fmt::format("Failed renaming file '{}'", from), deviceNameForError(from), error);
        });
}

}  // namespace tolvan::content_system::internals
