#include "product_modification/internals/ContainedPaths.h"

#include "content_system_base/ContentSystemErrors.h"
#include "file_system/FilesBelowRoot.h"
#include "file_system/Path.h"
#include "file_system/Volumes.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/UnsafePathError.h"

namespace tolvan::product_modification::internals {

PlacementRoots::PlacementRoots() = default;

PlacementRoots::PlacementRoots(std::string keptRoot) : m_keptRoot(std::move(keptRoot)) {}

PlacementRoots::~PlacementRoots() = default;

file_system::FoldersBelowRoot& PlacementRoots::at(const std::string& root)
{
    auto& folders = m_roots[root];
    if (!folders) {
        const bool kept = !m_keptRoot.empty() && file_system::Path(root) == file_system::Path(m_keptRoot);
        folders = std::make_unique<file_system::FoldersBelowRoot>(
            file_system::Path(root), file_system::LinksBelowRoot::FollowedInside,
            file_system::FoldersBelowRoot::defaultKeptFolders,
            kept ? file_system::MissingRoot::Kept : file_system::MissingRoot::Made);
    }
    return *folders;
}

void throwUnsafePlacement(const fundamentals::UnsafePathError& error, const std::string& name,
                          const std::string& installationPath)
{
    throw content_system_base::DiskAccessError("Exception " + error.message() + " while installing file " + name +
                                                   " at location " + installationPath,
                                               file_system::determineDeviceName(installationPath), error);
}

std::string joinInside(const std::string& root, const std::string& name, const std::string& installationPath)
{
    try {
        return fundamentals::path_algorithms::appendUntrustedPath(root, name);
    } catch (const fundamentals::UnsafePathError& error) {
        throwUnsafePlacement(error, name, installationPath);
    }
}

}  // namespace tolvan::product_modification::internals
