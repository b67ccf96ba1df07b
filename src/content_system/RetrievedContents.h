#pragma once

#include "content_system/ProductContents.h"
#include "content_system/RawDependencyDepot.h"

#include <map>
#include <string>

namespace tolvan::content_system {

// What a retrieval for install, update or repair gives: every file of the selected build for the
// base product, the requested DLCs and the required dependencies; the part of it that has to be
// downloaded; and, for generation 2, the dependency depot manifests as downloaded. The default
// value (two empty contents, no depots) is an aborted retrieval's.
struct RetrievedContents {
    ProductContents targetContents;
    ProductContents downloadContents;
    std::map<std::string, RawDependencyDepot> dependencyDepots;
};

}  // namespace tolvan::content_system
