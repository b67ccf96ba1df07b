#pragma once

#include "browser/ResourceProvider.h"

namespace tolvan::resources::macos {

// The icon provider of this build: the client ships no icons through it, so every icon is absent.
// Stateless; any thread.
class MacResourceProvider : public browser::ResourceProvider {
public:
    std::string iconRawPNG(unsigned int resolution) const override;
    bool iconExists(unsigned int resolution) const override;
};

}  // namespace tolvan::resources::macos
