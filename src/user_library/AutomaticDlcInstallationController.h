#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "product_management/ProductBuildIdentification.h"

#include <QMetaType>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
struct SingleGameMode;
}  // namespace tolvan::fundamentals
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::user_library {

// Brings the downloadable content the user has newly come to own into its installed base games:
// for each batch of newly owned releases it finds their base games and asks, through
// automaticDlcInstallationRequested, for an update of each installed one, which installs its new
// DLCs. A base game busy with a job that changes its files waits until the client core reports
// that an install or update job of it finished. In single-game mode it does nothing at all.
//
// Threads: processNewlyOwnedReleases only starts an operation of the controller's own executor
// (one at a time); the batch, the requests and the signal run on that executor's worker thread, so
// receivers connect queued. processData() runs on the polling (main) thread; installJobFinished and
// updateJobFinished on the client core's job-result thread. The postponed set is the only shared
// state, guarded by the mutex, which is never held while the installed products or the job-state
// monitor are read or the signal is emitted. Both references must outlive the controller.
class AutomaticDlcInstallationController : public QObject {
    Q_OBJECT
public:
    AutomaticDlcInstallationController(http::AuthenticatedRequestSender& sender,
                                       const fundamentals::SingleGameMode& singleGameMode);
    ~AutomaticDlcInstallationController() override;

    // Runs the consumers of finished batches and starts the next one.
    void processData();
    // Aborts the running batch and drops the waiting ones; afterwards no batch starts.
    void shutdown();
    // An install or update job of the release finished: a postponed request of it is made now.
    void installJobFinished(const fundamentals::GameReleaseKey& key);
    void updateJobFinished(const fundamentals::GameReleaseKey& key);

    // Asks for the update of the installed base game now, or postpones it while a job changes the
    // game's files. Never throws.
    void requestAutomaticDlcInstallation(const fundamentals::GameReleaseKey& baseKey);
    // Makes the postponed request of the release, if one waits.
    void requestPostponedDlcInstallation(const fundamentals::GameReleaseKey& key);
    void postponeAutomaticDlcInstallation(const fundamentals::GameReleaseKey& key);

    // Runs after a request was postponed and before the game's job is read again.
    void setAfterPostponingForTesting(std::function<void()> hook);
    // No batch waits or runs, and every finished one was consumed.
    bool isIdleForTesting() const;

signals:
    void
    automaticDlcInstallationRequested(const tolvan::product_management::ProductBuildIdentification& identification);

public slots:
    void processNewlyOwnedReleases(const std::vector<tolvan::fundamentals::GameReleaseKey>& keys);

private:
    void processReleases(const std::vector<fundamentals::GameReleaseKey>& keys,
                         const fundamentals::AbortSignal& abortSignal);
    // The request of requestAutomaticDlcInstallation; the job `finishedJob`, which the client core
    // reported finished, no longer counts even while the job list still shows it running.
    void requestInstallation(const fundamentals::GameReleaseKey& baseKey,
                             const fundamentals::Optional<std::uint32_t>& finishedJob);
    // Removes the key from the postponed set with the job it waits for; empty when it was not there.
    fundamentals::Optional<fundamentals::Optional<std::uint32_t>>
    takePostponed(const fundamentals::GameReleaseKey& key);

    http::AuthenticatedRequestSender& m_sender;
    const fundamentals::SingleGameMode& m_singleGameMode;
    std::unique_ptr<scheduling::OperationExecutor> m_executor;
    std::mutex m_mutex;
    // The postponed base games, each with the job it waits for (empty when postponed from outside).
    std::unordered_map<fundamentals::GameReleaseKey, fundamentals::Optional<std::uint32_t>> m_postponed;
    std::function<void()> m_afterPostponingForTesting;
};

}  // namespace tolvan::user_library

// The signal's argument crosses threads in queued connections.
Q_DECLARE_METATYPE(tolvan::product_management::ProductBuildIdentification)
