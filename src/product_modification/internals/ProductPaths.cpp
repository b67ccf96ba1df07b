/*
 * Works out, from the folders of a placement, where each file of a build is installed, which root
 * that place belongs to and where its download lies. The paths come from the content system's join
 * functions, run through one wrapper, so that a name refused there reaches callers as a
 * DiskAccessError naming the file. plannedPlacement puts the three answers together for one file,
 * while confirmNamesInside makes the joins only for their refusals. The remaining helpers compare
 * or rewrite paths as text, without looking at the disk or following links.
 */
#include "product_modification/internals/ProductPaths.h"

#include "content_system/ContentPaths.h"
#include "content_system/ProductContents.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "file_system/Volumes.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/UnsafePathError.h"

#include <Poco/Path.h>

#include <filesystem>

namespace tolvan::product_modification::internals {
namespace {

using content_system_base::ProductContentFile;

// Runs the join at once, so the lambdas may capture their arguments by reference. Only
// UnsafePathError is translated, with the cause passed along; other exceptions go through as they
// are. The message and the device name the installation path even when the join was for the
// download folder.
template <typename Join>
std::string productPathJoined(const PlacementFolders& folders, const ProductContentFile& file, const Join& join)
{
    try {
        return join();
    } catch (const fundamentals::UnsafePathError& error) {
        throw content_system_base::DiskAccessError("Exception " + error.message() + " while installing file " +
                                                       file.installPathFileName() + " at location " +
                                                       folders.installationPath,
                                                   file_system::determineDeviceName(folders.installationPath), error);
    }
}

bool productPathIsSupportKind(const ProductContentFile& file)
{
    return dynamic_cast<const content_system_base::SupportFile*>(&file) != nullptr ||
           dynamic_cast<const content_system_base::SupportDirectory*>(&file) != nullptr;
}

// Compares whole steps, not characters: for root /games/foo, the path /games/foobar gives
// "../foobar" and is outside, though the text begins alike. The root itself gives "." and counts
// as below. An empty relative path, as between an absolute and a relative one, means no.
bool productPathLexicallyBelow(const std::string& root, const std::string& path)
{
    if (root.empty()) {
        return false;
    }
    const auto normalRoot = std::filesystem::path(root).lexically_normal();
    const auto normalPath = std::filesystem::path(path).lexically_normal();
    const auto relative = normalPath.lexically_relative(normalRoot);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::string pathText(const Poco::Path& path)
{
    std::string text = path.toString();
    // Stops at one character, so that "/" stays the root folder and does not become empty.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::string installedDestination(const PlacementFolders& folders, const fundamentals::ProductId& productId,
                                 const ProductContentFile& file, bool isGlobal)
{
    return productPathJoined(folders, file, [&] {
        return content_system::pathForInstalledFile(folders.installationPath, folders.supportPath, folders.extrasPath,
                                                    productId, file, isGlobal);
    });
}

std::string installedRoot(const PlacementFolders& folders, const fundamentals::ProductId& productId,
                          const ProductContentFile& file, bool isGlobal)
{
    // Asked before the support kinds: a support file of a global dependency belongs to the extras
    // folder too.
    if (isGlobal || dynamic_cast<const content_system_base::ExtraFile*>(&file) != nullptr) {
        return folders.extrasPath;
    }
    if (productPathIsSupportKind(file)) {
        return content_system::supportPrefix(folders.supportPath, productId);
    }
    return folders.installationPath;
}

std::string downloadedSource(const PlacementFolders& folders, const fundamentals::ProductId& productId,
                             const ProductContentFile& file)
{
    return productPathJoined(
        folders, file, [&] { return content_system::pathForDownloadedFile(folders.downloadRoot, productId, file); });
}

FilePlacement plannedPlacement(const PlacementFolders& folders, const fundamentals::ProductId& productId,
                               const ProductContentFile& file, bool isGlobal)
{
    // The source of an extra is looked up under a default ProductId, whichever product it came
    // with; its destination and root still get the real one.
    const bool extra = dynamic_cast<const content_system_base::ExtraFile*>(&file) != nullptr;
    return {installedDestination(folders, productId, file, isGlobal), installedRoot(folders, productId, file, isGlobal),
            downloadedSource(folders, extra ? fundamentals::ProductId() : productId, file)};
}

void confirmNamesInside(const PlacementFolders& folders, const content_system::ProductContents& contents,
                        bool downloaded)
{
    const auto confirm = [&](const fundamentals::ProductId& productId, const ProductContentFile& file, bool global) {
        (void)installedDestination(folders, productId, file, global);
        if (downloaded) {
            (void)downloadedSource(folders, productId, file);
        }
    };
    for (auto group = contents.begin(); group != contents.end(); ++group) {
        for (const auto& file : *group) {
            if (file) {
                confirm(group.productId(), *file, false);
            }
        }
    }
    // Files of a dependency are joined under the id of the contents' own product.
    for (const auto& dependency : contents.dependencies()) {
        for (const auto& file : dependency.files()) {
            if (file) {
                confirm(contents.productId(), *file, dependency.isGlobal());
            }
        }
    }
}

// Roots may lie inside one another, so the longest wins: with /games/foo and /games/foo/support,
// the path /games/foo/support/x answers the second. Empty when no root holds the path.
std::string enclosingRoot(const PlacementFolders& folders, const std::string& path)
{
    std::string found;
    for (const std::string* root : {&folders.installationPath, &folders.supportPath, &folders.extrasPath}) {
        if (productPathLexicallyBelow(*root, path) && root->size() > found.size()) {
            found = *root;
        }
    }
    return found;
}

bool lexicallyStrictlyBelow(const std::string& root, const std::string& path)
{
    return productPathLexicallyBelow(root, path) && std::filesystem::path(path).lexically_normal().lexically_relative(
                                                        std::filesystem::path(root).lexically_normal()) != ".";
}

}  // namespace tolvan::product_modification::internals

namespace tolvan::product_modification::internals {

std::string renamedGameFolder(const std::string& installationPath, const std::string& installDirectory)
{
    // The name must be one plain step, as an absolute one would replace the parent when joined and
    // ".." would climb. Otherwise the answer is empty, which callers must check for.
    if (installDirectory.empty() || installDirectory == "." || installDirectory == ".." ||
        installDirectory.find('/') != std::string::npos || installDirectory.find('\0') != std::string::npos) {
        return {};
    }
    // Needs a path without a '/' at its end: the parent of /games/foo is /games, but that of
    // /games/foo/ is /games/foo.
    const std::filesystem::path parent = std::filesystem::path(installationPath).lexically_normal().parent_path();
    return (parent / installDirectory).string();
}

}  // namespace tolvan::product_modification::internals
