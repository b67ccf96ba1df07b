#include "product_modification/internals/ContainedPaths.h"

#include "content_system_base/ContentSystemErrors.h"
#include "file_system/FilesBelowRoot.h"
#include "file_system/Path.h"
#include "file_system/Volumes.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/UnsafePathError.h"

namespace tolvan::product_modification::internals {

PlacementRoots::PlacementRoots() : m_keptFolders(file_system::FoldersBelowRoot::defaultKeptFolders) {}

PlacementRoots::PlacementRoots(std::string keptRoot)
    : PlacementRoots(std::move(keptRoot), file_system::FoldersBelowRoot::defaultKeptFolders)
{
}

PlacementRoots::PlacementRoots(std::string keptRoot, std::size_t keptFolders)
    : m_keptRoot(std::move(keptRoot)), m_keptFolders(keptFolders)
{
}

PlacementRoots::~PlacementRoots() = default;

file_system::FoldersBelowRoot& PlacementRoots::at(const std::string& root)
{
    auto& folders = m_roots[root];
    if (!folders) {
        folders = another(root, m_keptFolders);
    }
    return *folders;
}

void PlacementRoots::closeFolders()
{
    m_roots.clear();
}

std::unique_ptr<file_system::FoldersBelowRoot> PlacementRoots::another(const std::string& root,
                                                                       std::size_t keptFolders) const
{
    const bool kept = !m_keptRoot.empty() && file_system::Path(root) == file_system::Path(m_keptRoot);
    return std::make_unique<file_system::FoldersBelowRoot>(
        file_system::Path(root), file_system::LinksBelowRoot::FollowedInside, keptFolders,
        kept ? file_system::MissingRoot::Kept : file_system::MissingRoot::Made);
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
