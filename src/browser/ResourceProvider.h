#pragma once

#include <string>

namespace tolvan::browser {

// Supplies the application's icons to the browser host, by resolution, as PNG data.
class ResourceProvider {
public:
    virtual ~ResourceProvider() = default;
    // The PNG bytes of the icon; empty when there is none.
    virtual std::string iconRawPNG(unsigned int resolution) const = 0;
    virtual bool iconExists(unsigned int resolution) const = 0;
};

}  // namespace tolvan::browser
