#include "client_core/jobs/CloudSavesBackupDownloadJob.h"

#include "client_core/JobStatusLocalization.h"
#include "client_core/jobs/CloudSavesBackupDownloadJobData.h"
#include "client_core/jobs/internals/TaskEventBinding.h"
#include "localization/LocalizedMessage.h"
#include "product_management/ProductConfiguration.h"

#include <utility>

namespace TolvanClient {

using tolvan::scheduling::JobClassification;
using tolvan::scheduling::JobType;

CloudSavesBackupDownloadJob::CloudSavesBackupDownloadJob(std::uint32_t jobId, tolvan::fundamentals::ProductId productId,
                                                         tolvan::fundamentals::language::Language language,
                                                         const JobRecentProgressTracker& tracker,
                                                         tolvan::scheduling::ProductOperationPhase phase,
                                                         ConfigurationCallback callback)
    : Job(jobId, JobClassification(JobType::CloudSavesBackup, productId), phase), m_productId(std::move(productId)),
      m_language(language), m_tracker(std::make_unique<JobRecentProgressTracker>(tracker)),
      m_configurationCallback(std::move(callback))
{
}

CloudSavesBackupDownloadJob::CloudSavesBackupDownloadJob(const CloudSavesBackupDownloadJobData& data)
    : CloudSavesBackupDownloadJob(data.jobId(), data.productId(), data.language(), data.jobRecentProgressTracker(),
                                  data.phase(), {})
{
}

CloudSavesBackupDownloadJob::CloudSavesBackupDownloadJob(const JobData& data)
    : CloudSavesBackupDownloadJob(dynamic_cast<const CloudSavesBackupDownloadJobData&>(data))
{
}

CloudSavesBackupDownloadJob::~CloudSavesBackupDownloadJob() = default;

std::string CloudSavesBackupDownloadJob::gameName() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_gameName;
}

std::string CloudSavesBackupDownloadJob::downloadFolder() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_downloadFolder;
}

JobRecentProgressTracker CloudSavesBackupDownloadJob::jobRecentProgressTracker() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return *m_tracker;
}

std::shared_ptr<tolvan::scheduling::JobPresentationData> CloudSavesBackupDownloadJob::generateJobPresentationData()
{
    tolvan::localization::LocalizedMessage message{
        std::string(tolvan::client::localization::job_status::CloudSavesBackup)};
    std::string folder;
    JobRecentProgressTracker tracker;
    {
        const std::lock_guard lock(m_fieldsMutex);
        message.withArgument("gameName", m_gameName);
        folder = m_downloadFolder;
        tracker = *m_tracker;
    }
    tolvan::scheduling::JobProgress progress{tracker.recentProgress(), tracker.downloadSize(), tracker.patchingSize(),
                                             tracker.verificationSize(), tracker.phase()};
    if (tracker.recentProgress().phaseProgress == 0 && tracker.downloadSize() == 0) {
        progress = tolvan::scheduling::JobProgress{};
        progress.downloadSize = 100;
    }
    return std::make_shared<tolvan::scheduling::JobPresentationData>(
        tolvan::scheduling::JobPresentationData{jobId(), jobClassification(), jobState(), message, folder, progress});
}

// Placeholders until the task handling is in place: the job ends at once.
void CloudSavesBackupDownloadJob::jobCreatedImpl() {}
bool CloudSavesBackupDownloadJob::awakeImpl()
{
    return false;
}
void CloudSavesBackupDownloadJob::stopExecutionImpl()
{
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    jobStopped();
}
void CloudSavesBackupDownloadJob::deleteImpl()
{
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    jobStopped();
}
void CloudSavesBackupDownloadJob::handleProgressUpdate(const tolvan::content_system::ProgressUpdate&) {}
void CloudSavesBackupDownloadJob::handleConfigurationChangedCallback(
    const tolvan::product_management::ProductConfiguration& configuration)
{
    if (m_configurationCallback) {
        m_configurationCallback(configuration);
    }
}

}  // namespace TolvanClient
