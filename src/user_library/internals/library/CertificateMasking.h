#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts of library service content for log lines and error texts. A library entry's certificate
// works like an access token, so its value never appears in them.
namespace tolvan::user_library::internals::library {

// The longest quote of a service answer in an error text.
inline constexpr std::size_t maximalBodyQuoteLength = 1024;

// A service answer as an error text may quote it: JSON is written compactly through the JSON
// layer's message text, which masks every sensitive value ("certificate" among them) at any depth; a body that is
// no JSON is only cut; a JSON body past the bounds of an answer is not read, and the quote names
// the bound it passed instead. At most maximalBodyQuoteLength bytes, never cut inside a UTF-8
// sequence.
std::string bodyQuoteForMessage(std::string_view body);

}  // namespace tolvan::user_library::internals::library
