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
    // The origin of the document that made the request; empty when the engine does not tell or the
    // document's origin is opaque (a sandboxed frame, a "data:" document): such a request is never
    // taken for one of the client's own.
    std::string initiator;
    // The window's address as the engine shows it when it asks about the request (its "first
    // party": the committed top document's, or, while a navigation the client started is pending,
    // that navigation's); empty when it tells none. The engine reads it as it asks, so it is never
    // behind the page's address the main thread learns later (by a signal at the commit).
    std::string firstParty;
    // A navigation of a main frame that the client itself started (a load or a reload it asked for):
    // the engine tells such a navigation by its type, and the client by its own record of it.
    bool clientStarted = false;
    // A document's request that is a hop of a server's redirect: the engine sends it with the
    // headers of the request it came from, so the client adds none of its own and says so.
    bool redirectHop = false;
    // A document's request that may be such a hop or a navigation of its own (one a script started
    // while its document loaded, a frame address a script set: the engine reports them alike): it
    // gets what the check gives, which the engine uses in the second case only, and the line says so.
    bool possibleRedirectHop = false;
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
