#pragma once

#include "fundamentals/Optional.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>

// The text form of an Optional. The specification after the field's ":" takes four forms:
//   (nothing)          the value as "{}" prints it, or "<NULL>" when empty;
//   v                  "true" or "false" for presence alone;
//   `A`                the value as "{}" prints it, or A when empty;
//   `A`P{:S}X          P, the value formatted with its own specification S, then X; A when empty.
// A, P and X are written as they stand and point into the format string, so neither parsing nor
// formatting allocates for them. A fresh formatter is made for every replacement field.
template <typename T>
struct fmt::formatter<tolvan::fundamentals::Optional<T>> {
    using ValueFormatter = fmt::formatter<std::remove_cvref_t<T>>;

    std::uint32_t mode = 0;
    fmt::string_view alternateText{"<NULL>", 6};
    bool decorated = false;
    fmt::string_view prefix;
    fmt::string_view suffix;
    ValueFormatter valueFormatter;

    constexpr const char* parse(fmt::basic_format_parse_context<char>& context)
    {
        const char* position = context.begin();
        if (position == context.end() || *position == '}') {
            return position;
        }
        if (*position == 'v') {
            mode = 2;
            return position + 1;
        }
        if (*position == '`') {
            mode = 1;
            const char* const afterDelimiter = position + 1;
            return handleAlternateText(afterDelimiter, context);
        }
        throw fmt::format_error("Unknown format specifier.");
    }

    constexpr const char* handleAlternateText(const char* const& start, fmt::basic_format_parse_context<char>& context)
    {
        const char* const end = context.end();
        const char* position = start;
        while (position != end && *position != '`' && *position != '}') {
            ++position;
        }
        if (position == end || *position == '}') {
            throw fmt::format_error("No closing delimiter when formatting Optional<T>");
        }
        alternateText = fmt::string_view(start, static_cast<std::size_t>(position - start));
        ++position;
        if (position == end || *position == '}') {
            decorated = false;
            return position;
        }

        decorated = true;
        const char* const prefixStart = position;
        while (position != end && *position != '{' && *position != '}') {
            ++position;
        }
        prefix = fmt::string_view(prefixStart, static_cast<std::size_t>(position - prefixStart));
        if (position == end || *position == '}') {
            throw fmt::format_error("No inner field when formatting Optional<T>");
        }
        // Whatever stands between the inner "{" and its ":" (an argument index or name) is ignored.
        while (position != end && *position != ':' && *position != '}') {
            ++position;
        }
        if (position != end && *position == ':') {
            ++position;
        }
        context.advance_to(position);
        position = valueFormatter.parse(context);
        if (position == end || *position != '}') {
            // The value's formatter left part of its specification unread.
            throw fmt::format_error("unknown format specifier");
        }
        ++position;
        const char* const suffixStart = position;
        while (position != end && *position != '}') {
            ++position;
        }
        suffix = fmt::string_view(suffixStart, static_cast<std::size_t>(position - suffixStart));
        return position;
    }

    fmt::format_context::iterator format(const tolvan::fundamentals::Optional<T>& value,
                                         fmt::format_context& context) const
    {
        auto out = context.out();
        if (mode == 2) {
            return write(out, value ? fmt::string_view("true") : fmt::string_view("false"));
        }
        if (mode > 2) {
            throw fmt::format_error("Unknown formatting mode.");
        }
        if (!value) {
            return write(out, alternateText);
        }
        if (decorated) {
            context.advance_to(write(out, prefix));
            out = valueFormatter.format(*value, context);
            return write(out, suffix);
        }
        ValueFormatter plain;
        fmt::basic_format_parse_context<char> emptySpecification{fmt::string_view()};
        plain.parse(emptySpecification);
        return plain.format(*value, context);
    }

private:
    static fmt::format_context::iterator write(fmt::format_context::iterator out, fmt::string_view text)
    {
        return std::copy(text.begin(), text.end(), out);
    }
};
