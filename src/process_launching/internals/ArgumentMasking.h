#pragma once

#include <string>
#include <string_view>

namespace tolvan::process_launching::internals {

// An option "--name=value" (or "-name=value", or with ":") whose name is sensitive in any spelling
// the client's parser takes, with the value masked as a command line's option set masks it for
// logs; any other text unchanged.
std::string maskSensitiveOption(const std::string& text);

// A command line of space-separated words with every sensitive option masked, and the word after a
// sensitive option given without its value (its value), for logs.
std::string maskSensitiveOptions(std::string_view commandLine);

}  // namespace tolvan::process_launching::internals
