#include "client_core/jobs/ExtrasDownloadJob.h"

#include "client_core/JobStatusLocalization.h"
#include "client_core/jobs/ExtrasDownloadJobData.h"
#include "client_core/jobs/internals/TaskEventBinding.h"
#include "localization/LocalizedMessage.h"

#include <utility>

namespace TolvanClient {

ExtrasDownloadJob::ExtrasDownloadJob(std::uint32_t jobId, tolvan::fundamentals::ProductId productId,
                                     tolvan::fundamentals::ProductId dlcId, tolvan::client_base::ExtrasId extrasId,
                                     std::string downloadTitle, std::vector<std::string> files,
                                     tolvan::fundamentals::language::Language language,
                                     const JobRecentProgressTracker& tracker,
                                     tolvan::scheduling::ProductOperationPhase phase,
                                     tolvan::fundamentals::GameReleaseKey parentGameReleaseKey)
    : Job(jobId, extrasDownloadClassification(dlcId, extrasId, parentGameReleaseKey), phase),
      m_productId(std::move(productId)), m_dlcId(std::move(dlcId)), m_extrasId(std::move(extrasId)),
      m_downloadTitle(std::move(downloadTitle)), m_files(std::move(files)), m_language(language),
      m_parentGameReleaseKey(std::move(parentGameReleaseKey)),
      m_tracker(std::make_unique<JobRecentProgressTracker>(tracker))
{
}

ExtrasDownloadJob::ExtrasDownloadJob(const ExtrasDownloadJobData& data)
    : ExtrasDownloadJob(data.jobId(), data.productId(), data.dlcId(), data.extrasId(), data.downloadTitle(),
                        data.files(), data.language(), data.jobRecentProgressTracker(), data.phase(),
                        data.parentGameReleaseKey())
{
}

ExtrasDownloadJob::ExtrasDownloadJob(const JobData& data)
    : ExtrasDownloadJob(dynamic_cast<const ExtrasDownloadJobData&>(data))
{
}

ExtrasDownloadJob::~ExtrasDownloadJob() = default;

std::string ExtrasDownloadJob::gameName() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_gameName;
}

std::uint64_t ExtrasDownloadJob::estimatedDownloadSize() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_estimatedDownloadSize;
}

std::pair<std::string, std::string> ExtrasDownloadJob::folders() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return {m_targetFolder, m_downloadFolder};
}

JobRecentProgressTracker ExtrasDownloadJob::jobRecentProgressTracker() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return *m_tracker;
}

std::shared_ptr<tolvan::scheduling::JobPresentationData> ExtrasDownloadJob::generateJobPresentationData()
{
    tolvan::localization::LocalizedMessage message{std::string(tolvan::client::localization::job_status::Extras)};
    message.withArgument("action", m_downloadTitle);
    std::string target;
    std::uint64_t estimate = 0;
    JobRecentProgressTracker tracker;
    {
        const std::lock_guard lock(m_fieldsMutex);
        message.withArgument("gameName", m_gameName);
        target = m_targetFolder;
        estimate = m_estimatedDownloadSize;
        tracker = *m_tracker;
    }
    tolvan::scheduling::JobProgress progress{tracker.recentProgress(), tracker.downloadSize(), tracker.patchingSize(),
                                             tracker.verificationSize(), tracker.phase()};
    if (tracker.recentProgress().phaseProgress == 0 && tracker.downloadSize() == 0) {
        progress = tolvan::scheduling::JobProgress{};
        progress.downloadSize = estimate;
    }
    return std::make_shared<tolvan::scheduling::JobPresentationData>(
        tolvan::scheduling::JobPresentationData{jobId(), jobClassification(), jobState(), message, target, progress});
}

// Placeholders until the task handling is in place: the job ends at once.
void ExtrasDownloadJob::jobCreatedImpl() {}
bool ExtrasDownloadJob::awakeImpl()
{
    return false;
}
void ExtrasDownloadJob::stopExecutionImpl()
{
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    jobStopped();
}
void ExtrasDownloadJob::deleteImpl()
{
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    jobStopped();
}
void ExtrasDownloadJob::handleProgressUpdate(const tolvan::content_system::ProgressUpdate&) {}

}  // namespace TolvanClient
