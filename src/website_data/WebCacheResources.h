#pragma once

#include "fundamentals/GameReleaseKey.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::website_data {

class WebCacheResource;

// The cached pictures of one folder as resource keys mapped to the file URLs of their files,
// ordered by key. Empty until reload(). Not locked: its owner serialises access.
class WebCacheResources {
public:
    WebCacheResources(std::string folder, unsigned long long userId);
    virtual ~WebCacheResources();

    // Reads the set again from where it is recorded.
    virtual void reload() = 0;
    // Deletes the folder with everything in it (unless it lies outside the web-cache root) and the
    // records of the set, then reloads.
    virtual void removeAll() = 0;

    bool empty() const { return m_resources.empty(); }
    std::size_t size() const { return m_resources.size(); }
    // The URL of the key, or an empty text.
    std::string value(const std::string& key) const;
    unsigned long long userId() const { return m_userId; }
    const std::string& fullPath() const { return m_fullPath; }
    const std::map<std::string, std::string>& resources() const { return m_resources; }

protected:
    // A set of a folder below the web-cache root, which bounds what removeAll() deletes.
    WebCacheResources(std::string root, std::string folder, unsigned long long userId);
    WebCacheResources(const WebCacheResources&) = default;
    WebCacheResources& operator=(const WebCacheResources&) = default;

    // Deletes the folder when it lies below the root; a Warning and false otherwise.
    bool removeFolderInsideRoot() const;
    void logLoadedResources() const;

    std::map<std::string, std::string> m_resources;
    std::string m_root;
    std::string m_fullPath;
    unsigned long long m_userId;
};

// The signed-in user's own pictures: the user folder and its manifest "resources.json".
class UserDataWebCacheResources : public WebCacheResources {
public:
    UserDataWebCacheResources(const std::string& root, const unsigned long long& userId);

    void reload() override;
    void removeAll() override;
};

// A release's pictures as the database records them, in the release folder.
class ProductWebCacheResources : public WebCacheResources {
public:
    // Throws UnsafePathError when the key cannot name a folder below the user folder.
    ProductWebCacheResources(sql_fundamentals::DatabaseSession& session, const std::string& root,
                             fundamentals::GameReleaseKey releaseKey, const unsigned long long& userId);

    void reload() override;
    void removeAll() override;

    // The records' types mapped to the file URLs of their files in the folder; a later record of
    // a type wins. A file name that would leave the folder is skipped with a Warning.
    static std::map<std::string, std::string> FilePathUrls(const std::string& folder,
                                                           const std::vector<WebCacheResource>& resources);

private:
    sql_fundamentals::DatabaseSession& m_session;
    fundamentals::GameReleaseKey m_releaseKey;
};

}  // namespace tolvan::website_data
