#pragma once

#include "fundamentals/ProductId.h"

#include <string_view>

namespace tolvan::content_system_base {

// Where a build's install path (relative to the game folder, as a manifest of either generation
// gives it) lands among the files the client keeps for itself in a game folder. The path is taken
// as the kernel resolves it: both separators, repeated separators and "." steps dropped, ".."
// climbing, and names compared regardless of case (the game folder's volume may ignore it). The
// manifest readers judge each path as named; the placement judges again where a file, folder or
// link lands once the links of the game's folders are followed (a build's own "s" -> "Contents"
// puts "s/Resources/..." into "Contents/Resources/...").
//
// | the path, resolved                                                    | outcome               |
// | --- | --- |
// | nothing left (the game folder itself), or it climbs above the folder  | ClientOwn             |
// | its first step is "__support" (the build records and support files)   | ClientOwn             |
// | its first step is "__redist" (cleared by the client at each start)    | ClientOwn             |
// | "Contents/Resources/" and a mini-manifest or build-id name            | the game's when the   |
// |   ("qovgame-<id>.info", ".qovgame-<id>.info", "qovgame-<id>.id")      | id is a product id    |
// |                                                                       | (a build ships its    |
// |                                                                       | DLCs' too), else      |
// |                                                                       | ClientOwn             |
// | plain names in any other place                                        | GameFile              |
// | anything else                                                         | ClientOwn             |
enum class GameFolderPlace { GameFile, ClientOwn };

GameFolderPlace gameFolderPlaceOf(std::string_view installPath);

// Throws ManifestParsingError naming the path and the depot's product when it lands among the client's own files; every
// manifest reader calls it for each file, link and folder of a build before the build is used.
void refuseClientOwnPath(std::string_view installPath, const fundamentals::ProductId& depotProduct);

class ProductContentFile;

// Throws ManifestParsingError when an entry that is not a folder has a path whose last step is
// empty or "." (it names the folder above it): such a file would be written as that folder or
// fail at its name, and the user would be told the disk failed. OWNER names whose entry it is
// ("product 1207"), REFUSED what is refused with it ("the build").
void refuseFolderNamedAsFile(const ProductContentFile& file, std::string_view owner, std::string_view refused);

// As refuseClientOwnPath for every place an entry of a build writes or leads to: its install path,
// the file a patch writes, and the place a link leads to from its folder (a link to the game
// folder itself, above it or among the client's own files would let a later file of this or
// another build be placed through it there).
void refuseClientOwnFile(const ProductContentFile& file, const fundamentals::ProductId& depotProduct);

}  // namespace tolvan::content_system_base
