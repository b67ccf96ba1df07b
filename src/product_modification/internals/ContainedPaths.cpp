#include "product_modification/internals/ContainedPaths.h"

#include "content_system_base/ContentSystemErrors.h"
#include "file_system/Volumes.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/UnsafePathError.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tolvan::product_modification::internals {
namespace {

bool containedPathIsBelow(const std::filesystem::path& root, const std::filesystem::path& path)
{
    auto rootPart = root.begin();
    auto pathPart = path.begin();
    for (; rootPart != root.end(); ++rootPart, ++pathPart) {
        // A trailing separator of the root is an empty last part.
        if (rootPart->empty()) {
            continue;
        }
        if (pathPart == path.end() || *rootPart != *pathPart) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool realPathInside(const std::string& root, const std::string& path)
{
    std::error_code rootError;
    std::error_code pathError;
    const auto realRoot = std::filesystem::weakly_canonical(root, rootError);
    const auto realPath = std::filesystem::weakly_canonical(path, pathError);
    if (rootError || pathError) {
        return false;
    }
    return containedPathIsBelow(realRoot, realPath);
}

bool realParentInside(const std::string& root, const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).lexically_normal().parent_path();
    return realPathInside(root, parent.string());
}

void throwOutsideRoot(const std::string& reason, const std::string& name, const std::string& installationPath)
{
    throw content_system_base::DiskAccessError("Exception " + reason + " while installing file " + name +
                                                   " at location " + installationPath,
                                               file_system::determineDeviceName(installationPath));
}

std::string joinInside(const std::string& root, const std::string& name, const std::string& installationPath)
{
    try {
        return fundamentals::path_algorithms::appendUntrustedPath(root, name);
    } catch (const fundamentals::UnsafePathError& error) {
        throw content_system_base::DiskAccessError("Exception " + error.message() + " while installing file " + name +
                                                       " at location " + installationPath,
                                                   file_system::determineDeviceName(installationPath), error);
    }
}

void confirmRealParentInside(const std::string& root, const std::string& path, const std::string& name,
                             const std::string& installationPath)
{
    if (!realParentInside(root, path)) {
        throwOutsideRoot("'" + path + "' lies outside '" + root + "' once its links are followed", name,
                         installationPath);
    }
}

}  // namespace tolvan::product_modification::internals
