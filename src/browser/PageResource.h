#pragma once

#include <string>

namespace tolvan::browser::page_resource {

// The address of the in-game overlay's page, served from the client's own resources.
inline std::string overlayUrl()
{
    return "tolvan-resource://overlay/index.html";
}

}  // namespace tolvan::browser::page_resource
