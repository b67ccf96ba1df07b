#pragma once

#include <string>
#include <string_view>

namespace tolvan::json::internals {

// Rewrites serialised JSON text into 7-bit ASCII: every character outside it becomes a \u escape
// (a surrogate pair above U+FFFF); tabs and line feeds of the layout stay as they are.
std::string utf8Escape(std::string_view text);

}  // namespace tolvan::json::internals
