/*
 * Builds the stored records of four kinds of product job: installs, updates, extras downloads and
 * cloud saves backups. Each constructor does two things: it hands the base a job id and a
 * classification made from the job type and its ids, then moves the remaining arguments into
 * members. Nothing is checked here, so a record holds whatever its creator passed.
 */
#include "client_core/jobs/CloudSavesBackupDownloadJobData.h"
#include "client_core/jobs/ExtrasDownloadJobData.h"
#include "client_core/jobs/InstallProductJobData.h"
#include "client_core/jobs/UpdateProductJobData.h"

#include <utility>

namespace TolvanClient {

using tolvan::scheduling::JobClassification;
using tolvan::scheduling::JobType;

// Puts the extras classification together in one place, from the DLC, the extra and the parent
// release key. The product id that the job data also carries is not part of it, so two downloads
// that differ just in that id are classified alike.
tolvan::scheduling::JobClassification
extrasDownloadClassification(const tolvan::fundamentals::ProductId& dlcId,
                             const tolvan::client_base::ExtrasId& extrasId,
                             const tolvan::fundamentals::GameReleaseKey& parentGameReleaseKey)
{
    return JobClassification(JobType::ExtrasDownload, dlcId, extrasId, parentGameReleaseKey);
}

// The base is initialised before the members, whatever is written in the list, so the
// classification reads productId while it is still whole; the move into m_productId comes later.
// Branch, language and DLCs do not enter the classification.
InstallProductJobData::InstallProductJobData(std::uint32_t jobId, tolvan::fundamentals::ProductId productId,
                                             std::string gameName, std::set<tolvan::fundamentals::ProductId> dlcs,
                                             tolvan::fundamentals::language::Language language, bool desktopShortcut,
                                             bool autoUpdateEnabled, tolvan::fundamentals::Optional<std::string> branch,
                                             Poco::Path installationPrefix,
                                             tolvan::website_data_legacy::ProductDetails productDetails,
                                             JobRecentProgressTracker tracker,
                                             tolvan::scheduling::ProductOperationPhase phase)
    : JobData(jobId, JobClassification(JobType::ProductInstall, productId)), m_gameName(std::move(gameName)),
      m_productId(std::move(productId)), m_dlcs(std::move(dlcs)), m_language(language),
      m_desktopShortcut(desktopShortcut), m_autoUpdateEnabled(autoUpdateEnabled), m_branch(std::move(branch)),
      m_installationPrefix(std::move(installationPrefix)), m_productDetails(std::move(productDetails)),
      m_tracker(tracker), m_phase(phase)
{
}

InstallProductJobData::~InstallProductJobData() = default;

// The product id is taken from inside buildIdentification for the base, and the whole
// identification is moved into its member afterwards. Build, branch and the verifying flag stay
// out of the classification, so an update and a verification of one product are classified alike.
UpdateProductJobData::UpdateProductJobData(std::uint32_t jobId, std::string gameName,
                                           tolvan::product_management::ProductBuildIdentification buildIdentification,
                                           JobRecentProgressTracker tracker, bool verifying,
                                           tolvan::scheduling::ProductOperationPhase phase)
    : JobData(jobId, JobClassification(JobType::ProductUpdate, buildIdentification.productId)),
      m_gameName(std::move(gameName)), m_buildIdentification(std::move(buildIdentification)), m_tracker(tracker),
      m_verifying(verifying), m_phase(phase)
{
}

UpdateProductJobData::~UpdateProductJobData() = default;

// The helper receives dlcId, extrasId and the release key by const reference while the base is
// built, which leaves them intact for the moves that follow.
ExtrasDownloadJobData::ExtrasDownloadJobData(
    std::uint32_t jobId, tolvan::fundamentals::ProductId productId, tolvan::fundamentals::ProductId dlcId,
    tolvan::client_base::ExtrasId extrasId, std::string downloadTitle, std::vector<std::string> files,
    tolvan::fundamentals::language::Language language, JobRecentProgressTracker tracker,
    tolvan::scheduling::ProductOperationPhase phase, tolvan::fundamentals::GameReleaseKey parentGameReleaseKey)
    : JobData(jobId, extrasDownloadClassification(dlcId, extrasId, parentGameReleaseKey)),
      m_productId(std::move(productId)), m_dlcId(std::move(dlcId)), m_extrasId(std::move(extrasId)),
      m_downloadTitle(std::move(downloadTitle)), m_files(std::move(files)), m_language(language), m_tracker(tracker),
      m_phase(phase), m_parentGameReleaseKey(std::move(parentGameReleaseKey))
{
}

ExtrasDownloadJobData::~ExtrasDownloadJobData() = default;

// Classified by job type and product alone: backups of one product in two languages get the same
// classification, and the language is kept just as data.
CloudSavesBackupDownloadJobData::CloudSavesBackupDownloadJobData(std::uint32_t jobId,
                                                                 tolvan::fundamentals::ProductId productId,
                                                                 tolvan::fundamentals::language::Language language,
                                                                 JobRecentProgressTracker tracker,
                                                                 tolvan::scheduling::ProductOperationPhase phase)
    : JobData(jobId, JobClassification(JobType::CloudSavesBackup, productId)), m_productId(std::move(productId)),
      m_language(language), m_tracker(tracker), m_phase(phase)
{
}

CloudSavesBackupDownloadJobData::~CloudSavesBackupDownloadJobData() = default;

}  // namespace TolvanClient
