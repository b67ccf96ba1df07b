#pragma once

#include <string>

namespace Poco {
class Path;
}
namespace tolvan::fundamentals {
class ProductId;
}
namespace tolvan::content_system {
class ProductContents;
}
namespace tolvan::content_system_base {
class ProductContentFile;
}

// The folders of one product operation and the paths of its files inside them, each name joined
// inside its folder (a name that would leave it is a DiskAccessError naming it). Pure functions.
namespace tolvan::product_modification::internals {

// The path's text without a trailing separator (the root "/" stays).
std::string pathText(const Poco::Path& path);

// The four folders of a placement, as texts.
struct PlacementFolders {
    std::string downloadRoot;
    std::string installationPath;
    std::string supportPath;
    std::string extrasPath;
};

// Where the file is installed, and the folder that must hold it.
std::string installedDestination(const PlacementFolders& folders, const fundamentals::ProductId& productId,
                                 const content_system_base::ProductContentFile& file, bool isGlobal);
std::string installedRoot(const PlacementFolders& folders, const fundamentals::ProductId& productId,
                          const content_system_base::ProductContentFile& file, bool isGlobal);
// Where the downloader left the file.
std::string downloadedSource(const PlacementFolders& folders, const fundamentals::ProductId& productId,
                             const content_system_base::ProductContentFile& file);

// Where one file of a placement goes, the folder that must hold it and where the downloader left it.
struct FilePlacement {
    std::string destination;
    std::string root;
    std::string source;
};

// Joins the file's names once for its placement (DiskAccessError for a name that leaves its folder).
FilePlacement plannedPlacement(const PlacementFolders& folders, const fundamentals::ProductId& productId,
                               const content_system_base::ProductContentFile& file, bool isGlobal);

// Joins every name of the contents (base, DLCs, dependencies) for its installed place and, with
// `downloaded`, its downloaded place; throws the DiskAccessError of the first name that would
// leave its folder, before anything is changed.
void confirmNamesInside(const PlacementFolders& folders, const content_system::ProductContents& contents,
                        bool downloaded);

// The deepest of the installation, support and extras folders that lexically holds the path;
// empty when none does.
std::string enclosingRoot(const PlacementFolders& folders, const std::string& path);

// True when the path lexically lies below the root and is not the root itself.
bool lexicallyStrictlyBelow(const std::string& root, const std::string& path);

}  // namespace tolvan::product_modification::internals

namespace tolvan::product_modification::internals {

// The game folder the manifest's install directory names: that one folder name beside the
// installation path. Empty for a name that is empty, ".", "..", or more than one component.
std::string renamedGameFolder(const std::string& installationPath, const std::string& installDirectory);

}  // namespace tolvan::product_modification::internals
