#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "sql_fundamentals/Entity.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::website_data {

// One cached picture of a release for a user: its resource key ("type", such as
// "avatar/menu_big_2" or an image kind of a product) and the name of its file in the release
// folder, kept in tables WebCache, WebCacheResourceTypes and WebCacheResources. A plain value.
class WebCacheResource : public sql_fundamentals::Entity {
public:
    WebCacheResource(fundamentals::GameReleaseKey releaseKey, std::string type, std::string filename,
                     unsigned long long userId);
    // An empty file name, as a probe to retrieve.
    WebCacheResource(fundamentals::GameReleaseKey releaseKey, std::string type, unsigned long long userId);

    const fundamentals::GameReleaseKey& releaseKey() const { return m_releaseKey; }
    const std::string& type() const { return m_type; }
    const std::string& filename() const { return m_filename; }
    unsigned long long userId() const { return m_userId; }

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    friend bool operator==(const WebCacheResource& left, const WebCacheResource& right);

private:
    fundamentals::GameReleaseKey m_releaseKey;
    std::string m_type;
    std::string m_filename;
    unsigned long long m_userId;
};

// One resource of a download: its key, its file name (the end of its URL), the full local path
// (target folder and file name) and the URL.
struct ResourceInfo {
    std::string type;
    std::string filename;
    std::string path;
    std::string url;

    friend bool operator==(const ResourceInfo&, const ResourceInfo&) = default;
};

// The folder a download fills and its resources in order.
struct ResourceDownloadInfo {
    std::string folder;
    std::vector<ResourceInfo> resources;

    friend bool operator==(const ResourceDownloadInfo&, const ResourceDownloadInfo&) = default;
};

// Records that the release's pictures were looked after for the user and there are none. A second
// marker (or one beside resources) fails with the database error of the unique key: remove the
// release's records first. Takes the write lock for the call when the session does not hold it.
void storeEmptyWebCache(sql_fundamentals::DatabaseSession& session, const fundamentals::GameReleaseKey& releaseKey,
                        unsigned long long userId);
// Whether the release has a record for the user, with resources or as the empty marker.
bool isWebCacheStored(sql_fundamentals::DatabaseSession& session, const fundamentals::GameReleaseKey& releaseKey,
                      unsigned long long userId);
// What is recorded of the release's pictures for the user: nothing, the empty marker alone (it has
// none) or resources.
enum class StoredWebCache { None, Empty, WithResources };
// Asked for every release of the library on every load: compiled once per session.
StoredWebCache storedWebCacheOf(sql_fundamentals::DatabaseSession& session,
                                const fundamentals::GameReleaseKey& releaseKey, unsigned long long userId);
// Stores the resource's record; false, without writing, when it is stored with that file name.
bool storeResourceInDb(sql_fundamentals::DatabaseSession& session, const fundamentals::GameReleaseKey& releaseKey,
                       unsigned long long userId, const ResourceInfo& info);
// The records of one release, in the order the database gives them.
std::vector<WebCacheResource> allWebCacheResources(sql_fundamentals::DatabaseSession& session,
                                                   const fundamentals::GameReleaseKey& releaseKey,
                                                   unsigned long long userId);
// Every release of the user with its records; a release with only the empty marker has none.
std::unordered_map<fundamentals::GameReleaseKey, std::vector<WebCacheResource>>
allWebCacheResources(sql_fundamentals::DatabaseSession& session, unsigned long long userId);
// Deletes the release's records for the user (its resources go with it). Takes the write lock for
// the call when the session does not hold it.
void removeWebCacheResourcesOf(sql_fundamentals::DatabaseSession& session,
                               const fundamentals::GameReleaseKey& releaseKey, unsigned long long userId);

}  // namespace tolvan::website_data
