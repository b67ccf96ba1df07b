#pragma once

#include "client_core/jobs/JobResult.h"
#include "content_system/ProgressUpdate.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ProductId.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductOperationResult.h"
#include "scheduling/ClientTask.h"

#include <Poco/BasicEvent.h>
#include <Poco/Mutex.h>

#include <QObject>

#include <string>

namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::cloud_storage {
class CloudSavesSynchronizer;
}

namespace TolvanClient {

// Downloads a backup of the product's cloud saves into "!Cloud Sync Backup" inside the job's
// folder, on the installer sub-system: loads the product's client credentials, retrieves its
// configuration and asks the synchroniser for the backup. Reports through its two signals
// (emitted on the sub-system's thread: connect them directly) and posts one result on every path
// that ends normally. `abort` may be called from any thread.
class CloudSavesBackupDownloadTask : public QObject, public tolvan::scheduling::ClientTask {
    Q_OBJECT
public:
    Poco::BasicEvent<const JobResult<std::string>, Poco::FastMutex> resultEvent;

    CloudSavesBackupDownloadTask(tolvan::fundamentals::ProductId productId,
                                 tolvan::http::AuthenticatedRequestSender& requestSender,
                                 tolvan::cloud_storage::CloudSavesSynchronizer& synchronizer,
                                 const std::string& downloadFolder);

    tolvan::fundamentals::ProductId productId() const override;
    std::string idString() const override;
    tolvan::scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    tolvan::scheduling::SubSystemId subSystemId() const override;
    bool isPeriodicallyScheduled() const override;
    void onAuthLost() override;
    void abort(tolvan::fundamentals::AbortReason reason) override;

    const std::string& backupFolder() const { return m_backupFolder; }

signals:
    void progressEvent(const tolvan::content_system::ProgressUpdate& update);
    void configurationChanged(const tolvan::product_management::ProductConfiguration& configuration);

protected:
    ~CloudSavesBackupDownloadTask() override;
    void doWorkImpl() override;

private:
    void postNotificationFinished(tolvan::product_management::ProductOperationResult result);
    void emitProgress(float percent);

    tolvan::fundamentals::ProductId m_productId;
    tolvan::http::AuthenticatedRequestSender& m_requestSender;
    tolvan::fundamentals::AbortSignal m_abortSignal;
    tolvan::cloud_storage::CloudSavesSynchronizer& m_synchronizer;
    std::string m_backupFolder;
};

}  // namespace TolvanClient
