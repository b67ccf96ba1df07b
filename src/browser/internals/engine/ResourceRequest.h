#pragma once

#include "browser/internals/engine/HeaderMap.h"

#include <cstdint>
#include <string>

namespace tolvan::browser::internals::engine {

// What a request loads: the document of a page's main frame, that of a sub-frame, or anything else
// (scripts, images, style sheets, requests made by scripts).
enum class ResourceType {
    MainFrame,
    SubFrame,
    Other,
};

// One request of a page before it is sent; the client may change its headers and referrer.
struct ResourceRequest {
    std::string url;
    std::string method = "GET";
    ResourceType type = ResourceType::Other;
    std::string referrer;
    // The headers the client adds or replaces (the engine keeps those it sets itself).
    HeaderMap headers;
    // The address of the document that made the request; empty when the engine does not tell.
    std::string initiator;
    // Of a navigation: the engine's transition type (with its qualifier bits).
    std::uint32_t transitionType = 0;
    // False when headers of the client could not go with this request without following its
    // redirects unseen (a sub-resource the client cannot send itself): it then adds none and
    // says so.
    bool clientHeadersSent = true;
};

enum class ResourceLoadResult {
    Continue,
    Cancel,
};

}  // namespace tolvan::browser::internals::engine
