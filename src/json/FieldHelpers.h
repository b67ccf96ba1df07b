#pragma once

#include "fundamentals/Optional.h"
#include "service_library/Logger.h"
#include "json/Object.h"
#include "json/internals/MessageText.h"

#include <Poco/Exception.h>
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

// Typed reading and writing of the members of bare Poco JSON objects, with the same failure style as
// Object::get: a required value that is missing or of the wrong kind throws the caller's error type
// with the field, the caller's context and the whole object as compact JSON (sensitive values masked).
namespace tolvan::json {

namespace internals {
inline bool isPresent(const Poco::JSON::Object& object, const std::string& field)
{
    return object.has(field) && !object.isNull(field);
}
}  // namespace internals

template <typename Err>
void verifyFieldExists(std::string_view context, const Poco::JSON::Object& object, const std::string& field)
{
    if (!object.has(field)) {
        throw Err(fmt::format("Failed to locate JSON field '{}'. {}: {}", field, context,
                              internals::objectTextForMessage(object)));
    }
}

template <typename Err>
void verifyFieldNotNull(std::string_view context, const Poco::JSON::Object& object, const std::string& field)
{
    if (!internals::isPresent(object, field)) {
        throw Err(fmt::format("JSON Field '{}' is null (or does not exist). {}: {}", field, context,
                              internals::objectTextForMessage(object)));
    }
}

template <typename T, typename Err>
T extractField(std::string_view context, const Poco::JSON::Object& object, const std::string& field)
{
    verifyFieldExists<Err>(context, object, field);
    try {
        return object.get(field).convert<T>();
    } catch (const std::exception& e) {
        throw Err(fmt::format("The value of the field '{}' cannot be converted to requested type {}. {}: {}", field,
                              typeid(T).name(), context, internals::objectTextForMessage(object)),
                  e);
    }
}

template <typename T, typename Err>
fundamentals::Optional<T> extractOptionalField(std::string_view context, const Poco::JSON::Object& object,
                                               const std::string& field)
{
    if (!internals::isPresent(object, field)) {
        return fundamentals::nullOpt;
    }
    try {
        return object.get(field).convert<T>();
    } catch (const std::exception& e) {
        throw Err(fmt::format("The value of the field {} cannot be converted to requested type {}. {}: {}", field,
                              typeid(T).name(), context, internals::objectTextForMessage(object)),
                  e);
    }
}

template <typename Err>
Poco::JSON::Array::Ptr extractArray(std::string_view context, const Poco::JSON::Object& object,
                                    const std::string& field)
{
    Poco::JSON::Array::Ptr array = object.getArray(field);
    if (array.isNull()) {
        throw Err(fmt::format("JSON Field '{}' is not an array (or does not exist). {}: {}", field, context,
                              internals::objectTextForMessage(object)));
    }
    return array;
}

template <typename Err>
Poco::JSON::Object::Ptr extractObject(std::string_view context, const Poco::JSON::Object& object,
                                      const std::string& field)
{
    Poco::JSON::Object::Ptr member = object.getObject(field);
    if (member.isNull()) {
        throw Err(fmt::format("JSON Field '{}' is not an object (or does not exist). {}: {}", field, context,
                              internals::objectTextForMessage(object)));
    }
    return member;
}

template <typename Err>
Poco::JSON::Object::Ptr extractObject(std::string_view context, const Poco::JSON::Array& array, std::uint64_t index)
{
    Poco::JSON::Object::Ptr item;
    if (index < array.size()) {
        item = array.getObject(static_cast<unsigned>(index));
    }
    if (item.isNull()) {
        throw Err(fmt::format("JSON array item at index '{}' is not an object (or does not exist). {}: {}", index,
                              context, internals::arrayTextForMessage(array)));
    }
    return item;
}

namespace internals {

template <typename T, typename Err, typename Insert>
void extractArrayElements(std::string_view context, const Poco::JSON::Object& object, const std::string& field,
                          Insert insert)
{
    verifyFieldExists<Err>(context, object, field);
    const Poco::Dynamic::Var value = object.get(field);
    if (value.type() != typeid(Poco::JSON::Array::Ptr)) {
        throw Err(fmt::format("The value of the field '{}' is not an array. {}: {}", field, context,
                              objectTextForMessage(object)));
    }
    try {
        const auto& array = value.extract<Poco::JSON::Array::Ptr>();
        if (array.isNull()) {
            throw Poco::NullPointerException();
        }
        for (const auto& element : *array) {
            insert(element.extract<T>());
        }
    } catch (const std::exception& e) {
        throw Err(fmt::format("The value of the field '{}' cannot be converted to array of {}. {}: {}", field,
                              typeid(T).name(), context, objectTextForMessage(object)),
                  e);
    }
}

}  // namespace internals

template <typename T, typename Err>
std::vector<T> extractArrayField(std::string_view context, const Poco::JSON::Object& object, const std::string& field)
{
    std::vector<T> result;
    internals::extractArrayElements<T, Err>(context, object, field,
                                            [&](const T& element) { result.push_back(element); });
    return result;
}

template <typename T, typename Err>
std::set<T> extractArrayFieldAsSet(std::string_view context, const Poco::JSON::Object& object, const std::string& field)
{
    std::set<T> result;
    internals::extractArrayElements<T, Err>(context, object, field, [&](const T& element) { result.insert(element); });
    return result;
}

template <typename T, typename Err>
std::map<std::string, T> extractJsonObjectAsMap(std::string_view context, const Poco::JSON::Object& object)
{
    std::map<std::string, T> result;
    for (const auto& name : object.getNames()) {
        result.emplace(name, extractField<T, Err>(context, object, name));
    }
    return result;
}

template <typename T, typename Err>
std::map<std::string, T> extractFieldAsMap(std::string_view context, const Poco::JSON::Object& object,
                                           const std::string& field)
{
    verifyFieldExists<Err>(context, object, field);
    Poco::JSON::Object::Ptr inner = object.getObject(field);
    if (inner.isNull()) {
        throw Err(fmt::format("'{}' does not contain map object. {}: {}", field, context,
                              internals::objectTextForMessage(object)));
    }
    return extractJsonObjectAsMap<T, Err>(context, *inner);
}

// Sets the member only when the optional holds a value; an empty one leaves the object as it is.
// Objects are stored through a new shared pointer, so Poco's own lookups find them.
template <typename T>
void addFieldWhenPresent(Poco::JSON::Object& object, const std::string& key, const fundamentals::Optional<T>& value)
{
    if (!value.hasValue()) {
        return;
    }
    if constexpr (std::is_same_v<T, Poco::JSON::Object>) {
        object.set(key, Poco::JSON::Object::Ptr(new Poco::JSON::Object(*value)));
    } else {
        object.set(key, *value);
    }
}

void setNullableField(Poco::JSON::Object& object, const std::string& key, fundamentals::NullOpt);

template <typename T>
void setNullableField(Poco::JSON::Object& object, const std::string& key, const fundamentals::Optional<T>& value)
{
    if (value.hasValue()) {
        object.set(key, *value);
    } else {
        object.set(key, Poco::Dynamic::Var());
    }
}

// The member becomes an array of the texts in order (an empty list gives an empty array).
void setStringArray(Poco::JSON::Object& object, const std::string& key, const std::vector<std::string>& texts);

// The member's array, every element required to be a string; throws TracedError otherwise.
std::vector<std::string> extractStrings(const Poco::JSON::Object& object, const std::string& field);

// Maps each object of the array member `field` to a T built from the texts under the keys; an item
// that lacks one of them is skipped with a warning. An element that is no object throws JsonError.
namespace internals {

// The texts under `keys` of every element of the array member `field`, flat and in order, when
// the member is an array of objects that each hold every key as a string. Anything else (a missing
// member, another kind of element, a missing or non-text value) gives nothing, and the caller takes
// the general path with its conversions and messages.
fundamentals::Optional<std::vector<std::string>>
plainMappingTexts(const Poco::JSON::Object& object, std::string_view field, const std::vector<std::string_view>& keys);

template <typename T, std::size_t... Index>
std::vector<T> mappingsFromTexts(std::vector<std::string>& texts, std::index_sequence<Index...>)
{
    constexpr std::size_t width = sizeof...(Index);
    std::vector<T> result;
    result.reserve(texts.size() / width);
    for (std::size_t at = 0; at + width <= texts.size(); at += width) {
        result.push_back(T{std::move(texts[at + Index])...});
    }
    return result;
}

}  // namespace internals

template <typename T, typename... Keys>
std::vector<T> extractMappingArray(const Object& object, std::string_view context, std::string_view field,
                                   const Keys&... keys)
{
    // Store answers carry hundreds of such arrays a page: the common well-formed case is read in
    // place instead of through copies of every element.
    if (auto texts = internals::plainMappingTexts(object.underlying(), field, {std::string_view(keys)...});
        texts.hasValue()) {
        return internals::mappingsFromTexts<T>(*texts, std::index_sequence_for<Keys...>{});
    }
    const auto array = object.get<fundamentals::Optional<Array<Object>>, JsonError>(field, context);
    std::vector<T> result;
    if (!array.hasValue()) {
        return result;
    }
    result.reserve(array->size());
    const std::string itemContext = fmt::format("{}/{}/[]", context, field);
    for (const Object item : *array) {
        try {
            result.push_back(T{item.get<std::string, JsonError>(keys, itemContext)...});
        } catch (const JsonError& error) {
            service_library::Logger::Warning("Failed to deserialize item in '{}' array: {}", field, error.what());
        }
    }
    return result;
}

// The names of the table entries whose bits are all set in the flags, in key order.
template <typename E>
Array<std::string> toArray(const E& flags, const std::map<E, std::string>& names)
{
    Array<std::string> result;
    const auto value = static_cast<std::uint32_t>(flags);
    for (const auto& [key, name] : names) {
        if ((static_cast<std::uint32_t>(key) & ~value) == 0) {
            result.add(name);
        }
    }
    return result;
}

}  // namespace tolvan::json
