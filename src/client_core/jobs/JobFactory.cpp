/*
 * Rebuilds a job from its stored data by switching on the job type and casting the data to the
 * class that belongs to that type. Jobs restored this way keep their stored id, progress and
 * phase, unlike newly added ones, which start with a fresh id and no phase.
 */
#include "client_core/jobs/JobFactory.h"

#include "client_core/jobs/CloudSavesBackupDownloadJob.h"
#include "client_core/jobs/CloudSavesBackupDownloadJobData.h"
#include "client_core/jobs/ExtrasDownloadJob.h"
#include "client_core/jobs/ExtrasDownloadJobData.h"
#include "client_core/jobs/InstallProductJob.h"
#include "client_core/jobs/InstallProductJobData.h"
#include "client_core/jobs/Job.h"
#include "client_core/jobs/JobData.h"
#include "client_core/jobs/UpdateProductJob.h"
#include "client_core/jobs/UpdateProductJobData.h"

#include <stdexcept>
#include <string>

namespace TolvanClient {

using tolvan::scheduling::JobType;

JobFactory::~JobFactory() = default;

std::shared_ptr<Job> JobFactory::create(const JobData& data)
{
    // The type in the classification and the class of the data have to agree: the reference casts
    // below throw std::bad_cast when they do not, which a handler for std::logic_error does not
    // catch. A new job type needs its own case here.
    switch (data.jobClassification().jobType()) {
    case JobType::ExtrasDownload:
        return std::make_shared<ExtrasDownloadJob>(dynamic_cast<const ExtrasDownloadJobData&>(data));
    case JobType::ProductInstall: {
        const auto& install = dynamic_cast<const InstallProductJobData&>(data);
        // Passed field by field in the constructor's order. The shortcut and auto-update flags are
        // neighbours of the same type, so swapping them would still compile.
        return std::make_shared<InstallProductJob>(
            install.jobId(), install.productId(), install.gameName(), install.dlcs(), install.language(),
            install.desktopShortcut(), install.autoUpdateEnabled(), install.branch(), install.installationPrefix(),
            install.productDetails(), install.jobRecentProgressTracker(), install.phase());
    }
    case JobType::ProductUpdate: {
        const auto& update = dynamic_cast<const UpdateProductJobData&>(data);
        return std::make_shared<UpdateProductJob>(update.jobId(), update.buildIdentification(),
                                                  update.jobRecentProgressTracker(), update.isVerifying(),
                                                  update.phase());
    }
    case JobType::CloudSavesBackup:
        return std::make_shared<CloudSavesBackupDownloadJob>(
            dynamic_cast<const CloudSavesBackupDownloadJobData&>(data));
    default:
        break;
    }
    // Job types are logged as their numbers: a stored type may have no name in this version.
    throw std::logic_error("Unsupported job type: " +
                           std::to_string(static_cast<std::int32_t>(data.jobClassification().jobType())));
}

}  // namespace TolvanClient
