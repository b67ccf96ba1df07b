#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

namespace tolvan::file_system {
class FoldersBelowRoot;
}
namespace tolvan::fundamentals {
class UnsafePathError;
}

// The guard of every path that product operations move, copy, link or delete: names from a
// manifest or a stored row are joined below their root as outside names, and every change is made
// through the file layer's folders below that root, which never follow a link out of it. Links that
// stay inside the root (a game's "Versions/Current" leading to "Versions/A") are followed, so a
// build's files land where its own links lead; a link leading out, planted or made by the build,
// refuses everything below it. One thread.
namespace tolvan::product_modification::internals {

// The name joined below the root; throws DiskAccessError "Exception {why} while installing file
// {name} at location {installation path}" when the name would leave it.
std::string joinInside(const std::string& root, const std::string& name, const std::string& installationPath);

// The folders below each root one operation works in, each opened once for the whole operation.
class PlacementRoots {
public:
    PlacementRoots();
    // `keptRoot` (an installed game's folder) is never made: one the user moved or removed since
    // the operation was decided fails every placement below it, and nothing is written there.
    explicit PlacementRoots(std::string keptRoot);
    // As above, each root's folders keeping at most `keptFolders` open (for one of several threads).
    PlacementRoots(std::string keptRoot, std::size_t keptFolders);
    PlacementRoots(const PlacementRoots&) = delete;
    PlacementRoots& operator=(const PlacementRoots&) = delete;
    ~PlacementRoots();

    file_system::FoldersBelowRoot& at(const std::string& root);
    // Closes every folder kept open; a later `at` opens them again.
    void closeFolders();
    // Folders below the root as `at` has them, of their own (for a thread of its own), keeping at
    // most `keptFolders` open.
    std::unique_ptr<file_system::FoldersBelowRoot> another(const std::string& root, std::size_t keptFolders) const;

private:
    std::string m_keptRoot;
    std::size_t m_keptFolders;
    std::unordered_map<std::string, std::unique_ptr<file_system::FoldersBelowRoot>> m_roots;
};

// The DiskAccessError of joinInside's form for a path the file layer refused, with the device of the
// installation path and the refusal as root.
[[noreturn]] void throwUnsafePlacement(const fundamentals::UnsafePathError& error, const std::string& name,
                                       const std::string& installationPath);

}  // namespace tolvan::product_modification::internals
