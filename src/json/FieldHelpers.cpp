/*
 * Writes and reads string members of Poco JSON objects, with two ways of failing. extractStrings
 * throws on a missing array or a wrong element, while plainMappingTexts gives nothing back, which
 * sends extractMappingArray to its general path. That second reader finds values by scanning
 * members in place and converts nothing: the stored type has to match exactly.
 */
#include "json/FieldHelpers.h"

#include "error_handling/TracedError.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace tolvan::json {

void setNullableField(Poco::JSON::Object& object, const std::string& key, fundamentals::NullOpt)
{
    // An empty Var is stored as JSON null, so the key stays present in the object.
    object.set(key, Poco::Dynamic::Var());
}

void setStringArray(Poco::JSON::Object& object, const std::string& key, const std::vector<std::string>& texts)
{
    Poco::JSON::Array::Ptr array(new Poco::JSON::Array());
    for (const auto& text : texts) {
        array->add(text);
    }
    object.set(key, array);
}

std::vector<std::string> extractStrings(const Poco::JSON::Object& object, const std::string& field)
{
    const Poco::JSON::Array::Ptr array = object.getArray(field);
    if (array.isNull()) {
        throw error_handling::TracedError("Json does not contain '" + field + "' array.");
    }
    std::vector<std::string> texts;
    texts.reserve(array->size());
    for (const auto& element : *array) {
        if (element.type() != typeid(std::string)) {
            throw error_handling::TracedError("Array '" + field + "' contain non-string element.");
        }
        texts.push_back(element.extract<std::string>());
    }
    return texts;
}

namespace internals {

namespace {

// The library offers no lookup that leaves the value in place; a scan of the few members of a
// store item costs less than a copy of the value.
const Poco::Dynamic::Var* memberInPlace(const Poco::JSON::Object& object, std::string_view key)
{
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (member->first == key) {
            // The pointer leads into the object itself and holds only while that member is neither
            // replaced nor removed.
            return &member->second;
        }
    }
    return nullptr;
}

}  // namespace

fundamentals::Optional<std::vector<std::string>>
plainMappingTexts(const Poco::JSON::Object& object, std::string_view field, const std::vector<std::string_view>& keys)
{
    const Poco::Dynamic::Var* member = memberInPlace(object, field);
    if (member == nullptr || member->type() != typeid(Poco::JSON::Array::Ptr)) {
        return fundamentals::nullOpt;
    }
    const auto& array = member->extract<Poco::JSON::Array::Ptr>();
    if (array.isNull()) {
        return fundamentals::nullOpt;
    }
    std::vector<std::string> texts;
    // With 3 items and 2 keys, 6 texts follow, and the second item's stand at positions 2 and 3;
    // mappingsFromTexts relies on this layout.
    texts.reserve(array->size() * keys.size());
    for (const auto& element : *array) {
        if (element.type() != typeid(Poco::JSON::Object::Ptr)) {
            return fundamentals::nullOpt;
        }
        const auto& item = element.extract<Poco::JSON::Object::Ptr>();
        if (item.isNull()) {
            return fundamentals::nullOpt;
        }
        for (const std::string_view key : keys) {
            const Poco::Dynamic::Var* value = memberInPlace(*item, key);
            if (value == nullptr || value->type() != typeid(std::string)) {
                return fundamentals::nullOpt;
            }
            texts.push_back(value->extract<std::string>());
        }
    }
    // An empty array ends here with an empty list, which still counts as a value, so the caller
    // does not take its general path.
    return texts;
}

}  // namespace internals

}  // namespace tolvan::json
