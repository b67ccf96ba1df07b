/*
 * Builds the folder paths of the web cache and checks whether a folder really lies below the root.
 * The public path functions fetch the suffix of the running environment and hand it to the
 * builders in internals, which take it as an argument and so depend on no process-wide setting.
 * The path functions do not call isInsideWebCacheRoot: whoever writes or removes files has to ask
 * it separately.
 */
#include "website_data/WebCachePaths.h"

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/PathAlgorithms.h"

#include <filesystem>
#include <system_error>

namespace tolvan::website_data {

namespace path_algorithms = fundamentals::path_algorithms;
using service_library::EnvironmentSettings;

const std::string& webCacheFolderSuffix()
{
    // The language runs this initialiser once even when several threads arrive together, and the
    // returned reference stays valid. A change of environment after the first call no longer moves
    // the cache.
    static const std::string suffix = EnvironmentSettings::IsProduction()
                                          ? std::string()
                                          : internals::webCacheFolderSuffixOf(EnvironmentSettings::GetEnvironment());
    return suffix;
}

std::string webCachePathForUserData(const std::string& root, const unsigned long long& userId)
{
    return internals::webCacheUserFolder(root, userId, webCacheFolderSuffix());
}

std::string webCachePathForProduct(const std::string& root, const unsigned long long& userId,
                                   const fundamentals::GameReleaseKey& releaseKey)
{
    return internals::webCacheReleaseFolder(root, userId, releaseKey, webCacheFolderSuffix());
}

bool isInsideWebCacheRoot(const std::string& root, const std::string& folder)
{
    std::error_code error;
    // weakly_canonical also accepts a folder that does not exist yet: it resolves the existing
    // part on disk and normalises the rest as text. An error on either path counts as not inside.
    const std::filesystem::path canonicalRoot = std::filesystem::weakly_canonical(root, error);
    if (error || canonicalRoot.empty()) {
        return false;
    }
    const std::filesystem::path canonicalFolder = std::filesystem::weakly_canonical(folder, error);
    if (error) {
        return false;
    }
    // Whole path elements are compared, not characters: with root /data/cache, the folder
    // /data/cache2/7 fails at "cache2", although its text begins with the root's.
    auto rootPart = canonicalRoot.begin();
    auto folderPart = canonicalFolder.begin();
    for (; rootPart != canonicalRoot.end(); ++rootPart, ++folderPart) {
        // A trailing separator of the root is an empty last element.
        if (rootPart->empty()) {
            continue;
        }
        if (folderPart == canonicalFolder.end() || *folderPart != *rootPart) {
            return false;
        }
    }
    // At least one more element must follow, so the root itself gives false.
    for (; folderPart != canonicalFolder.end(); ++folderPart) {
        if (!folderPart->empty()) {
            return true;
        }
    }
    return false;
}

namespace internals {

std::string webCacheFolderSuffixOf(EnvironmentSettings::EnvironmentType environment)
{
    switch (environment) {
    case EnvironmentSettings::EnvironmentType::Production:
        return {};
    case EnvironmentSettings::EnvironmentType::Preproduction:
        return "-preproduction";
    case EnvironmentSettings::EnvironmentType::Development:
        return "-development";
    case EnvironmentSettings::EnvironmentType::Test:
        return "-test";
    }
    // A value outside the named cases still gets a suffix of its own, such as "-9" for 9, and
    // stays apart from production's folders.
    return "-" + std::to_string(static_cast<int>(environment));
}

std::string webCacheUserFolder(const std::string& root, const unsigned long long& userId, const std::string& suffix)
{
    return path_algorithms::appendPath(root, std::to_string(userId) + suffix, "user");
}

std::string webCacheReleaseFolder(const std::string& root, const unsigned long long& userId,
                                  const fundamentals::GameReleaseKey& releaseKey, const std::string& suffix)
{
    const std::string userFolder = path_algorithms::appendPath(root, std::to_string(userId) + suffix);
    const std::string platformFolder =
        path_algorithms::appendUntrustedPath(userFolder, webCacheFolderName(releaseKey.platform().str()));
    return path_algorithms::appendUntrustedPath(platformFolder, webCacheFolderName(releaseKey.platformProductId()));
}

std::string webCacheFolderName(const std::string& part)
{
    // The special names are tested after cleaning because cleaning can produce them: ".:." becomes
    // ".." and then "%2E%2E", and "::" becomes empty and then "%00".
    const std::string cleaned = path_algorithms::replaceIllegalFilenameCharacters(part, "");
    if (cleaned.empty()) {
        return "%00";
    }
    if (cleaned == ".") {
        return "%2E";
    }
    if (cleaned == "..") {
        return "%2E%2E";
    }
    return cleaned;
}

}  // namespace internals

}  // namespace tolvan::website_data
