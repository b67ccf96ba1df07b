#pragma once

#include <string>
#include <string_view>

namespace tolvan::json::internals {

// Rewrites serialised JSON text into 7-bit ASCII: every character outside it becomes a \u escape
// (a surrogate pair above U+FFFF); tabs and line feeds of the layout stay as they are. A byte that
// does not begin a well-formed UTF-8 sequence is escaped on its own as the code point of its value.
std::string utf8Escape(std::string_view text);

}  // namespace tolvan::json::internals
