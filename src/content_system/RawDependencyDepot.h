#pragma once

#include "security/Signature.h"

#include <string>

namespace tolvan::content_system {

// A dependency's depot manifest file exactly as downloaded (compressed), with the signature the
// dependencies repository gives for it; handed on with the retrieved contents so that the
// installation can keep and check it.
struct RawDependencyDepot {
    std::string name;
    std::string content;
    security::Signature signature;
};

}  // namespace tolvan::content_system
