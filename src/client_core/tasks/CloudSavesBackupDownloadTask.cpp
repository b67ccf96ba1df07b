#include "client_core/tasks/CloudSavesBackupDownloadTask.h"

#include "cloud_storage/CloudSavesSynchronizer.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/TimeoutError.h"
#include "fundamentals/Waiting.h"
#include "product_management/ProductOperationResults.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "service_message_interchange/SynchronizationEnums.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "website_data/ProductAuthorization.h"
#include "website_data_content/ProductConfigurationRetrieval.h"

#include <chrono>
#include <set>

namespace TolvanClient {

using tolvan::product_management::ProductOperationResult;
using tolvan::scheduling::ProductOperationPhase;
using tolvan::service_library::Logger;

CloudSavesBackupDownloadTask::CloudSavesBackupDownloadTask(tolvan::fundamentals::ProductId productId,
                                                           tolvan::http::AuthenticatedRequestSender& requestSender,
                                                           tolvan::cloud_storage::CloudSavesSynchronizer& synchronizer,
                                                           const std::string& downloadFolder)
    : m_productId(std::move(productId)), m_requestSender(requestSender), m_synchronizer(synchronizer),
      m_backupFolder(tolvan::fundamentals::path_algorithms::appendPath(downloadFolder, "!Cloud Sync Backup"))
{
}

CloudSavesBackupDownloadTask::~CloudSavesBackupDownloadTask() = default;

tolvan::fundamentals::ProductId CloudSavesBackupDownloadTask::productId() const
{
    return m_productId;
}

std::string CloudSavesBackupDownloadTask::idString() const
{
    return "CloudSavesBackupDownloadTask";
}

tolvan::scheduling::AnonymousModeReaction CloudSavesBackupDownloadTask::reactionToAnonymousMode() const
{
    return tolvan::scheduling::AnonymousModeReaction::Abort;
}

tolvan::scheduling::SubSystemId CloudSavesBackupDownloadTask::subSystemId() const
{
    return tolvan::scheduling::SubSystemId::installer;
}

bool CloudSavesBackupDownloadTask::isPeriodicallyScheduled() const
{
    return false;
}

void CloudSavesBackupDownloadTask::onAuthLost()
{
    abort(tolvan::fundamentals::AbortReason::AuthLost);
}

void CloudSavesBackupDownloadTask::abort(tolvan::fundamentals::AbortReason reason)
{
    m_synchronizer.abortSync(m_productId);
    m_abortSignal.signal(reason);
}

void CloudSavesBackupDownloadTask::emitProgress(float percent)
{
    emit progressEvent(tolvan::content_system::ProgressUpdate{ProductOperationPhase::DownloadingFiles, percent, 0, 0});
}

void CloudSavesBackupDownloadTask::doWorkImpl()
{
    using tolvan::product_management::productOperationResultFromAbortReason;
    if (m_abortSignal) {
        postNotificationFinished(productOperationResultFromAbortReason(m_abortSignal.reason()));
        return;
    }
    tolvan::website_data::ProductAuthorization authorization(m_productId);
    tolvan::product_management::ProductConfiguration configuration(m_productId);
    {
        tolvan::product_storage::tolvan_db::TolvanDb db(
            "CloudSavesBackupDownloadTask::doWorkImpl ProductConfigurationRetrieval");
        const auto stored = tolvan::website_data::tryLoadAuthorisedProduct(db.session(), m_productId);
        if (!stored) {
            Logger::Error("Failed to retrieve product auth info for '{}' for cloud save backup download.", m_productId);
            db.release();
            postNotificationFinished(ProductOperationResult::ServerProblem);
            return;
        }
        authorization = *stored;
        configuration =
            tolvan::website_data::ProductConfigurationRetrieval(m_requestSender, m_abortSignal)
                .retrieve(db.session(), m_productId, authorization.clientId(), authorization.clientSecret());
        db.release();
    }
    emit configurationChanged(configuration);
    try {
        tolvan::fundamentals::waitUntil([this] { return m_synchronizer.isConnected(); },
                                        tolvan::fundamentals::stdChronoClock, std::chrono::milliseconds(100),
                                        std::chrono::minutes(1));
    } catch (const tolvan::fundamentals::TimeoutError&) {
        Logger::Warning("CloudSavesBackupDownloadTask timed out while waiting for the synchronizer to be connected to "
                        "the Communication Service.");
        postNotificationFinished(ProductOperationResult::FailConnectionProblem);
        return;
    }
    emitProgress(0);
    const auto& cloudSaves = configuration.cloudSaves().value();
    const auto result =
        m_synchronizer.syncBackup(m_productId, authorization, cloudSaves, m_backupFolder, std::chrono::minutes(0),
                                  m_abortSignal, [this](float percent) { emitProgress(percent); });
    emitProgress(100);
    if (m_abortSignal) {
        postNotificationFinished(productOperationResultFromAbortReason(m_abortSignal.reason()));
    } else if (tolvan::service_message_interchange::isSyncResultSuccess(result)) {
        postNotificationFinished(ProductOperationResult::Success);
    } else if (tolvan::service_message_interchange::isSyncResultAborted(result)) {
        postNotificationFinished(ProductOperationResult::AbortOnUserRequest);
    } else {
        postNotificationFinished(ProductOperationResult::FailConnectionProblem);
    }
}

void CloudSavesBackupDownloadTask::postNotificationFinished(ProductOperationResult result)
{
    const JobResult<std::string> jobResult(m_backupFolder, {},
                                           tolvan::product_management::ProductOperationResultWithParam{result, {}},
                                           tolvan::product_modification::ProductOperationState::Nothing, 0);
    resultEvent.notify(this, jobResult);
}

}  // namespace TolvanClient
