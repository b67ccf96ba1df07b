#include "client_core/jobs/InstallProductJob.h"

#include "client_core/jobs/InstallProductJobData.h"
#include "error_handling/TracedError.h"
#include "fundamentals/StdChronoClock.h"
#include "localization/LocalizedMessage.h"
#include "localization/MessageKeys.h"
#include "product_management/InstalledProducts.h"

#include <fmt/format.h>

#include <utility>

namespace TolvanClient {

using tolvan::scheduling::JobClassification;
using tolvan::scheduling::JobType;

namespace {

const Poco::Path& absoluteInstallationPrefix(const Poco::Path& prefix)
{
    if (!prefix.isAbsolute()) {
        throw tolvan::error_handling::TracedError(
            fmt::format("Installation location '{}' is not absolute", prefix.toString()));
    }
    return prefix;
}

}  // namespace

InstallProductJob::InstallProductJob(std::uint32_t jobId, tolvan::fundamentals::ProductId productId,
                                     std::string gameName, std::set<tolvan::fundamentals::ProductId> dlcs,
                                     tolvan::fundamentals::language::Language language, bool desktopShortcut,
                                     bool autoUpdateEnabled, tolvan::fundamentals::Optional<std::string> branch,
                                     Poco::Path installationPrefix,
                                     tolvan::website_data_legacy::ProductDetails productDetails,
                                     const JobRecentProgressTracker& tracker,
                                     tolvan::scheduling::ProductOperationPhase phase)
    : Job(jobId, JobClassification(JobType::ProductInstall, productId), phase),
      m_clock(&tolvan::fundamentals::stdChronoClock), m_gameName(std::move(gameName)),
      m_productId(std::move(productId)), m_dlcs(std::move(dlcs)), m_language(language),
      m_desktopShortcut(desktopShortcut), m_autoUpdateEnabled(autoUpdateEnabled), m_branch(std::move(branch)),
      m_installationPrefix(absoluteInstallationPrefix(installationPrefix)), m_productDetails(std::move(productDetails)),
      m_tracker(std::make_unique<JobRecentProgressTracker>(tracker))
{
}

InstallProductJob::InstallProductJob(const InstallProductJobData& data)
    : InstallProductJob(data.jobId(), data.productId(), data.gameName(), data.dlcs(), data.language(),
                        data.desktopShortcut(), data.autoUpdateEnabled(), data.branch(), data.installationPrefix(),
                        data.productDetails(), data.jobRecentProgressTracker(), data.phase())
{
}

InstallProductJob::InstallProductJob(const JobData& data)
    : InstallProductJob(dynamic_cast<const InstallProductJobData&>(data))
{
}

InstallProductJob::~InstallProductJob() = default;

std::string InstallProductJob::gameName() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_gameName;
}

std::set<tolvan::fundamentals::ProductId> InstallProductJob::dlcs() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_dlcs;
}

JobRecentProgressTracker InstallProductJob::jobRecentProgressTracker() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return *m_tracker;
}

std::shared_ptr<tolvan::scheduling::JobPresentationData> InstallProductJob::generateJobPresentationData()
{
    using tolvan::product_management::InstalledProducts;
    tolvan::localization::LocalizedMessage message(tolvan::localization::game_status::Installing);
    message.withArgument("gameName", gameName());
    const auto installed = InstalledProducts::Instance().tryProduct(m_productId);
    const JobRecentProgressTracker tracker = jobRecentProgressTracker();
    return std::make_shared<tolvan::scheduling::JobPresentationData>(tolvan::scheduling::JobPresentationData{
        jobId(), jobClassification(), jobState(), message,
        installed ? installed->installPath() : m_installationPrefix.toString(),
        tolvan::scheduling::JobProgress{tracker.recentProgress(), tracker.downloadSize(), tracker.patchingSize(),
                                        tracker.verificationSize(), tracker.phase()}});
}

}  // namespace TolvanClient

namespace TolvanClient {

// Placeholders until the preparation and the task handling are in place: the job ends at once.
void InstallProductJob::jobCreatedImpl() {}
bool InstallProductJob::awakeImpl()
{
    return false;
}
void InstallProductJob::stopExecutionImpl()
{
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    jobStopped();
}
void InstallProductJob::deleteImpl()
{
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    jobStopped();
}
void InstallProductJob::handleInstallResult(const tolvan::product_management::ProductOperationResultWithParam&) {}
void InstallProductJob::handleProgressUpdate(const tolvan::content_system::ProgressUpdate&) {}
void InstallProductJob::handleDownloadSizesCalculation(const std::uint64_t&, const std::uint64_t&, const std::uint64_t&)
{
}

}  // namespace TolvanClient
