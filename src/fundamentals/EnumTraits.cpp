#include "fundamentals/EnumTraits.h"

#include "error_handling/TracedError.h"
#include "fundamentals/internals/ToEnum.h"

#include <fmt/format.h>

#include <ostream>
#include <stdexcept>

namespace tolvan::fundamentals {
namespace enum_traits::internals {
namespace {

template <typename Number>
[[noreturn]] void throwEnumeratorError(std::string_view typeName, Number number)
{
    throw std::logic_error(fmt::format(
        "Unrecognised conversion of the strong enumeration type {}({}) to its weak type mapping.", typeName, number));
}

template <typename Number>
[[noreturn]] void throwWeakValueError(std::string_view typeName, Number number)
{
    throw std::logic_error(fmt::format("Unrecognised {}, {}, to enumeration mapping.", typeName, number));
}

}  // namespace

void throwUnrecognisedEnumerator(std::string_view typeName, long long number)
{
    throwEnumeratorError(typeName, number);
}

void throwUnrecognisedEnumerator(std::string_view typeName, unsigned long long number)
{
    throwEnumeratorError(typeName, number);
}

void throwUnrecognisedWeakValue(std::string_view typeName, long long number)
{
    throwWeakValueError(typeName, number);
}

void throwUnrecognisedWeakValue(std::string_view typeName, unsigned long long number)
{
    throwWeakValueError(typeName, number);
}

void throwUnrecognisedText(std::string_view typeName, std::string_view text)
{
    throw std::logic_error(fmt::format("Unrecognized {} value: {}", typeName, text));
}

std::ostream& writeText(std::ostream& stream, const std::string& text)
{
    return stream << text;
}

}  // namespace enum_traits::internals

namespace internals {

void throwUnrecognizedEnumValue(const std::type_info& type, std::string_view text)
{
    throw error_handling::TracedError(fmt::format("Unrecognized enum type '{}' value '{}'", type.name(), text));
}

}  // namespace internals
}  // namespace tolvan::fundamentals
