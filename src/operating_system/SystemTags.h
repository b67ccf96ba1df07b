#pragma once

#include "fundamentals/Optional.h"

#include <string>
#include <vector>

// System tags at the start of paths found in game data, such as "<?HOME?>/Saves". Stateless.
namespace tolvan::operating_system::system_tags {

// "APPLICATION_SUPPORT", "DOCUMENTS", "HOME", "INSTALL".
extern const std::vector<std::string> qovTags;

// The path with a leading known tag replaced by its folder; other paths come back unchanged. A
// known tag must be followed by a separator (or end the path), and the result must stay inside the
// tag's folder (a tag whose folder is empty contains nothing): otherwise TracedError. A NUL
// anywhere in the path is refused with TracedError. "INSTALL" without an install path throws
// BadOptionalAccess.
std::string expandSystemTagsInPath(const std::string& path, const fundamentals::Optional<std::string>& installPath);

}  // namespace tolvan::operating_system::system_tags
