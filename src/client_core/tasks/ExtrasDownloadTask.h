#pragma once

#include "client_base/ExtrasId.h"
#include "client_core/jobs/JobResult.h"
#include "content_system/ProgressUpdate.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ProductId.h"
#include "product_management/ProductOperationResult.h"
#include "scheduling/ClientTask.h"
#include "website_data_legacy/ProductDetails.h"

#include <Poco/BasicEvent.h>
#include <Poco/JSON/Object.h>
#include <Poco/Mutex.h>

#include <QObject>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace tolvan::fundamentals {
class PauseSignal;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace TolvanClient {

// The delays between fetches of an extra after the connection dropped: 250 ms, then four times
// the one before, at most 30 s.
std::chrono::milliseconds extrasRetryDelay(unsigned attempt);

// Downloads the chosen files of one extra (goody) into the download folder and moves them into the
// target folder, on the installer sub-system. Reports through progressEvent (emitted on the
// sub-system's thread: connect it directly) and posts exactly one result through resultEvent on
// every path that ends normally. A dropped connection starts the fetch again after a growing
// delay, during which an abort or a pause is heeded. `abort` may be called from any thread.
class ExtrasDownloadTask : public QObject, public tolvan::scheduling::ClientTask {
    Q_OBJECT
public:
    Poco::BasicEvent<const JobResult<std::string>, Poco::FastMutex> resultEvent;

    ExtrasDownloadTask(tolvan::fundamentals::ProductId productId, tolvan::fundamentals::ProductId dlcId,
                       tolvan::client_base::ExtrasId extrasId, std::vector<std::string> files,
                       tolvan::website_data_legacy::ProductDetails details,
                       tolvan::http::AuthenticatedRequestSender& requestSender,
                       const tolvan::fundamentals::PauseSignal& pauseSignal, std::string targetFolder,
                       std::string downloadFolder);

    tolvan::fundamentals::ProductId productId() const override;
    tolvan::client_base::ExtrasId extrasId() const override;
    std::string idString() const override;
    tolvan::scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    tolvan::scheduling::SubSystemId subSystemId() const override;
    bool isPeriodicallyScheduled() const override;
    void onAuthLost() override;
    void abort(tolvan::fundamentals::AbortReason reason) override;

    void markTaskForCleanup();
    // Null when the details do not hold the extra.
    Poco::JSON::Object::Ptr readProductObjectForExtras(const tolvan::client_base::ExtrasId& extrasId);
    // The "downlink" of every chosen file, in the order of the object's "files"; 0 on success, 2
    // when the files cannot be read.
    int readProductFilesFromObject(const Poco::JSON::Object::Ptr& object, std::vector<std::string>& links);
    // False when the connection dropped and the fetch is to be tried again.
    bool retrieveAndInstallExtra(std::vector<std::string>& links);
    void taskFinished(tolvan::product_management::ProductOperationResult result);
    void postNotificationFinished(tolvan::product_management::ProductOperationResult result);

signals:
    void progressEvent(const tolvan::content_system::ProgressUpdate& update);

protected:
    ~ExtrasDownloadTask() override;
    void doWorkImpl() override;

private:
    // Waits the delay in short steps, returning early once aborted; waits while paused.
    void backOff(unsigned attempt);

    std::atomic<bool> m_cleanup{false};
    tolvan::fundamentals::ProductId m_productId;
    tolvan::fundamentals::ProductId m_dlcId;
    tolvan::client_base::ExtrasId m_extrasId;
    std::vector<std::string> m_files;
    tolvan::website_data_legacy::ProductDetails m_details;
    tolvan::http::AuthenticatedRequestSender& m_requestSender;
    tolvan::fundamentals::AbortSignal m_abortSignal;
    const tolvan::fundamentals::PauseSignal& m_pauseSignal;
    std::string m_targetFolder;
    std::string m_downloadFolder;
};

}  // namespace TolvanClient
