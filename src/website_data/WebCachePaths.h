#pragma once

#include "service_library/EnvironmentSettings.h"

#include <string>

namespace tolvan::fundamentals {
class GameReleaseKey;
}

// Where the web cache keeps its files: below the root, one folder per user (with the suffix of a
// non-production environment), in it the folder "user" for the user's own pictures and one folder
// per release. Release keys come from the backend and from plug-ins, so their parts are cleaned and
// joined so that the result always lies below the user folder. Safe on any thread.
namespace tolvan::website_data {

// The manifest of the user folder: resource keys to file names in that folder.
inline constexpr char resourceManifestFileName[] = "resources.json";

// Empty in production, else "-" and the environment's full name ("-development"); computed on
// first use and kept for the life of the process.
const std::string& webCacheFolderSuffix();

// root / (user id + suffix) / "user".
std::string webCachePathForUserData(const std::string& root, const unsigned long long& userId);
// root / (user id + suffix) / platform / product id, both cleaned of < > | ? \ * / : and " and
// "", "." and ".." spelled "%00", "%2E" and "%2E%2E". Throws UnsafePathError for a part that still
// cannot lie below the user folder (such as one holding a NUL byte).
std::string webCachePathForProduct(const std::string& root, const unsigned long long& userId,
                                   const fundamentals::GameReleaseKey& releaseKey);

// Whether the folder, with its links resolved as far as it exists, lies strictly below the root
// with its links resolved. Checked before anything is written or removed recursively.
bool isInsideWebCacheRoot(const std::string& root, const std::string& folder);

namespace internals {

// The suffix of an environment, as webCacheFolderSuffix() computes it for the running one.
std::string webCacheFolderSuffixOf(service_library::EnvironmentSettings::EnvironmentType environment);
std::string webCacheUserFolder(const std::string& root, const unsigned long long& userId, const std::string& suffix);
std::string webCacheReleaseFolder(const std::string& root, const unsigned long long& userId,
                                  const fundamentals::GameReleaseKey& releaseKey, const std::string& suffix);
// One folder name from a part of a release key.
std::string webCacheFolderName(const std::string& part);

}  // namespace internals

}  // namespace tolvan::website_data
