#pragma once

#include "content_system/BuildsList.h"
#include "fundamentals/Optional.h"

#include <cstdint>
#include <string>

// The choice of the one build of a builds list that an installation, an update or a repair works
// with. Works on its arguments only; any thread.
namespace tolvan::content_system::build_selection {

// With a wanted build id: the last build of the list with that id on the branch (absent: the
// default branch). Without: the newest build of the branch, preferring builds tagged "propagated";
// an undated build counts as newer than any dated one, and on equal dates the earlier one wins.
// Throws BuildSelectionError (Invalid for an empty list, NoMatchingBuild when nothing matched).
Build selectBuildForInstallation(const BuildsList& buildsList, const fundamentals::Optional<std::string>& branch,
                                 const fundamentals::Optional<std::uint64_t>& buildId);
// As above, without the tag preference; repairs use it too.
Build selectBuildForUpdate(const BuildsList& buildsList, const fundamentals::Optional<std::string>& branch,
                           const fundamentals::Optional<std::uint64_t>& buildId);

}  // namespace tolvan::content_system::build_selection
