#include <fmt/format.h>

#include <string_view>
#include <utility>

// The formatters of our own types that write a text take the text formatter's options (width,
// fill, alignment) by calling its format from headers that include only <fmt/core.h>. The shared
// fmt library does not export that member, and a header that pulled in <fmt/format.h> for it would
// weigh on every file that includes it: it is made here, once, for the one context we format into.
template auto fmt::formatter<fmt::string_view, char>::format<fmt::format_context>(const fmt::string_view&,
                                                                                  fmt::format_context&) const
    -> decltype(std::declval<fmt::format_context&>().out());
template auto fmt::formatter<std::string_view, char>::format<fmt::format_context>(const std::string_view&,
                                                                                  fmt::format_context&) const
    -> decltype(std::declval<fmt::format_context&>().out());
