#pragma once

#include <string>
#include <string_view>

namespace tolvan::json {

// The text escaped for use inside a JSON string literal (no quotes added): control bytes, the
// double quote and the backslash are escaped; every other byte, UTF-8 included, passes unchanged.
std::string escapeJson(std::string_view text);

// The white space JSON allows between tokens: space, tab, line feed and carriage return.
bool isJsonBlank(char character);
// The value of a hexadecimal digit of either case, or -1 for any other character.
int hexDigitValue(char character);

}  // namespace tolvan::json
