#pragma once

#include "fundamentals/Optional.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <type_traits>

namespace tolvan::fundamentals::internals {

// The formatter an engaged optional hands its value to: the value's own one, except for
// system-clock time points, which an optional prints in UTC where the formatting library (9.x)
// would use the local time zone.
template <typename T>
struct OptionalValueFormatter {
    using type = fmt::formatter<T>;
};

// Takes the calendar-time specification of the library's time-point formatter (default "%F %T")
// and prints the instant in UTC. The library's chrono header must be included where an optional
// time point is formatted, as for any time point.
template <typename Duration>
struct UtcTimePointFormatter : fmt::formatter<std::chrono::time_point<std::chrono::system_clock, Duration>> {
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, Duration>;
    // The library's calendar formatter, which the time-point formatter derives from.
    using CalendarFormatter = fmt::formatter<std::conditional_t<sizeof(Duration) != 0, std::tm, void>, char>;

    fmt::format_context::iterator format(const TimePoint& value, fmt::format_context& context) const
    {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(value.time_since_epoch()).count();
        const auto time = static_cast<std::time_t>(seconds);
        std::tm utc{};
        if (static_cast<decltype(seconds)>(time) != seconds || gmtime_r(&time, &utc) == nullptr) {
            throw fmt::format_error("time_t value out of range");
        }
        return static_cast<const CalendarFormatter&>(*this).format(utc, context);
    }
};

template <typename Duration>
struct OptionalValueFormatter<std::chrono::time_point<std::chrono::system_clock, Duration>> {
    using type = UtcTimePointFormatter<Duration>;
};

}  // namespace tolvan::fundamentals::internals

// The text form of an Optional. The specification after the field's ":" takes four forms:
//   (nothing)          the value as "{}" prints it, or "<NULL>" when empty;
//   v                  "true" or "false" for presence alone;
//   `A`                the value as "{}" prints it, or A when empty;
//   `A`P{:S}X          P, the value formatted with its own specification S, then X; A when empty.
// A, P and X are written as they stand and point into the format string, so neither parsing nor
// formatting allocates for them. A fresh formatter is made for every replacement field.
template <typename T>
struct fmt::formatter<tolvan::fundamentals::Optional<T>> {
    using ValueFormatter =
        typename tolvan::fundamentals::internals::OptionalValueFormatter<std::remove_cvref_t<T>>::type;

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
