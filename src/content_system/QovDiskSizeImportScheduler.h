#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "scheduling/OperationExecutor.h"
#include "threads/ThreadGuard.h"

#include <string>
#include <unordered_set>

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::content_system {

class ProductContents;

// Gives installed store games without a record of their files one, so that their disk size is
// known: fetches the manifest of the installed build, detects its files on disk, stores them and
// tells the library that the local size changed; without a manifest, the game's hash databases
// stand in for it. The library asks through the message queue of disk-size imports. Scheduling,
// processData(), shutdown() and every consumer run on the owner thread (the first that schedules);
// the work runs on the executors' workers.
class QovDiskSizeImportScheduler {
public:
    explicit QovDiskSizeImportScheduler(http::AuthenticatedRequestSender& sender);
    QovDiskSizeImportScheduler(const QovDiskSizeImportScheduler&) = delete;
    QovDiskSizeImportScheduler& operator=(const QovDiskSizeImportScheduler&) = delete;

    // Takes the queued keys, then runs the finished operations' consumers.
    void processData();
    void processMessageQueue();
    void scheduleDiskSizeImport(const fundamentals::GameReleaseKey& releaseKey);
    // Any thread.
    void scheduleDetectingFiles(const std::string& installationPath, ProductContents&& contents);
    // Any thread.
    void scheduleDiskSizeImportFallback(const fundamentals::GameReleaseKey& releaseKey);
    void shutdown();
    // Whether an import of the key runs (owner thread).
    bool isInProgress(const fundamentals::GameReleaseKey& releaseKey) const;

private:
    void finishImport(const fundamentals::GameReleaseKey& releaseKey, std::string_view callName);

    http::AuthenticatedRequestSender& m_sender;
    // The producers of the other two queue detections: the file detector goes last, so that a
    // producer still running while its executor shuts down never queues on a destroyed one.
    scheduling::OperationExecutor m_fileDetector{"File detector (disk size import)", 1};
    scheduling::OperationExecutor m_manifestFetcher{"Manifest fetcher (disk size import)", 2};
    scheduling::OperationExecutor m_contentsSynthesizer{"Product contents synthesizer (disk size import)", 2};
    threads::ThreadGuard m_threadGuard;
    // Touched on the owner thread only.
    std::unordered_set<fundamentals::GameReleaseKey> m_importsInProgress;
};

}  // namespace tolvan::content_system
