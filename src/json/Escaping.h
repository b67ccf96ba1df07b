#pragma once

#include <string>
#include <string_view>

namespace tolvan::json {

// The text escaped for use inside a JSON string literal (no quotes added): control bytes, the
// double quote and the backslash are escaped; every other byte, UTF-8 included, passes unchanged.
std::string escapeJson(std::string_view text);

}  // namespace tolvan::json
