#pragma once

#include <fmt/core.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvan::http::internals {

// The formatter of the HTTP layer's value types: it keeps the specification (up to 7 letters) and
// hands the value to the type's own text function `formatText(value, specification)`, defined out
// of line so that this header needs only fmt's core. An unknown specification throws
// fmt::format_error from there.
template <typename T>
struct TextFormatter {
    char specification[8]{};
    std::size_t length = 0;

    constexpr auto parse(fmt::format_parse_context& context) -> fmt::format_parse_context::iterator
    {
        auto position = context.begin();
        while (position != context.end() && *position != '}') {
            if (length + 1 >= sizeof(specification)) {
                context.on_error("Format specification too long.");
                return position;
            }
            specification[length++] = *position++;
        }
        return position;
    }

    template <typename Context>
    auto format(const T& value, Context& context) const -> decltype(context.out())
    {
        const std::string text = formatText(value, std::string_view(specification, length));
        return std::copy(text.begin(), text.end(), context.out());
    }
};

}  // namespace tolvan::http::internals
