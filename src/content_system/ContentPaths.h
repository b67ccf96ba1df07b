#pragma once

#include "fundamentals/Optional.h"

#include <functional>
#include <set>
#include <string>

namespace tolvan::fundamentals {
class ProductId;
}
namespace tolvan::content_system_base {
class ProductContentFile;
}

// Where the files of a product lie: installed, being downloaded and downloaded. A file's relative
// path comes from a manifest or the database and is joined as an outside name, so a path that
// would leave its folder throws UnsafePathError. Pure functions.
namespace tolvan::content_system {

class ProductContents;

// The support folder of the product: the support path joined with the product id.
std::string supportPrefix(const std::string& supportPath, const fundamentals::ProductId& productId);

// The absolute path of an installed file: support kinds below the product's support folder, extra
// files (and every file when `useExtraPath` is set) below the extra path, everything else below
// the installation path.
std::string pathForInstalledFile(const std::string& installationPath, const std::string& supportPath,
                                 const std::string& extraPath, const fundamentals::ProductId& productId,
                                 const content_system_base::ProductContentFile& file, bool useExtraPath);

// Paths the update from `installed` to `target` leaves behind, greatest first so that a folder's
// entries come before the folder; `download` is the part of the target that will be fetched.
std::set<std::string, std::greater<>> unneededFiles(const std::string& installationPath, const std::string& supportPath,
                                                    const std::string& extraPath, const ProductContents& installed,
                                                    const ProductContents& download, const ProductContents& target);

// The product's default download folder: the user root path, "!Temp", the product id. The
// installation folder does not enter it on this platform.
std::string downloadsDirForProduct(const std::string& installationFolder, const fundamentals::ProductId& productId);
// The custom download folder joined with the product id, or the default one.
std::string updateDownloadPathForProduct(const std::string& installationFolder,
                                         const fundamentals::ProductId& productId,
                                         const fundamentals::Optional<std::string>& customDownloadFolder);

// Where the finished file lies in the download folder ("__support/{product}/…" for support files).
std::string pathForDownloadedFile(const std::string& downloadFolder, const fundamentals::ProductId& productId,
                                  const content_system_base::ProductContentFile& file);
std::string pathForDownloadedFile(const std::string& downloadFolder, const fundamentals::ProductId& productId,
                                  const std::string& installPathName, bool isSupportFile);
// The same with ".download" appended.
std::string pathForDownloadingFile(const std::string& downloadFolder, const fundamentals::ProductId& productId,
                                   const content_system_base::ProductContentFile& file);
std::string pathForDownloadingFile(const std::string& downloadFolder, const fundamentals::ProductId& productId,
                                   const std::string& installPathName, bool isSupportFile);

}  // namespace tolvan::content_system
