/*
 * Turns Poco JSON values into program types and back through branches chosen at compile time, and
 * builds Object's member reads and writes on them. A read goes from get or getExact, after a
 * presence check unless an Optional is asked for, into convertFromVar or convertExactly; both use
 * convertElements for vectors, which calls back into them for each element. A write goes from set
 * through convertToVar. The caller picks the Error type, which carries the member name, the
 * context, a masked text of the value and the Poco exception as its root. Null container pointers
 * raise other exception types.
 */
#pragma once

// Definitions of the typed conversions between JSON values and program types, and of the typed
// member access of Object. Included by json/Object.h; not to be included on its own.

#include "fundamentals/EnumTraits.h"
#include "fundamentals/Optional.h"
#include "json/Object.h"
#include "json/internals/MessageText.h"

#include <Poco/Exception.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace tolvan::json::internals {

template <typename T>
struct IsJsonArray : std::false_type {
};
template <typename T>
struct IsJsonArray<Array<T>> : std::true_type {
};

// Matches a vector with any allocator. Reads and writes both branch on it: convertElements fills
// such a type, convertToVar makes a Poco array from it.
template <typename T>
struct IsVector : std::false_type {
};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {
};

// Only sets of std::string match. A std::set<int> handed to convertToVar passes every branch and
// stops at its static_assert.
template <typename T>
struct IsStringSet : std::false_type {
};
template <typename C, typename A>
struct IsStringSet<std::set<std::string, C, A>> : std::true_type {
};

// Only maps keyed by std::string match, since JSON member names are text. The trait serves
// reading; convertToVar has no branch for maps.
template <typename T>
struct IsStringMap : std::false_type {
};
template <typename T, typename C, typename A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {
};

// Matches durations whose period is exactly one second, whatever the count type.
// std::chrono::milliseconds does not match and so does not compile in convertToVar, which keeps a
// count in another unit from being written as seconds.
template <typename T>
struct IsSeconds : std::false_type {
};
template <typename Rep>
struct IsSeconds<std::chrono::duration<Rep, std::ratio<1>>> : std::true_type {
};

// Gives the name by which a value may be masked. An array index is a number, not convertible to a
// string_view, so it yields an empty view and valueTextForMessage then masks only by the member
// names inside the value. The view points into `name`, which must outlive it.
template <typename Name>
std::string_view nameForMasking(const Name& name)
{
    if constexpr (std::is_convertible_v<const Name&, std::string_view>) {
        return std::string_view(name);
    } else {
        return {};
    }
}

// Fills a format that must take three arguments in this order: name, context, value text. The
// format arrives as a pointer at run time, so fmt cannot check it while compiling; one that asks
// for a fourth argument would throw fmt's own error instead of Error.
template <typename Error, typename Context, typename Name>
[[noreturn]] void throwConversionError(const char* format, const Poco::Dynamic::Var& value, const Context& context,
                                       const Name& name, const Poco::Exception& root)
{
    throw Error(fmt::format(fmt::runtime(format), name, context, valueTextForMessage(value, nameForMasking(name))),
                root);
}

// Returns a reference to the pointer stored inside `value`, so `value` must outlive the result.
// Poco's extract demands the exact held type: a JSON null (an empty Var) or a number ends in Error
// here. A Var that holds a null pointer of the right type passes, which is why callers test isNull
// themselves.
template <typename Pointer, typename Error, typename Context, typename Name>
const Pointer& extractPointer(const char* format, const Poco::Dynamic::Var& value, const Context& context,
                              const Name& name)
{
    try {
        return value.extract<Pointer>();
    } catch (const Poco::Exception& e) {
        throwConversionError<Error>(format, value, context, name, e);
    }
}

inline constexpr const char* notAnObjectMessage = "The value '{}' in '{}' is not an object: {}";
inline constexpr const char* notAnArrayMessage = "The value '{}' in '{}' is not an array: {}";

// Objects and arrays read as text give their compact JSON (Poco's own conversion indents them).
bool compactContainerText(const Poco::Dynamic::Var& value, std::string& text);

// Takes four arguments, the third being the type name, so it cannot be passed to
// throwConversionError, which supplies three.
inline constexpr const char* conversionMessage = "Cannot convert the value '{}' in '{}' to {}: {}";

// A JSON array as a vector, each element read as convertFromVar (or, when Exact, convertExactly)
// reads it, named by its index.
template <typename T, typename Error, bool Exact, typename Context, typename Name>
T convertElements(const Poco::Dynamic::Var& value, const Context& context, const Name& name)
{
    const auto& pointer = extractPointer<Poco::JSON::Array::Ptr, Error>(notAnArrayMessage, value, context, name);
    // Thrown outside extractPointer's try block, so a null array pointer reaches the caller as a
    // Poco exception and not as Error.
    if (pointer.isNull()) {
        throw Poco::NullPointerException();
    }
    T result;
    result.reserve(pointer->size());
    for (std::size_t index = 0; index < pointer->size(); ++index) {
        // Poco returns the element by value; this local keeps it alive while the conversion holds
        // references into it.
        const Poco::Dynamic::Var element = pointer->get(static_cast<unsigned>(index));
        // The index becomes the element's name in messages. In nested vectors the innermost index
        // is reported: reading [[1], [2, "x"]] as vectors of int fails with the name 1, the place
        // of "x" in its own array.
        const auto elementName = static_cast<std::uint64_t>(index);
        if constexpr (Exact) {
            result.push_back(convertExactly<typename T::value_type, Error>(element, context, elementName));
        } else {
            result.push_back(convertFromVar<typename T::value_type, Error>(element, context, elementName));
        }
    }
    return result;
}

