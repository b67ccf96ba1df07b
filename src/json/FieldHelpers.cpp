#include "json/FieldHelpers.h"

#include "error_handling/TracedError.h"

namespace tolvan::json {

void setNullableField(Poco::JSON::Object& object, const std::string& key, fundamentals::NullOpt)
{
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

}  // namespace tolvan::json
