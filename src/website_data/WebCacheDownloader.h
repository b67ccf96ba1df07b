#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "website_data/UserData.h"
#include "website_data/WebCacheDownloaderInterface.h"
#include "website_data/WebCacheResource.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

Q_DECLARE_INTERFACE(tolvan::website_data::WebCacheDownloaderInterface, "WebCacheDownloaderInterface")

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::scheduling {
class OperationExecutor;
}
namespace tolvan::service_message_interchange {
class ClientServiceInterface;
}

namespace tolvan::website_data {

namespace internals {
class AbstractRequest;
class WebCacheFolderLocks;
}  // namespace internals

// Downloads the pictures of the web cache in the background: the signed-in user's avatar into the
// user folder and a release's images into its folder, on an executor of its own (3 requests at a
// time, one thread per file). Results come back as signals from serviceCalls(), on the thread that
// calls it. Downloads are off until setDownloadsEnabled(true). The user's token goes only with
// https requests to the service's own hosts; requests of one folder run one after another.
class WebCacheDownloader : public QObject, public WebCacheDownloaderInterface {
    Q_OBJECT
    Q_INTERFACES(tolvan::website_data::WebCacheDownloaderInterface)

public:
    using OwnHosts = std::function<std::set<std::string>()>;

    // The service's own hosts are those of the configuration.
    WebCacheDownloader(service_message_interchange::ClientServiceInterface& clientService, std::string rootPath,
                       http::AuthenticatedRequestSender& sender);
    WebCacheDownloader(service_message_interchange::ClientServiceInterface& clientService, std::string rootPath,
                       http::AuthenticatedRequestSender& sender, OwnHosts ownHosts);
    // Aborts what runs, joins every thread of the downloader and returns.
    ~WebCacheDownloader() override;

    void setDownloadsEnabled(bool enabled);
    void requestUserDataResources(const UserData& userData) override;
    void requestProductResources(unsigned long long userId, const fundamentals::GameReleaseKey& releaseKey,
                                 const std::map<std::string, std::string>& resources,
                                 const fundamentals::Optional<std::string>& path) override;
    void serviceCalls();
    bool anyExecutorsRunning() const;
    std::string webCacheRootPath() const override;

signals:
    void resourceDownloaded(const tolvan::fundamentals::GameReleaseKey& releaseKey,
                            tolvan::website_data::WebCacheDownloaderRequestStatus status,
                            const std::vector<tolvan::website_data::ResourceInfo>& resources);
    void userDataDownloaded(const tolvan::website_data::UserData& userData,
                            tolvan::website_data::WebCacheDownloaderRequestStatus status);

private:
    void scheduleRequest(std::shared_ptr<const internals::AbstractRequest> request, std::string name);

    std::shared_ptr<fundamentals::AbortSignal> m_abortSignal;
    const std::string m_rootPath;
    http::AuthenticatedRequestSender& m_sender;
    const OwnHosts m_ownHosts;
    std::shared_ptr<internals::WebCacheFolderLocks> m_folderLocks;
    std::unique_ptr<scheduling::OperationExecutor> m_executor;
};

}  // namespace tolvan::website_data