// Reads loosely, by Poco's conversion rules: the text "42" read as int gives 42, and a number read
// as std::string gives its digits. The container branches need the matching JSON kind. A value
// that is null or out of T's range ends in Error for scalar types.
template <typename T, typename Error, typename Context, typename Name>
T convertFromVar(const Poco::Dynamic::Var& value, Context&& context, Name&& name)
{
    if constexpr (std::is_same_v<T, Object>) {
        const auto& pointer = extractPointer<Poco::JSON::Object::Ptr, Error>(notAnObjectMessage, value, context, name);
        // A null pointer is reported like an empty Optional, not as Error; the vector and map
        // branches raise Poco's NullPointerException instead.
        if (pointer.isNull()) {
            fundamentals::internals::throwBadOptionalAccess();
        }
        return Object::fromPoco(*pointer);
    } else if constexpr (IsJsonArray<T>::value) {
        const auto& pointer = extractPointer<Poco::JSON::Array::Ptr, Error>(notAnArrayMessage, value, context, name);
        if (pointer.isNull()) {
            fundamentals::internals::throwBadOptionalAccess();
        }
        // Copies the Poco array, so adding or removing elements in the result leaves the source
        // array as it was.
        return T(Poco::JSON::Array(*pointer));
    } else if constexpr (IsVector<T>::value) {
        return convertElements<T, Error, false>(value, context, name);
    } else if constexpr (IsStringMap<T>::value) {
        const auto& pointer = extractPointer<Poco::JSON::Object::Ptr, Error>(notAnObjectMessage, value, context, name);
        if (pointer.isNull()) {
            throw Poco::NullPointerException();
        }
        T result;
        for (const auto& [member, memberValue] : *pointer) {
            // The member name is passed on as the value's name, so masking goes by the inner
            // member and not by the map's own field. If the map's comparator treats two member
            // names as equal, emplace keeps the first.
            result.emplace(member, convertFromVar<typename T::mapped_type, Error>(memberValue, context, member));
        }
        return result;
    } else {
        try {
            // Must come before convert, which would give Poco's indented text for objects and
            // arrays. Other values make compactContainerText return false and go on to convert.
            if constexpr (std::is_same_v<T, std::string>) {
                std::string text;
                if (compactContainerText(value, text)) {
                    return text;
                }
            }
            return value.convert<T>();
        } catch (const Poco::Exception& e) {
            throw Error(fmt::format(fmt::runtime(conversionMessage), name, context, typeid(T).name(),
                                    valueTextForMessage(value, nameForMasking(name))),
                        e);
        }
    }
}

// Reads one JSON value only when it is already of T's JSON kind: a truth value only from true or
// false, a whole number only from a JSON integer within T's range, a text only from a JSON string,
// a list only from an array whose elements are each of their own kind. Files a person edits by hand
// (the settings) read this way, so that "yes", 1, {} or "42" is refused rather than guessed at.
template <typename T, typename Error, typename Context, typename Name>
T convertExactly(const Poco::Dynamic::Var& value, Context&& context, Name&& name)
{
    // The Exact flag carries the strict reading down to the elements: [1, "2"] read as a vector of
    // int fails at index 1, though convertFromVar would accept it.
    if constexpr (IsVector<T>::value) {
        return convertElements<T, Error, true>(value, context, name);
    } else if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_same_v<T, std::string>) {
        bool sameKind = false;
        // bool is an integral type too, so it has to be tested before the general integer case. A
        // null value is of none of these kinds and is refused.
        if constexpr (std::is_same_v<T, bool>) {
            sameKind = value.isBoolean();
        } else if constexpr (std::is_same_v<T, std::string>) {
            sameKind = value.isString();
        } else {
            // Poco counts a bool as an integer, so without the second test true would be read as
            // 1.
            sameKind = value.isInteger() && !value.isBoolean();
        }
        if (!sameKind) {
            // No Poco call has failed at this point, so a BadCastException is made to serve as the
            // root that Error expects.
            throw Error(fmt::format(fmt::runtime(conversionMessage), name, context, typeid(T).name(),
                                    valueTextForMessage(value, nameForMasking(name))),
                        Poco::BadCastException("another kind of JSON value"));
        }
        // The kind is right but the range is still open: 300 read as std::uint8_t passes the check
        // above and is refused by the conversion.
        return convertFromVar<T, Error>(value, context, name);
    } else {
        // Types without a kind check, such as double, Object or a string map, follow
        // convertFromVar's rules.
        return convertFromVar<T, Error>(value, context, name);
    }
}

