#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "website_data/UserData.h"
#include "website_data/WebCacheDownloaderInterface.h"
#include "website_data/WebCacheResource.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
class HttpRequest;
}  // namespace tolvan::http

namespace tolvan::website_data::internals {

// How many threads at most fetch the files of one request.
inline constexpr std::size_t webCacheDownloadThreads = 4;

// What a finished request hands to the main thread.
class SuccessNotification {
public:
    explicit SuccessNotification(WebCacheDownloaderRequestStatus status) : m_status(status) {}
    virtual ~SuccessNotification() = default;
    WebCacheDownloaderRequestStatus status() const { return m_status; }

private:
    WebCacheDownloaderRequestStatus m_status;
};

class UserDataDownloadedNotification : public SuccessNotification {
public:
    UserDataDownloadedNotification(WebCacheDownloaderRequestStatus status, UserData userData)
        : SuccessNotification(status), m_userData(std::move(userData))
    {
    }
    const UserData& userData() const { return m_userData; }

private:
    UserData m_userData;
};

class ResourceDownloadedNotification : public SuccessNotification {
public:
    ResourceDownloadedNotification(WebCacheDownloaderRequestStatus status, fundamentals::GameReleaseKey releaseKey,
                                   std::vector<ResourceInfo> resources)
        : SuccessNotification(status), m_releaseKey(std::move(releaseKey)), m_resources(std::move(resources))
    {
    }
    const fundamentals::GameReleaseKey& releaseKey() const { return m_releaseKey; }
    const std::vector<ResourceInfo>& resources() const { return m_resources; }

private:
    fundamentals::GameReleaseKey m_releaseKey;
    std::vector<ResourceInfo> m_resources;
};

// Whether a picture URL may carry the user's token: https to one of the service's own hosts.
using OwnHostCheck = std::function<bool(const std::string& url)>;
// The service's hosts ("host" or "host:port"), compared ignoring case.
bool isOwnHostUrl(const std::string& url, const std::set<std::string>& ownHosts);

// One download of pictures into one folder of the web cache.
class AbstractRequest {
public:
    explicit AbstractRequest(std::string rootPath) : m_rootPath(std::move(rootPath)) {}
    virtual ~AbstractRequest() = default;

    // Downloads the missing files of the list concurrently, removes stray files and records what
    // is there. Runs on a worker thread; every file thread is joined before it returns.
    virtual std::shared_ptr<SuccessNotification> perform(http::AuthenticatedRequestSender& sender,
                                                         const fundamentals::AbortSignal& abortSignal,
                                                         const OwnHostCheck& ownHost) const;
    virtual std::vector<ResourceInfo> storeResources(const ResourceDownloadInfo& info) const = 0;
    virtual ResourceDownloadInfo generateResourceDownloadInfo() const = 0;
    virtual std::shared_ptr<SuccessNotification>
    generateSuccessNotification(WebCacheDownloaderRequestStatus status, std::vector<ResourceInfo> stored) const = 0;
    // The folder the request fills, which requests of one folder are serialised on.
    virtual std::string folder() const = 0;

protected:
    std::string m_rootPath;
};

class UserDataDownloadRequest : public AbstractRequest {
public:
    UserDataDownloadRequest(std::string rootPath, UserData userData)
        : AbstractRequest(std::move(rootPath)), m_userData(std::move(userData))
    {
    }
    std::vector<ResourceInfo> storeResources(const ResourceDownloadInfo& info) const override;
    ResourceDownloadInfo generateResourceDownloadInfo() const override;
    std::shared_ptr<SuccessNotification> generateSuccessNotification(WebCacheDownloaderRequestStatus status,
                                                                     std::vector<ResourceInfo> stored) const override;
    std::string folder() const override;

private:
    UserData m_userData;
};

class ProductResourceDownloadRequest : public AbstractRequest {
public:
    ProductResourceDownloadRequest(std::string rootPath, unsigned long long userId,
                                   fundamentals::GameReleaseKey releaseKey,
                                   std::map<std::string, std::string> resources,
                                   fundamentals::Optional<std::string> path)
        : AbstractRequest(std::move(rootPath)), m_userId(userId), m_releaseKey(std::move(releaseKey)),
          m_resources(std::move(resources)), m_path(std::move(path))
    {
    }
    std::vector<ResourceInfo> storeResources(const ResourceDownloadInfo& info) const override;
    ResourceDownloadInfo generateResourceDownloadInfo() const override;
    std::shared_ptr<SuccessNotification> generateSuccessNotification(WebCacheDownloaderRequestStatus status,
                                                                     std::vector<ResourceInfo> stored) const override;
    std::string folder() const override;

private:
    unsigned long long m_userId;
    fundamentals::GameReleaseKey m_releaseKey;
    std::map<std::string, std::string> m_resources;
    fundamentals::Optional<std::string> m_path;
};

// A low-priority Get of the URL with an 8-second time-out, authenticated as asked.
http::HttpRequest createWebcacheFileRequest(const std::string& url, bool authenticated);

// A picture URL as it is fetched: http becomes https and "//" gets "https:" in front.
std::string normalizedPictureUrl(const std::string& url);

}  // namespace tolvan::website_data::internals
