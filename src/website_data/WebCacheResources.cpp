/*
 * Keeps sets of cached pictures as resource keys mapped to file URLs, filled from one of two
 * sources and emptied together with their folder. Both reload() methods clear the map first and
 * refill it, one from a manifest in the user folder, the other from database records of a release.
 * Names from either source pass through webCacheFileUrl(), and one refused name costs just that
 * entry. removeAll() goes through removeFolderInsideRoot(), which compares the folder with the
 * web-cache root before deleting, and then reloads so that the map matches what is left.
 */
#include "website_data/WebCacheResources.h"

#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/Utilities.h"
#include "service_library/Logger.h"
#include "website_data/WebCachePaths.h"
#include "website_data/WebCacheResource.h"
#include "json/Serializer.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace tolvan::website_data {

namespace path_algorithms = fundamentals::path_algorithms;
using service_library::Logger;

namespace {

// The file URL of a name found in a manifest or a record, joined below the folder; backslashes
// count as separators. Throws UnsafePathError for a name that would leave the folder.
std::string webCacheFileUrl(const std::string& folder, std::string name)
{
    // The separators are unified before the name is joined, so that appendUntrustedPath() judges
    // "..\a.png" as "../a.png" and not as one odd file name.
    std::replace(name.begin(), name.end(), '\\', '/');
    return fundamentals::utilities::ConvertFilePathToUrl(path_algorithms::appendUntrustedPath(folder, name));
}

}  // namespace

WebCacheResources::WebCacheResources(std::string folder, unsigned long long userId)
    : m_fullPath(std::move(folder)), m_userId(userId)
{
}

WebCacheResources::WebCacheResources(std::string root, std::string folder, unsigned long long userId)
    : m_root(std::move(root)), m_fullPath(std::move(folder)), m_userId(userId)
{
}

WebCacheResources::~WebCacheResources() = default;

std::string WebCacheResources::value(const std::string& key) const
{
    // Looks up with find() because operator[] would add an empty entry for an unknown key, and so
    // change size() and empty().
    const auto found = m_resources.find(key);
    return found == m_resources.end() ? std::string() : found->second;
}

bool WebCacheResources::removeFolderInsideRoot() const
{
    // A set made without a root (directly from a folder) has no root to keep to: it deletes nothing.
    if (m_root.empty() || !isInsideWebCacheRoot(m_root, m_fullPath)) {
        Logger::Warning("Refusing to remove web cache folder '{}' that is not inside the web cache '{}'.", m_fullPath,
                        m_root);
        return false;
    }
    file_system::deleteFileOrDirectory(file_system::Path(m_fullPath), true);
    // True means the root check passed and the delete call returned.
    // ProductWebCacheResources::removeAll() relies on this to decide whether its records may go;
    // an exception from the delete leaves them alone too.
    return true;
}

void WebCacheResources::logLoadedResources() const
{
    // Leaves early so that the map is not walked when debug messages are off.
    if (!Logger::IsDebugEnabled()) {
        return;
    }
    for (const auto& [key, url] : m_resources) {
        Logger::Debug("WebCacheResources loaded resource for key: '{}', value: '{}'", key, url);
    }
}

UserDataWebCacheResources::UserDataWebCacheResources(const std::string& root, const unsigned long long& userId)
    : WebCacheResources(root, webCachePathForUserData(root, userId), userId)
{
}

