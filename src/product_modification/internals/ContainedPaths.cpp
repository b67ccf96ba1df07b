#include "product_modification/internals/ContainedPaths.h"

#include "content_system_base/ContentSystemErrors.h"
#include "file_system/Volumes.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/UnsafePathError.h"

#include <filesystem>
#include <system_error>

namespace tolvan::product_modification::internals {
namespace {

std::string containedWithoutTrailingSeparators(std::string text)
{
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// Both are absolute, resolved forms.
bool containedPathIsBelow(const std::filesystem::path& root, const std::filesystem::path& path)
{
    const std::string rootText = containedWithoutTrailingSeparators(root.string());
    const std::string pathText = containedWithoutTrailingSeparators(path.string());
    if (rootText == "/") {
        return !pathText.empty() && pathText.front() == '/';
    }
    return pathText == rootText || pathText.rfind(rootText + "/", 0) == 0;
}

// Empty when the path cannot be resolved.
std::filesystem::path containedRealForm(const std::string& path)
{
    std::error_code error;
    auto real = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::path() : real;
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

const std::filesystem::path& RealFolders::realFolder(const std::string& folder)
{
    const auto known = m_real.find(folder);
    if (known != m_real.end()) {
        return known->second;
    }
    return m_real.emplace(folder, containedRealForm(folder)).first->second;
}

bool RealFolders::parentInside(const std::string& root, const std::string& path)
{
    const std::string parent = std::filesystem::path(path).lexically_normal().parent_path().string();
    const std::filesystem::path& realRoot = realFolder(root);
    const std::filesystem::path& realParent = realFolder(parent);
    return !realRoot.empty() && !realParent.empty() && containedPathIsBelow(realRoot, realParent);
}

void RealFolders::confirmParentInside(const std::string& root, const std::string& path, const std::string& name,
                                      const std::string& installationPath)
{
    if (!parentInside(root, path)) {
        throwOutsideRoot("'" + path + "' lies outside '" + root + "' once its links are followed", name,
                         installationPath);
    }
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
