#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>

// The guard of every path that product operations move, copy, link or delete: names from a
// manifest or a stored row are joined below their root as outside names, and before each change
// the folder that really holds the path (links resolved) must lie inside that root, so that a link
// in the game leading elsewhere never carries a change outside it. Pure functions of the file
// system's state; any thread.
namespace tolvan::product_modification::internals {

// True when the path, with the links of its existing part resolved, is the root or lies below it
// (the root's own links resolved too). False when either cannot be resolved.
bool realPathInside(const std::string& root, const std::string& path);

// True when the folder holding the path really lies inside the root (see realPathInside).
bool realParentInside(const std::string& root, const std::string& path);

// The name joined below the root; throws DiskAccessError "Exception {why} while installing file
// {name} at location {installation path}" when the name would leave it.
std::string joinInside(const std::string& root, const std::string& name, const std::string& installationPath);

// Throws the DiskAccessError of joinInside's form when the folder that really holds the path is not
// inside the root.
void confirmRealParentInside(const std::string& root, const std::string& path, const std::string& name,
                             const std::string& installationPath);

// The real forms of the folders one placement asks about, each resolved once: a build's files share
// few folders. Only this operation may change what the folders are; it forgets every form after it
// made or placed a link. One thread.
class RealFolders {
public:
    // realParentInside with remembered forms of the root and of the path's folder.
    bool parentInside(const std::string& root, const std::string& path);
    // Throws like confirmRealParentInside.
    void confirmParentInside(const std::string& root, const std::string& path, const std::string& name,
                             const std::string& installationPath);
    void forget() { m_real.clear(); }

private:
    // Empty when the folder cannot be resolved.
    const std::filesystem::path& realFolder(const std::string& folder);

    std::unordered_map<std::string, std::filesystem::path> m_real;
};

// The DiskAccessError of the two checks above, with the device of the installation path.
[[noreturn]] void throwOutsideRoot(const std::string& reason, const std::string& name,
                                   const std::string& installationPath);

}  // namespace tolvan::product_modification::internals
