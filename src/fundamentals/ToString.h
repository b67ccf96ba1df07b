#pragma once

#include <string>
#include <type_traits>
#include <vector>

namespace Poco::JSON {
class Array;
class Object;
}  // namespace Poco::JSON

namespace tolvan::fundamentals::enum_traits {
template <typename E>
struct EnumTraits;
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::fundamentals::string_algorithms {

// The text form of a value, the same text as its "{}" formatting and its stream output. Every type
// with a text form specialises this beside its own declaration; an enumeration gives its value name
// (and fails as its traits do for a number that is no enumerator). Time points and thread ids have
// their forms in TimePointToString.h and ThreadIdToString.h.
template <typename T>
std::string toString(const T& value)
{
    static_assert(std::is_enum_v<T>, "this type has no toString specialisation (or its header is not included)");
    return enum_traits::EnumTraits<T>::toValueName(value);
}

template <>
std::string toString<std::string>(const std::string& value);
template <>
std::string toString<bool>(const bool& value);
// UTF-8 form of UTF-32 text; a failed conversion throws StringError.
template <>
std::string toString<std::wstring>(const std::wstring& value);
// The zero-terminated wide text pointed to, which must not be null.
template <>
std::string toString<const wchar_t*>(const wchar_t* const& value);
template <>
std::string toString<wchar_t*>(wchar_t* const& value);
// The elements separated by single spaces.
template <>
std::string toString<std::vector<std::string>>(const std::vector<std::string>& value);
// Compact JSON text: no line breaks, no spaces between tokens.
template <>
std::string toString<Poco::JSON::Object>(const Poco::JSON::Object& value);
template <>
std::string toString<Poco::JSON::Array>(const Poco::JSON::Array& value);

}  // namespace tolvan::fundamentals::string_algorithms
