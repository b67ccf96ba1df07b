#pragma once

#include "client_core/jobs/Job.h"
#include "client_core/jobs/JobRecentProgressTracker.h"
#include "content_system/ProgressUpdate.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SimpleClock.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_management/ProductOperationResultWithParam.h"
#include "product_modification/ProductOperationState.h"

#include <Poco/EventArgs.h>

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace TolvanClient {

class JobData;
class UpdateProductJobData;
struct RollbackGame;

// Brings an installed product to a target build, or verifies and repairs the installed build, by
// one update task on the installer sub-system. A deleted update is rolled back with the game kept.
// Every run ends the job exactly once.
//
// Threads: the queue's hooks run on its dispatcher thread, the task handlers on the installer
// thread. The game name, the identification and the tracker are read and written under the
// fields mutex; accessors give copies.
class UpdateProductJob : public QObject, public Job {
    Q_OBJECT

public:
    UpdateProductJob(std::uint32_t jobId, const tolvan::product_management::ProductBuildIdentification& identification,
                     const JobRecentProgressTracker& tracker, bool verifying,
                     tolvan::scheduling::ProductOperationPhase phase);
    // The stored game name is not taken over: creation looks it up again.
    explicit UpdateProductJob(const UpdateProductJobData& data);
    // The data must be an UpdateProductJobData.
    explicit UpdateProductJob(const JobData& data);
    ~UpdateProductJob() override;

    std::string gameName() const;
    bool isVerifying() const { return m_verifying; }
    const tolvan::fundamentals::ProductId& productId() const { return m_productId; }
    tolvan::fundamentals::Optional<unsigned long long> buildId() const;
    std::set<tolvan::fundamentals::ProductId> dlcs() const;
    tolvan::fundamentals::language::Language language() const;
    tolvan::fundamentals::Optional<std::string> branch() const;
    tolvan::product_management::ProductBuildIdentification buildIdentification() const;

    std::shared_ptr<tolvan::scheduling::JobPresentationData> generateJobPresentationData() override;
    JobRecentProgressTracker jobRecentProgressTracker() const override;

    // Asks the core to fetch the game-view information of the product in the client's language.
    void refreshGameViewInformation();

    // The clock of the wait for the product lock after a late failure; set before the job is queued.
    void setClock(const tolvan::fundamentals::SimpleClock<std::chrono::steady_clock>& clock) { m_clock = &clock; }

public slots:
    void handleProgressUpdate(const tolvan::content_system::ProgressUpdate& update);
    void handleHolder(const std::string& holder);
    void handleUpdateProductResult(const tolvan::product_modification::ProductOperationState& operationState,
                                   const tolvan::product_management::ProductOperationResultWithParam& result,
                                   const unsigned long long& number);
    void handleDownloadSizesCalculation(const unsigned long long& first, const unsigned long long& second,
                                        const unsigned long long& third);
    void handleSelectedDlcs(const std::set<tolvan::fundamentals::ProductId>& dlcs);

protected:
    void jobCreatedImpl() override;
    bool awakeImpl() override;
    void stopExecutionImpl() override;
    void deleteImpl() override;

private:
    void handleUpdateProductTaskFinished(Poco::EventArgs& args);
    // The end of the task's run, from its finished event or from the completion of an abort:
    // only the first arrival of a run acts.
    void endRun();
    // Rollback when the job is being deleted, else clean-up and stop.
    void runEnded();
    void gameUpdateAbortedAndShouldBeRolledBack();
    void handleGameRemovedDueToRollback(const RollbackGame& game);
    void handleRollbackCompleteGamePreserved(const tolvan::fundamentals::ProductId& productId);
    void handleRollbackFailed(const tolvan::fundamentals::ProductId& productId);
    void cleanupAndStopJob();

    const tolvan::fundamentals::SimpleClock<std::chrono::steady_clock>* m_clock;
    const tolvan::fundamentals::ProductId m_productId;
    mutable std::mutex m_fieldsMutex;
    std::string m_gameName;
    tolvan::product_management::ProductBuildIdentification m_identification;
    std::unique_ptr<JobRecentProgressTracker> m_tracker;
    bool m_verifying;
    std::atomic<bool> m_taskInFlight{false};
    std::atomic<bool> m_rollbackRequested{false};
};

}  // namespace TolvanClient
