#pragma once

#include "fundamentals/Optional.h"

#include <fmt/core.h>

#include <concepts>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

// The one way in which the client's strong enumerations turn into text and back.
//
// Each enumeration E that has a text form specialises EnumTraits<E> next to its declaration. A
// specialisation always names the type as failure messages show it (`typeName`); it may give value
// names (`toValueName` and `tryFromValueName`) and descriptions (`toDescription`). The formatter
// below adapts to what is present. The usual table-driven form:
//
//     template <>
//     struct EnumTraits<Colour> : ValueNameTable<Colour> {
//         static constexpr std::string_view typeName = "Colour";
//         static constexpr ValueName<Colour> valueNames[] = {{Colour::Red, "Red"}, {Colour::Green, "Green"}};
//     };
//
// and, in the enumeration's namespace, the stream operator (found by argument-dependent lookup):
//
//     inline std::ostream& operator<<(std::ostream& stream, const Colour& value)
//     {
//         return enum_traits::writeTo(stream, value);
//     }
//
// Declare the specialisation right after the enumeration, before anything formats, streams or
// converts it: a check made earlier would see no traits and the compiler rejects the change.
//
// Every conversion is strict: a number that is no enumerator and a text that is no value name are
// errors; nothing falls back to a default.
namespace tolvan::fundamentals::enum_traits {

template <typename E>
struct EnumTraits;

template <typename E>
concept HasEnumTraits = std::is_enum_v<E> && std::convertible_to<decltype(EnumTraits<E>::typeName), std::string_view>;

template <typename E>
concept HasValueNames = HasEnumTraits<E> &&
    std::convertible_to<decltype(EnumTraits<E>::toValueName(std::declval<const E&>())), std::string>;

template <typename E>
concept HasDescriptions = HasEnumTraits<E> &&
    std::convertible_to<decltype(EnumTraits<E>::toDescription(std::declval<const E&>())), std::string>;

// One row of a value-name table.
template <typename E>
struct ValueName {
    E value;
    std::string_view name;
};

template <typename E>
concept HasValueNameTable =
    HasEnumTraits<E> && std::same_as<std::remove_cvref_t<decltype(EnumTraits<E>::valueNames[0])>, ValueName<E>>;

namespace internals {

// The number of an enumerator as messages show it: signed weak types as signed, unsigned as
// unsigned, and 8-bit ones as numbers rather than characters.
template <typename E>
constexpr auto toNumber(const E& value) noexcept
{
    using Weak = std::underlying_type_t<E>;
    if constexpr (std::is_signed_v<Weak>) {
        return static_cast<long long>(static_cast<Weak>(value));
    } else {
        return static_cast<unsigned long long>(static_cast<Weak>(value));
    }
}

[[noreturn]] void throwUnrecognisedEnumerator(std::string_view typeName, long long number);
[[noreturn]] void throwUnrecognisedEnumerator(std::string_view typeName, unsigned long long number);
[[noreturn]] void throwUnrecognisedWeakValue(std::string_view typeName, long long number);
[[noreturn]] void throwUnrecognisedWeakValue(std::string_view typeName, unsigned long long number);
[[noreturn]] void throwUnrecognisedText(std::string_view typeName, std::string_view text);
std::ostream& writeText(std::ostream& stream, const std::string& text);

}  // namespace internals

// std::logic_error "Unrecognised conversion of the strong enumeration type <type>(<number>) to its
// weak type mapping.": a value that is no enumerator of E reached a name, description or weak form.
template <typename E>
[[noreturn]] void throwUnrecognisedEnumerator(const E& value)
{
    internals::throwUnrecognisedEnumerator(EnumTraits<E>::typeName, internals::toNumber(value));
}

// std::logic_error "Unrecognised <type>, <number>, to enumeration mapping.": a number of the weak
// type that is no enumerator.
template <typename E>
[[noreturn]] void throwUnrecognisedWeakValue(std::underlying_type_t<E> number)
{
    internals::throwUnrecognisedWeakValue(EnumTraits<E>::typeName, internals::toNumber(static_cast<E>(number)));
}

// std::logic_error "Unrecognized <type> value: <text>": for the per-type parsers from text.
template <typename E>
[[noreturn]] void throwUnrecognisedText(std::string_view text)
{
    internals::throwUnrecognisedText(EnumTraits<E>::typeName, text);
}

// Value names from the table `EnumTraits<E>::valueNames` (a constexpr array of ValueName<E>).
// Names compare by exact bytes. A specialisation that accepts more texts for one enumerator
// declares its own tryFromValueName.
template <typename E>
struct ValueNameTable {
    static std::string toValueName(const E& value)
    {
        for (const ValueName<E>& entry : EnumTraits<E>::valueNames) {
            if (entry.value == value) {
                return std::string(entry.name);
            }
        }
        throwUnrecognisedEnumerator(value);
    }

