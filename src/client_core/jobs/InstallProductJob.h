#pragma once

#include "client_core/jobs/Job.h"
#include "client_core/jobs/JobRecentProgressTracker.h"
#include "content_system/ProgressUpdate.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SimpleClock.h"
#include "product_management/ProductOperationResultWithParam.h"
#include "website_data_legacy/ProductDetails.h"

#include <Poco/AutoPtr.h>
#include <Poco/EventArgs.h>
#include <Poco/Path.h>

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace tolvan::product_management {
class ProductConfiguration;
class ProductModificationTarget;
class ProductSettings;
}  // namespace tolvan::product_management

namespace tolvan::scheduling {
class ClientTask;
}

namespace TolvanClient {

class InstallProductJobData;
class JobData;
struct RollbackGame;

// Installs one product with a chosen set of DLCs under a chosen folder. Its creation prepares and
// stores everything the installation needs (settings, configuration, state, product rows and the
// modification target) and tells the pages; awakened, it pushes the install task to the installer
// sub-system, or the update task when an earlier run got past the verification of its files. A
// deleted installation is rolled back. Every run ends the job exactly once.
//
// Threads: the queue's hooks run on its dispatcher thread, the task handlers on the installer
// thread, the rollback's outcome on the short-tasks thread. The fields that change while the job
// runs (game name, DLCs, tracker) are read and written under the fields mutex; accessors give copies.
class InstallProductJob : public QObject, public Job {
    Q_OBJECT

public:
    // Every constructor throws a TracedError "Installation location '<prefix>' is not absolute"
    // for a relative prefix.
    InstallProductJob(std::uint32_t jobId, tolvan::fundamentals::ProductId productId, std::string gameName,
                      std::set<tolvan::fundamentals::ProductId> dlcs, tolvan::fundamentals::language::Language language,
                      bool desktopShortcut, bool autoUpdateEnabled, tolvan::fundamentals::Optional<std::string> branch,
                      Poco::Path installationPrefix, tolvan::website_data_legacy::ProductDetails productDetails,
                      const JobRecentProgressTracker& tracker, tolvan::scheduling::ProductOperationPhase phase);
    explicit InstallProductJob(const InstallProductJobData& data);
    // The data must be an InstallProductJobData.
    explicit InstallProductJob(const JobData& data);
    ~InstallProductJob() override;

    std::string gameName() const;
    const tolvan::fundamentals::ProductId& productId() const { return m_productId; }
    std::set<tolvan::fundamentals::ProductId> dlcs() const;
    const tolvan::fundamentals::language::Language& language() const { return m_language; }
    bool desktopShortcut() const { return m_desktopShortcut; }
    bool autoUpdateEnabled() const { return m_autoUpdateEnabled; }
    const tolvan::fundamentals::Optional<std::string>& branch() const { return m_branch; }
    const Poco::Path& installationPrefix() const { return m_installationPrefix; }
    const tolvan::website_data_legacy::ProductDetails& productDetails() const { return m_productDetails; }

    std::shared_ptr<tolvan::scheduling::JobPresentationData> generateJobPresentationData() override;
    JobRecentProgressTracker jobRecentProgressTracker() const override;

    // The clock of the wait for the product lock after a late failure; the real steady clock
    // unless a test gives another. Set before the job is queued.
    void setClock(const tolvan::fundamentals::SimpleClock<std::chrono::steady_clock>& clock) { m_clock = &clock; }

public slots:
    void handleInstallResult(const tolvan::product_management::ProductOperationResultWithParam& result);
    void handleProgressUpdate(const tolvan::content_system::ProgressUpdate& update);
    void handleDownloadSizesCalculation(const std::uint64_t& first, const std::uint64_t& second,
                                        const std::uint64_t& third);

protected:
    void jobCreatedImpl() override;
    bool awakeImpl() override;
    void stopExecutionImpl() override;
    void deleteImpl() override;

private:
    void cleanupAndStopJob();
    void handleInstallTaskFinished(Poco::EventArgs& args);
    // Pushes the run's task; false when the sub-system refused it.
    bool pushRun(Poco::AutoPtr<tolvan::scheduling::ClientTask> task);
    // The end of the task's run, from its finished event or from the completion of an abort:
    // only the first arrival of a run acts.
    void endRun();
    // Rollback when the job is being deleted, else clean-up and stop.
    void runEnded();
    void clearPreparedRows();
    void gameInstallationAbortedAndShouldBeRolledBack();
    void handleGameRemovedDueToRollback(const RollbackGame& game);
    void handleRollbackCompleteGamePreserved(const tolvan::fundamentals::ProductId& productId);
    void handleRollbackFailed(const tolvan::fundamentals::ProductId& productId);
    // What the preparation's first step found: the settings and the configuration, and the
    // lookups of the build that the second step would make again with the same arguments.
    struct SetUpProduct;
    SetUpProduct setUpProduct();
    std::pair<tolvan::product_management::ProductModificationTarget, tolvan::product_management::ProductSettings>
    storeModificationTarget(tolvan::product_management::ProductSettings settings, const SetUpProduct& prepared);
    void reportPreparedProduct(const tolvan::product_management::ProductModificationTarget& target,
                               const tolvan::product_management::ProductSettings& settings,
                               const tolvan::product_management::ProductConfiguration& configuration);
    void pushGameDataChanged();

    const tolvan::fundamentals::SimpleClock<std::chrono::steady_clock>* m_clock;
    mutable std::mutex m_fieldsMutex;
    std::string m_gameName;
    tolvan::fundamentals::ProductId m_productId;
    std::set<tolvan::fundamentals::ProductId> m_dlcs;
    tolvan::fundamentals::language::Language m_language;
    bool m_desktopShortcut;
    bool m_autoUpdateEnabled;
    tolvan::fundamentals::Optional<std::string> m_branch;
    Poco::Path m_installationPrefix;
    tolvan::website_data_legacy::ProductDetails m_productDetails;
    std::unique_ptr<JobRecentProgressTracker> m_tracker;
    // Whether a pushed task's run has not ended yet; the first end of a run clears it.
    std::atomic<bool> m_taskInFlight{false};
    // Whether a task of this job has run (its finished event came).
    std::atomic<bool> m_taskRan{false};
    // Whether this deletion's rollback has been asked for already.
    std::atomic<bool> m_rollbackRequested{false};
};

}  // namespace TolvanClient
