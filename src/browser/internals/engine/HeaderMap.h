#pragma once

#include <map>
#include <string>

namespace tolvan::browser::internals::engine {

// The headers of a request as the engine hands them over: names as given, a name may repeat.
using HeaderMap = std::multimap<std::string, std::string>;

}  // namespace tolvan::browser::internals::engine