// Fills the map from the manifest that UserDataDownloadRequest::storeResources() writes. An entry
// "avatar/small": "a.png" becomes the key "avatar/small" with the file URL of a.png in m_fullPath.
void UserDataWebCacheResources::reload()
{
    // Cleared before anything can fail, so entries of an earlier load never outlive a failed
    // reload.
    m_resources.clear();
    try {
        const std::string manifest = path_algorithms::appendPath(m_fullPath, resourceManifestFileName);
        // A missing manifest is the normal state before the first download: the set stays empty
        // and no warning is logged.
        if (!file_system::fileExists(file_system::Path(manifest))) {
            return;
        }
        Logger::Debug("WebCacheResources loading resources from '{}'.", manifest);
        Poco::JSON::Object::Ptr object;
        bool read = json::Serializer::Deserialize(object, file_system::Path(manifest));
        // Both tests are needed: the pointer starts out null and is dereferenced just below.
        if (read && object) {
            try {
                for (const std::string& key : object->getNames()) {
                    // A value that cannot be read as a string throws a Poco exception, which ends
                    // the loop at the outer handler. A refused file name, in contrast, is handled
                    // inside the loop and the next key follows.
                    const std::string name = object->getValue<std::string>(key);
                    try {
                        // The right side of an assignment is evaluated first since C++17, so a
                        // name that throws leaves no empty entry under its key.
                        m_resources[key] = webCacheFileUrl(m_fullPath, name);
                    } catch (const std::exception& refused) {
                        // A name that would leave the folder is skipped; the others still load.
                        Logger::Warning("Could not load resources from resources manifest file: '{}' ({})", manifest,
                                        refused.what());
                    }
                }
            } catch (const Poco::Exception& error) {
                Logger::ExceptionWarning(error, "Could not load resources from resources manifest file: '{}'",
                                         manifest);
                // Entries stored before the exception stay in the map; the flag just brings up the
                // general warning below.
                read = false;
            }
        } else {
            read = false;
        }
        if (!read) {
            Logger::Warning("Could not reload resources for in '{}'.", m_fullPath);
        }
        logLoadedResources();
    } catch (const Poco::Exception& error) {
        Logger::ExceptionWarning(error, "Error while reloading web cache resources in '{}'.", m_fullPath);
    }
}

void UserDataWebCacheResources::removeAll()
{
    // The result can be ignored here: the manifest lies in the folder and goes with it. After a
    // refusal, reload() simply reads the untouched manifest again.
    removeFolderInsideRoot();
    reload();
}

// The base class is initialised before the members, so the folder is worked out from releaseKey
// before the key is moved into m_releaseKey. The session is held by reference and must outlive
// this object.
ProductWebCacheResources::ProductWebCacheResources(sql_fundamentals::DatabaseSession& session, const std::string& root,
                                                   fundamentals::GameReleaseKey releaseKey,
                                                   const unsigned long long& userId)
    : WebCacheResources(root, webCachePathForProduct(root, userId, releaseKey), userId), m_session(session),
      m_releaseKey(std::move(releaseKey))
{
}

void ProductWebCacheResources::reload()
{
    m_resources.clear();
    try {
        // The map is assigned once the query and the conversion have both returned. If the query
        // throws, the map stays empty from the clear() above.
        m_resources = FilePathUrls(m_fullPath, allWebCacheResources(m_session, m_releaseKey, m_userId));
    } catch (const std::exception& error) {
        Logger::Warning("Could not load resources for GRK '{}' and user {}. Error: {}", m_releaseKey.str(), m_userId,
                        error.what());
        return;
    }
    logLoadedResources();
}

void ProductWebCacheResources::removeAll()
{
    // The records go after the folder and on success alone. If the folder is refused, its records
    // stay, so the reload still finds the pictures that remain on disk.
    if (removeFolderInsideRoot()) {
        removeWebCacheResourcesOf(m_session, m_releaseKey, m_userId);
    }
    reload();
}

std::map<std::string, std::string>
ProductWebCacheResources::FilePathUrls(const std::string& folder, const std::vector<WebCacheResource>& resources)
{
    std::map<std::string, std::string> urls;
    for (const WebCacheResource& resource : resources) {
        try {
            // A refused name throws before the map is touched, so it does not displace an earlier
            // record of its type: "cover" with "a.jpg" followed by "cover" with "../b.jpg" keeps
            // a.jpg.
            urls[resource.type()] = webCacheFileUrl(folder, resource.filename());
        } catch (const std::exception& refused) {
            Logger::Warning("Could not load web cache resource '{}' of '{}': {}", resource.type(), folder,
                            refused.what());
        }
    }
    return urls;
}

}  // namespace tolvan::website_data