// Picks the Poco form by the type without reference and const, while T itself still tells whether
// the argument may be moved from. An rvalue Object or Array gives up its content; an lvalue is
// copied and stays unchanged. A type that fits no branch fails to compile.
template <typename T>
Poco::Dynamic::Var convertToVar(T&& value)
{
    using Value = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<Value, Poco::Dynamic::Var>) {
        return value;
    } else if constexpr (std::is_same_v<Value, fundamentals::NullOpt>) {
        return Poco::Dynamic::Var();
    } else if constexpr (fundamentals::internals::IsOptional<Value>::value) {
        // An empty Optional becomes an empty Var, which Poco writes as null; inside a vector it
        // therefore still takes up an element.
        if (!value.hasValue()) {
            return Poco::Dynamic::Var();
        }
        if constexpr (std::is_rvalue_reference_v<T&&>) {
            return convertToVar(std::move(value).value());
        } else {
            return convertToVar(value.value());
        }
    } else if constexpr (IsSeconds<Value>::value) {
        // Fractions are cut toward zero, so a duration<double> of 1.9 seconds is written as 1.
        return static_cast<Poco::Int64>(std::chrono::duration_cast<std::chrono::seconds>(value).count());
    } else if constexpr (std::is_same_v<Value, Object>) {
        if constexpr (std::is_rvalue_reference_v<T&&>) {
            // Stored behind Poco's shared pointer because that is the held type extractPointer
            // asks for when the member is read back.
            return Poco::JSON::Object::Ptr(new Poco::JSON::Object(std::move(value).takeUnderlying()));
        } else {
            return Poco::JSON::Object::Ptr(new Poco::JSON::Object(value.underlying()));
        }
    } else if constexpr (IsJsonArray<Value>::value) {
        if constexpr (std::is_rvalue_reference_v<T&&>) {
            return Poco::JSON::Array::Ptr(new Poco::JSON::Array(std::move(value).takeUnderlying()));
        } else {
            return Poco::JSON::Array::Ptr(new Poco::JSON::Array(value.underlying()));
        }
    } else if constexpr (IsVector<Value>::value || IsStringSet<Value>::value) {
        Poco::JSON::Array::Ptr array(new Poco::JSON::Array());
        for (const auto& element : value) {
            // Elements are converted as const lvalues, so they are copied even when the container
            // itself came as an rvalue. A set is written in its own order.
            array->add(convertToVar(element));
        }
        return array;
    } else if constexpr (std::is_enum_v<Value>) {
        return fundamentals::enum_traits::EnumTraits<Value>::toValueName(value);
    } else if constexpr (std::is_convertible_v<const Value&, std::string_view> && !std::is_same_v<Value, bool>) {
        // Makes an owning string, since a view or a char pointer could dangle once the Var
        // outlives the caller's text.
        return std::string(std::string_view(value));
    } else {
        static_assert(std::is_arithmetic_v<Value>, "no JSON conversion for this type");
        return value;
    }
}

// "Failed to locate JSON field '{}'. {}: {}" for the key, the context and the object.
std::string missingFieldMessage(const std::string& key, const std::string& context, const Poco::JSON::Object& object);

}  // namespace tolvan::json::internals

namespace tolvan::json {

// Tests presence only: a member that is there with the value null passes and is left to the
// conversion that follows.
template <typename Error, typename Key, typename Context>
void Object::verifyHasKey(Key&& key, Context&& context) const
{
    const std::string name = internals::keyText(key);
    if (!m_object.has(name)) {
        throw Error(internals::missingFieldMessage(name, internals::keyText(context), m_object));
    }
}

template <typename T, typename Error, typename Key, typename Context>
T Object::get(Key&& key, Context&& context) const
{
    const std::string name = internals::keyText(key);
    if constexpr (fundamentals::internals::IsOptional<T>::value) {
        const Poco::Dynamic::Var value = m_object.get(name);
        // Poco gives an empty Var both for a missing member and for null, so both read as nullOpt.
        // A value that is present but does not convert still throws Error.
        if (value.isEmpty()) {
            return fundamentals::nullOpt;
        }
        return T(internals::convertFromVar<typename T::value_type, Error>(value, context, name));
    } else {
        verifyHasKey<Error>(name, context);
        return internals::convertFromVar<T, Error>(m_object.get(name), context, name);
    }
}

template <typename T, typename Error, typename Key, typename Context>
T Object::getExact(Key&& key, Context&& context) const
{
    const std::string name = internals::keyText(key);
    verifyHasKey<Error>(name, context);
    // A null member passes the presence check but is then refused for bool, integers, strings and
    // vectors.
    return internals::convertExactly<T, Error>(m_object.get(name), context, name);
}

template <typename T, typename Key>
Object& Object::set(Key&& key, T&& value)
{
    // Converted before the object is touched, so a conversion that throws leaves the member as it
    // was. An empty Optional does not remove the member: it stores null, which get reads back as
    // an empty Optional.
    Poco::Dynamic::Var converted = internals::convertToVar(std::forward<T>(value));
    m_object.set(internals::keyText(key), std::move(converted));
    return *this;
}

}  // namespace tolvan::json
