/*
 * Builds the text of JSON values for error messages in a fixed order: mask a copy, serialise it,
 * then cap its length. Masking walks the value recursively, with masked handing objects to
 * maskedObject and arrays to maskedArray, which call it again for their content. It has to come
 * first because member names can only be recognised in the structure, not in a shortened text. The
 * caller's document is never changed.
 */
#include "json/internals/MessageText.h"

#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/ToString.h"
#include "logging/Obfuscation.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

namespace tolvan::json::internals {
namespace {

Poco::Dynamic::Var masked(const Poco::Dynamic::Var& value);

Poco::JSON::Object maskedObject(const Poco::JSON::Object& object)
{
    Poco::JSON::Object copy;
    for (const auto& [name, value] : object) {
        // A sensitive member is masked as one text, so an object or array below it is not walked
        // further. A null is kept, since it holds nothing to hide and may explain the failure.
        if (logging::obfuscation::isSensitiveProperty(name) && !value.isEmpty()) {
            copy.set(name, fundamentals::string_algorithms::obfuscate(value.toString()));
        } else {
            copy.set(name, masked(value));
        }
    }
    return copy;
}

Poco::JSON::Array maskedArray(const Poco::JSON::Array& array)
{
    Poco::JSON::Array copy;
    for (const auto& element : array) {
        // Elements have no name of their own; only the members of objects inside them can be
        // recognised as sensitive.
        copy.add(masked(element));
    }
    return copy;
}

// Rebuilds containers as masked copies and returns scalars and null pointers as they are.
Poco::Dynamic::Var masked(const Poco::Dynamic::Var& value)
{
    if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
        const auto& pointer = value.extract<Poco::JSON::Object::Ptr>();
        if (!pointer.isNull()) {
            return Poco::JSON::Object::Ptr(new Poco::JSON::Object(maskedObject(*pointer)));
        }
    } else if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
        const auto& pointer = value.extract<Poco::JSON::Array::Ptr>();
        if (!pointer.isNull()) {
            return Poco::JSON::Array::Ptr(new Poco::JSON::Array(maskedArray(*pointer)));
        }
    }
    return value;
}

std::string capped(const std::string& text)
{
    // Counts bytes, not characters. A text of exactly 4096 bytes is returned whole; one of 4097 is
    // truncated.
    if (text.size() <= maximalMessageTextLength) {
        return text;
    }
    return fundamentals::string_algorithms::truncate(text, maximalMessageTextLength, "...");
}

}  // namespace

std::string objectTextForMessage(const Poco::JSON::Object& object)
{
    return capped(fundamentals::string_algorithms::toString(maskedObject(object)));
}

std::string arrayTextForMessage(const Poco::JSON::Array& array)
{
    return capped(fundamentals::string_algorithms::toString(maskedArray(array)));
}

std::string valueTextForMessage(const Poco::Dynamic::Var& value, std::string_view name)
{
    // An empty name means the value has none, as with an array element.
    if (!name.empty() && logging::obfuscation::isSensitiveProperty(name) && !value.isEmpty()) {
        return fundamentals::string_algorithms::obfuscate(value.toString());
    }
    const Poco::Dynamic::Var maskedValue = masked(value);
    // Containers in one line, like the object texts; Poco's own text form indents them.
    if (maskedValue.type() == typeid(Poco::JSON::Object::Ptr)) {
        const auto& pointer = maskedValue.extract<Poco::JSON::Object::Ptr>();
        if (!pointer.isNull()) {
            return capped(fundamentals::string_algorithms::toString(*pointer));
        }
    } else if (maskedValue.type() == typeid(Poco::JSON::Array::Ptr)) {
        const auto& pointer = maskedValue.extract<Poco::JSON::Array::Ptr>();
        if (!pointer.isNull()) {
            return capped(fundamentals::string_algorithms::toString(*pointer));
        }
    }
    // Poco's static toString writes JSON form: text in quotes, an empty Var as null. So "42" and
    // 42 stay distinct in a message.
    return capped(Poco::Dynamic::Var::toString(maskedValue));
}

}  // namespace tolvan::json::internals
