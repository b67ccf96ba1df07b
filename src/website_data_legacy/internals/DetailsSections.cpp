/*
 * Turns section texts into Poco JSON trees, and JSON values back into text for comparing ids. Both
 * parse functions share one template that answers null for absent and unusable text alike, so a
 * caller that must tell the two apart looks at the optional first.
 */
#include "website_data_legacy/internals/DetailsSections.h"

#include "json/JsonSerializer.h"

#include <sstream>

namespace tolvan::website_data_legacy::internals {

namespace {

// `opening` is '{' or '[' to suit `Pointer`. A text "[]" wanted as an object is refused on its
// first character, and so is text that starts with white space.
template <typename Pointer>
Pointer parseSectionAs(const fundamentals::Optional<std::string>& section, char opening)
{
    Pointer parsed;
    // Only text that may be of the kind goes to the parser, which logs every text it refuses.
    if (!section || section->empty() || section->front() != opening ||
        !json::JsonSerializer::readFromBuffer(parsed, *section)) {
        return Pointer();
    }
    return parsed;
}

template <typename Container>
std::string compactJsonText(const Container& container)
{
    std::ostringstream text;
    container.stringify(text);
    return text.str();
}

}  // namespace

std::string jsonValueText(const Poco::Dynamic::Var& value)
{
    if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
        const auto& object = value.extract<Poco::JSON::Object::Ptr>();
        if (!object.isNull()) {
            return compactJsonText(*object);
        }
    } else if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
        const auto& array = value.extract<Poco::JSON::Array::Ptr>();
        if (!array.isNull()) {
            return compactJsonText(*array);
        }
    }
    // Scalars end here: the number 42 gives "42", equal to the text id "42". An empty value makes
    // convert() throw.
    return value.convert<std::string>();
}

Poco::JSON::Object::Ptr parseSectionObject(const fundamentals::Optional<std::string>& section)
{
    return parseSectionAs<Poco::JSON::Object::Ptr>(section, '{');
}

Poco::JSON::Array::Ptr parseSectionArray(const fundamentals::Optional<std::string>& section)
{
    return parseSectionAs<Poco::JSON::Array::Ptr>(section, '[');
}

}  // namespace tolvan::website_data_legacy::internals
