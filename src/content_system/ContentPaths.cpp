/*
 * Maps a product's files to their places on disk, installed, downloaded or still downloading, and
 * works out which installed paths an update leaves behind. The path functions build on each other:
 * the downloading path is the downloaded path plus a suffix, and unneededFiles gets its paths from
 * pathForInstalledFile, so a change of layout there also changes what is listed as unneeded. Names
 * taken from manifests are joined with appendUntrustedPath, and fixed folder names with
 * appendPath.
 */
#include "content_system/ContentPaths.h"

#include "content_system/ProductContents.h"
#include "content_system/internals/FastFileFilter.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/ScopeTimer.h"

#include <unordered_map>

namespace tolvan::content_system {

using content_system_base::ProductContentFile;
using fundamentals::ProductId;
using fundamentals::path_algorithms::appendPath;
using fundamentals::path_algorithms::appendUntrustedPath;

namespace {

// An empty product id adds no folder. Ids come from manifests: one that is no plain name below
// the folder is refused (fundamentals::UnsafePathError).
std::string contentPathWithProduct(const std::string& folder, const ProductId& productId)
{
    return productId.empty() ? folder : appendUntrustedPath(folder, productId.str());
}

}  // namespace

// Product 1207 under "/support" gives "/support/1207"; an empty id gives "/support" itself.
std::string supportPrefix(const std::string& supportPath, const ProductId& productId)
{
    return contentPathWithProduct(supportPath, productId);
}

// The order of the tests matters. useExtraPath overrides the file's type, even for support files;
// next come support files and directories, then extra files, and the rest goes to the installation
// folder. Only the support branch adds the product id, so equal relative paths of two products
// stay apart there but coincide in the other folders.
std::string pathForInstalledFile(const std::string& installationPath, const std::string& supportPath,
                                 const std::string& extraPath, const ProductId& productId,
                                 const ProductContentFile& file, bool useExtraPath)
{
    const std::string& relative = file.installPathFileName();
    if (useExtraPath) {
        return appendUntrustedPath(extraPath, relative);
    }
    if (internals::isSupportFile(file) || dynamic_cast<const content_system_base::SupportDirectory*>(&file)) {
        return appendUntrustedPath(supportPrefix(supportPath, productId), relative);
    }
    if (dynamic_cast<const content_system_base::ExtraFile*>(&file)) {
        return appendUntrustedPath(extraPath, relative);
    }
    return appendUntrustedPath(installationPath, relative);
}

// Works in two passes: the products' own files are matched by path and type, the non-global
// dependencies' files by full comparison. The descending order puts longer paths before their
// prefixes, "a/b/c" before "a/b" before "a", so a caller deleting in sequence meets a folder's
// contents before the folder.
std::set<std::string, std::greater<>> unneededFiles(const std::string& installationPath, const std::string& supportPath,
                                                    const std::string& extraPath, const ProductContents& installed,
                                                    const ProductContents& download, const ProductContents& target)
{
    const fundamentals::ScopeTimer timer("Determining unneededFiles");
    std::set<std::string, std::greater<>> result;
    const auto pathOf = [&](const ProductId& productId, const ProductContentFile& file) {
        return pathForInstalledFile(installationPath, supportPath, extraPath, productId, file, false);
    };

    // Looks files up by install path and then confirms path and type. A file whose content alone
    // changed therefore still counts as needed, while one whose type changed at the same path is
    // listed.
    internals::FastFileFilter targetFiles(internals::hashFileInstallPath,
                                          [](const ProductContentFile& held, const ProductContentFile& candidate) {
                                              return held.isSamePathAndType(candidate);
                                          });
    targetFiles.include(fundamentals::AbortSignal::nonAbortable_, target, AppliesTo::BaseAndDlcs,
                        internals::FastFileFilter::IncludeAll);
    for (auto group = installed.begin(); group != installed.end(); ++group) {
        for (const auto& file : *group) {
            if (file && targetFiles.find(*file) == nullptr) {
                result.insert(pathOf(group.productId(), *file));
            }
        }
    }

    // Dependency files are first gathered as candidates, because a path dropped by one dependency
    // may still belong to another; the last loop decides.
    std::set<std::string> candidates;
    for (const auto& dependency : installed.dependencies()) {
        // Files of global dependencies are left out on both sides, here and in dependencyPaths, so
        // they are not listed on a dependency's account.
        if (dependency.isGlobal()) {
            continue;
        }
        const auto targetDependency =
            std::find_if(target.dependencies().begin(), target.dependencies().end(),
                         [&dependency](const auto& candidate) { return candidate.name() == dependency.name(); });
        if (targetDependency == target.dependencies().end()) {
            for (const auto& file : dependency.files()) {
                if (file) {
                    // The empty product id means that a dependency's support files get no product
                    // folder.
                    candidates.insert(pathOf(ProductId(), *file));
                }
            }
            continue;
        }
        std::unordered_map<std::string, const ProductContentFile*> byPath;
        for (const auto& file : targetDependency->files()) {
            if (file) {
                // emplace keeps the first entry if a path occurs twice in the dependency.
                byPath.emplace(file->installPathFileName(), file.get());
            }
        }
        for (const auto& file : dependency.files()) {
            if (!file) {
                continue;
            }
            const auto found = byPath.find(file->installPathFileName());
            // Stricter than the first pass: a file at the same path that differs in any compared
            // property becomes a candidate too.
            if (found == byPath.end() || *found->second != *file) {
                candidates.insert(pathOf(ProductId(), *file));
            }
        }
    }

    const auto dependencyPaths = [&pathOf](const ProductContents& contents) {
        std::set<std::string> paths;
        for (const auto& dependency : contents.dependencies()) {
            if (dependency.isGlobal()) {
                continue;
            }
            for (const auto& file : dependency.files()) {
                if (file) {
                    paths.insert(pathOf(ProductId(), *file));
                }
            }
        }
        return paths;
    };
    const std::set<std::string> kept = dependencyPaths(target);
    const std::set<std::string> downloaded = dependencyPaths(download);
    for (const std::string& candidate : candidates) {
        // A candidate the target no longer holds is unneeded. One it still holds is listed only if
        // the download brings a new copy. So a changed "x.dll" is listed when it is in the
        // download and stays otherwise, which keeps a file that nothing would replace.
        if (kept.count(candidate) == 0 || downloaded.count(candidate) != 0) {
            result.insert(candidate);
        }
    }
    return result;
}

// The installation folder is ignored, so a product's default download folder is the same wherever
// it is installed: "!Temp" below the user root, then the product id.
std::string downloadsDirForProduct(const std::string&, const ProductId& productId)
{
    return contentPathWithProduct(appendPath(fundamentals::constants::userRootPath, "!Temp"), productId);
}

// A custom folder replaces the "!Temp" location but still gets the product id appended, so
// products sharing one custom folder do not mix their files.
std::string updateDownloadPathForProduct(const std::string& installationFolder, const ProductId& productId,
                                         const fundamentals::Optional<std::string>& customDownloadFolder)
{
    if (customDownloadFolder.hasValue()) {
        return contentPathWithProduct(customDownloadFolder.value(), productId);
    }
    return downloadsDirForProduct(installationFolder, productId);
}

std::string pathForDownloadedFile(const std::string& downloadFolder, const ProductId& productId,
                                  const ProductContentFile& file)
{
    return pathForDownloadedFile(downloadFolder, productId, file.installPathFileName(), internals::isSupportFile(file));
}

// Support files go to the support folder, then the product id, then the relative path. For other
// files the product id plays no part, so keeping products apart is up to the folder passed in,
// such as the one from updateDownloadPathForProduct.
std::string pathForDownloadedFile(const std::string& downloadFolder, const ProductId& productId,
                                  const std::string& installPathName, bool isSupportFile)
{
    if (isSupportFile) {
        return appendUntrustedPath(
            contentPathWithProduct(appendPath(downloadFolder, fundamentals::constants::supportDownloadDirectory),
                                   productId),
            installPathName);
    }
    return appendUntrustedPath(downloadFolder, installPathName);
}

// Differs from the finished file's path by the suffix alone, so either name can be derived from
// the other.
std::string pathForDownloadingFile(const std::string& downloadFolder, const ProductId& productId,
                                   const ProductContentFile& file)
{
    return pathForDownloadedFile(downloadFolder, productId, file) + fundamentals::constants::downloadingFileSuffix;
}

// Must give the same result as the overload above for the same file, for callers that hold just
// the path and the support flag.
std::string pathForDownloadingFile(const std::string& downloadFolder, const ProductId& productId,
                                   const std::string& installPathName, bool isSupportFile)
{
    return pathForDownloadedFile(downloadFolder, productId, installPathName, isSupportFile) +
           fundamentals::constants::downloadingFileSuffix;
}

}  // namespace tolvan::content_system
