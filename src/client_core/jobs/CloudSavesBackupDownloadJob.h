#pragma once

#include "client_core/jobs/Job.h"
#include "client_core/jobs/JobRecentProgressTracker.h"
#include "client_core/jobs/JobResult.h"
#include "content_system/ProgressUpdate.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "website_data_legacy/ProductDetails.h"

#include <Poco/EventArgs.h>

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::product_management {
class ProductConfiguration;
}

namespace TolvanClient {

class CloudSavesBackupDownloadJobData;
class JobData;
class TaskEventBinding;

// Downloads a backup of a game's cloud saves into "!Cloud Sync Backup" inside the game's folder
// under the extras folder, by one backup task on the installer sub-system. Works like the extras
// download job; the configuration the task retrieves is handed to the callback, when there is one
// (a job rebuilt from the job list has none). Every run ends the job exactly once.
class CloudSavesBackupDownloadJob : public QObject, public Job {
    Q_OBJECT

public:
    using ConfigurationCallback = std::function<void(const tolvan::product_management::ProductConfiguration&)>;

    CloudSavesBackupDownloadJob(std::uint32_t jobId, tolvan::fundamentals::ProductId productId,
                                tolvan::fundamentals::language::Language language,
                                const JobRecentProgressTracker& tracker,
                                tolvan::scheduling::ProductOperationPhase phase, ConfigurationCallback callback);
    explicit CloudSavesBackupDownloadJob(const CloudSavesBackupDownloadJobData& data);
    // The data must be a CloudSavesBackupDownloadJobData.
    explicit CloudSavesBackupDownloadJob(const JobData& data);
    ~CloudSavesBackupDownloadJob() override;

    std::string gameName() const;
    const std::string& productId() const { return m_productId.str(); }
    const tolvan::fundamentals::language::Language& language() const { return m_language; }
    // The game's folder under the extras folder; empty until creation made it out.
    std::string downloadFolder() const;

    std::shared_ptr<tolvan::scheduling::JobPresentationData> generateJobPresentationData() override;
    JobRecentProgressTracker jobRecentProgressTracker() const override;

    // Fetches the details with their extended sections; false when the answer is no JSON object.
    // A failed request throws.
    bool fetchProductDetails();

public slots:
    void handleProgressUpdate(const tolvan::content_system::ProgressUpdate& update);
    void handleConfigurationChangedCallback(const tolvan::product_management::ProductConfiguration& configuration);

protected:
    void jobCreatedImpl() override;
    bool awakeImpl() override;
    void stopExecutionImpl() override;
    void deleteImpl() override;

private:
    bool scheduleCloudSavesBackupDownloadTask();
    bool unhookFromTaskEvents();
    void handleInstallResult(const JobResult<std::string>& result);
    void handleTaskFinished(Poco::EventArgs& args);
    // The end of a run, from the finished event or an abort's completion: the first one stops the job.
    void endRun();
    void failCreation();

    tolvan::fundamentals::ProductId m_productId;
    tolvan::fundamentals::language::Language m_language;
    mutable std::mutex m_fieldsMutex;
    std::string m_gameName;
    tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails> m_productDetails;
    std::string m_downloadFolder;
    std::unique_ptr<JobRecentProgressTracker> m_tracker;
    mutable std::mutex m_hooksMutex;
    std::vector<std::unique_ptr<TaskEventBinding>> m_taskHooks;
    ConfigurationCallback m_configurationCallback;
    std::atomic<bool> m_taskInFlight{false};
};

}  // namespace TolvanClient
