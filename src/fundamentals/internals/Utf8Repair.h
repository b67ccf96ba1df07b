#pragma once

#include <string>
#include <string_view>

namespace tolvan::fundamentals::internals {

// Returns the text with every ill-formed UTF-8 sequence (stray continuation bytes, truncated or
// overlong sequences, surrogates, code points above U+10FFFF) replaced by U+FFFD, one replacement
// per maximal ill-formed subpart. Well-formed text comes back unchanged.
std::string repairUtf8(std::string_view text);

}  // namespace tolvan::fundamentals::internals
