#pragma once

#include "fundamentals/ProductId.h"

#include <cstdint>
#include <set>
#include <string>

namespace tolvan::content_system {
class RepositoryManifest;
}

namespace TolvanClient {

// The least the install of a build needs on the volume of `installationPath`: the unpacked size of
// the build's depots of the game and of the chosen downloadable content that every language has
// (a depot of one language only is left out), less what the game's folder already holds (a resumed
// download's files). What the manifest does not say counts as nothing, so that the figure never
// exceeds the need.
std::uint64_t leastInstallRoom(const tolvan::content_system::RepositoryManifest& manifest,
                               const tolvan::fundamentals::ProductId& productId,
                               const std::set<tolvan::fundamentals::ProductId>& dlcs,
                               const std::string& installationPath);

// Throws OutOfDiskSpaceError, naming the room needed and the room free, when the install cannot
// fit before anything of it is written: the person learns it at once, not after the download
// starts. The free room is what the volume reports, none at all on a full volume; a volume that
// cannot be asked is left to the download's own check.
void refuseInstallWithoutRoom(const tolvan::content_system::RepositoryManifest& manifest,
                              const tolvan::fundamentals::ProductId& productId,
                              const std::set<tolvan::fundamentals::ProductId>& dlcs,
                              const std::string& installationPath);

}  // namespace TolvanClient
