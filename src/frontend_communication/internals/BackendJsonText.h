#pragma once

#include <string>
#include <string_view>

namespace tolvan::frontend_communication::internals {

// A JSON text from the backend as a page message may carry it: parsed and written again, so that
// nothing but valid JSON reaches the page. An empty text gives {}; one that does not parse gives {}
// with a Warning naming `what`.
std::string reserializedBackendJson(const std::string& text, std::string_view what);

}  // namespace tolvan::frontend_communication::internals
