#include "client_core/jobs/UpdateProductJob.h"

#include "client_core/JobStatusLocalization.h"
#include "client_core/jobs/UpdateProductJobData.h"
#include "fundamentals/StdChronoClock.h"
#include "localization/LocalizedMessage.h"
#include "product_management/InstalledProducts.h"

#include <utility>

namespace TolvanClient {

using tolvan::scheduling::JobClassification;
using tolvan::scheduling::JobType;

UpdateProductJob::UpdateProductJob(std::uint32_t jobId,
                                   const tolvan::product_management::ProductBuildIdentification& identification,
                                   const JobRecentProgressTracker& tracker, bool verifying,
                                   tolvan::scheduling::ProductOperationPhase phase)
    : Job(jobId, JobClassification(JobType::ProductUpdate, identification.productId), phase),
      m_clock(&tolvan::fundamentals::stdChronoClock), m_productId(identification.productId),
      m_identification(identification), m_tracker(std::make_unique<JobRecentProgressTracker>(tracker)),
      m_verifying(verifying)
{
}

UpdateProductJob::UpdateProductJob(const UpdateProductJobData& data)
    : UpdateProductJob(data.jobId(), data.buildIdentification(), data.jobRecentProgressTracker(), data.isVerifying(),
                       data.phase())
{
}

UpdateProductJob::UpdateProductJob(const JobData& data)
    : UpdateProductJob(dynamic_cast<const UpdateProductJobData&>(data))
{
}

UpdateProductJob::~UpdateProductJob() = default;

std::string UpdateProductJob::gameName() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_gameName;
}

tolvan::fundamentals::Optional<unsigned long long> UpdateProductJob::buildId() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_identification.buildId;
}

std::set<tolvan::fundamentals::ProductId> UpdateProductJob::dlcs() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_identification.dlcs;
}

tolvan::fundamentals::language::Language UpdateProductJob::language() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_identification.language;
}

tolvan::fundamentals::Optional<std::string> UpdateProductJob::branch() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_identification.branch;
}

tolvan::product_management::ProductBuildIdentification UpdateProductJob::buildIdentification() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_identification;
}

JobRecentProgressTracker UpdateProductJob::jobRecentProgressTracker() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return *m_tracker;
}

std::shared_ptr<tolvan::scheduling::JobPresentationData> UpdateProductJob::generateJobPresentationData()
{
    using tolvan::product_management::InstalledProducts;
    tolvan::localization::LocalizedMessage message{std::string(tolvan::client::localization::job_status::Updating)};
    message.withArgument("gameName", gameName());
    const auto installed = InstalledProducts::Instance().tryProduct(m_productId);
    const JobRecentProgressTracker tracker = jobRecentProgressTracker();
    return std::make_shared<tolvan::scheduling::JobPresentationData>(tolvan::scheduling::JobPresentationData{
        jobId(), jobClassification(), jobState(), message, installed ? installed->installPath() : std::string(),
        tolvan::scheduling::JobProgress{tracker.recentProgress(), tracker.downloadSize(), tracker.patchingSize(),
                                        tracker.verificationSize(), tracker.phase()}});
}

// Placeholders until the task handling is in place: the job ends at once.
void UpdateProductJob::refreshGameViewInformation() {}
void UpdateProductJob::jobCreatedImpl() {}
bool UpdateProductJob::awakeImpl()
{
    return false;
}
void UpdateProductJob::stopExecutionImpl()
{
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    jobStopped();
}
void UpdateProductJob::deleteImpl()
{
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    jobStopped();
}
void UpdateProductJob::handleProgressUpdate(const tolvan::content_system::ProgressUpdate&) {}
void UpdateProductJob::handleUpdateProductResult(const tolvan::product_modification::ProductOperationState&,
                                                 const tolvan::product_management::ProductOperationResultWithParam&,
                                                 const unsigned long long&)
{
}
void UpdateProductJob::handleDownloadSizesCalculation(const unsigned long long&, const unsigned long long&,
                                                      const unsigned long long&)
{
}
void UpdateProductJob::handleSelectedDlcs(const std::set<tolvan::fundamentals::ProductId>&) {}

}  // namespace TolvanClient