    static Optional<E> tryFromValueName(const std::string_view& text)
    {
        for (const ValueName<E>& entry : EnumTraits<E>::valueNames) {
            if (entry.name == text) {
                return entry.value;
            }
        }
        return nullOpt;
    }
};

template <typename E>
constexpr bool isEnumerator(const E& value) noexcept
{
    static_assert(HasValueNameTable<E>, "the weak mapping helpers need EnumTraits<E>::valueNames");
    for (const ValueName<E>& entry : EnumTraits<E>::valueNames) {
        if (entry.value == value) {
            return true;
        }
    }
    return false;
}

// The weak mapping over the value-name table, for owners whose `toWeak` and `to<Type>` accept
// exactly the declared enumerators.
template <typename E>
std::underlying_type_t<E> toWeakChecked(const E& value)
{
    if (!isEnumerator(value)) {
        throwUnrecognisedEnumerator(value);
    }
    return static_cast<std::underlying_type_t<E>>(value);
}

template <typename E>
E fromWeakChecked(std::underlying_type_t<E> number)
{
    const auto value = static_cast<E>(number);
    if (!isEnumerator(value)) {
        throwUnrecognisedWeakValue<E>(number);
    }
    return value;
}

}  // namespace tolvan::fundamentals::enum_traits

// Formats an enumeration with traits. The specification is empty or one letter: "n" value name,
// "r" number, "d" description, "f" number and, in parentheses, the description or else the value
// name. A letter the enumeration cannot serve is left for fmt to reject.
template <typename E>
requires tolvan::fundamentals::enum_traits::HasEnumTraits<E>
struct fmt::formatter<E, char> {
    enum class Mode { Default, Raw, ValueName, Description, Full };

    Mode mode = Mode::Default;

    static constexpr bool hasValueNames = tolvan::fundamentals::enum_traits::HasValueNames<E>;
    static constexpr bool hasDescriptions = tolvan::fundamentals::enum_traits::HasDescriptions<E>;

    constexpr auto parse(fmt::format_parse_context& context) -> fmt::format_parse_context::iterator
    {
        auto position = context.begin();
        if (position == context.end() || *position == '}') {
            return position;
        }
        switch (*position) {
        case 'r':
            mode = Mode::Raw;
            return ++position;
        case 'n':
            if constexpr (hasValueNames) {
                mode = Mode::ValueName;
                return ++position;
            }
            return position;
        case 'd':
            if constexpr (hasDescriptions) {
                mode = Mode::Description;
                return ++position;
            }
            return position;
        case 'f':
            if constexpr (hasValueNames || hasDescriptions) {
                mode = Mode::Full;
                return ++position;
            }
            return position;
        default:
            context.on_error("Unknown enum format specifier");
            return position;
        }
    }

    template <typename Context>
    auto format(const E& value, Context& context) const -> decltype(context.out())
    {
        switch (mode) {
        case Mode::Default:
            if constexpr (hasValueNames) {
                return formatName(value, context);
            } else {
                return formatRaw(value, context);
            }
        case Mode::Raw:
            return formatRaw(value, context);
        case Mode::ValueName:
            return formatName(value, context);
        case Mode::Description:
            return formatDescription(value, context);
        case Mode::Full:
            return formatFull(value, context);
        }
        context.on_error("Unknown enum format mode");
        return context.out();
    }

    template <typename Context>
    static auto formatRaw(const E& value, Context& context) -> decltype(context.out())
    {
        return fmt::format_to(context.out(), "{}", tolvan::fundamentals::enum_traits::internals::toNumber(value));
    }

    template <typename Context>
    static auto formatName(const E& value, Context& context) -> decltype(context.out())
    {
        if constexpr (hasValueNames) {
            return fmt::format_to(context.out(), "{}",
                                  tolvan::fundamentals::enum_traits::EnumTraits<E>::toValueName(value));
        } else {
            context.on_error("Cannot format value name: `toValueName` is not implemented");
            return context.out();
        }
    }

    template <typename Context>
    static auto formatDescription(const E& value, Context& context) -> decltype(context.out())
    {
        if constexpr (hasDescriptions) {
            return fmt::format_to(context.out(), "{}",
                                  tolvan::fundamentals::enum_traits::EnumTraits<E>::toDescription(value));
        } else {
            context.on_error("Cannot format description: `toDescription` is not implemented");
            return context.out();
        }
    }

    template <typename Context>
    static auto formatFull(const E& value, Context& context) -> decltype(context.out())
    {
        using tolvan::fundamentals::enum_traits::EnumTraits;
        using tolvan::fundamentals::enum_traits::internals::toNumber;
        if constexpr (hasDescriptions) {
            return fmt::format_to(context.out(), "{} ({})", toNumber(value), EnumTraits<E>::toDescription(value));
        } else if constexpr (hasValueNames) {
            return fmt::format_to(context.out(), "{} ({})", toNumber(value), EnumTraits<E>::toValueName(value));
        } else {
            context.on_error("Cannot format full: neither `toDescription` nor `toValueName` is implemented");
            return context.out();
        }
    }
};

namespace tolvan::fundamentals::enum_traits {

// The stream output of an enumeration: its "{}" text. Owners call it from their operator<<.
template <typename E>
std::ostream& writeTo(std::ostream& stream, const E& value)
{
    return internals::writeText(stream, fmt::format("{}", value));
}

}  // namespace tolvan::fundamentals::enum_traits
