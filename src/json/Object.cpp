/*
 * Wraps a Poco JSON object so that callers work on a value of their own. Text and bytes go through
 * JsonSerializer, and what it parsed is copied out of its shared pointer into the wrapper, whose
 * lookups, removal and printing then use that copy. The internals functions at the end render
 * nested containers, build the missing-field message and parse for the Array template.
 */
#include "json/Object.h"

#include "fundamentals/ToString.h"
#include "json/JsonSerializer.h"

#include <QByteArray>

namespace tolvan::json {

Object::Object() = default;

Object::Object(Poco::JSON::Object object) : m_object(std::move(object)) {}

Object Object::fromPoco(const Poco::JSON::Object& object)
{
    return Object(object);
}

Object Object::fromPoco(Poco::JSON::Object&& object)
{
    return Object(std::move(object));
}

fundamentals::Optional<Object> Object::fromPoco(const Poco::JSON::Object::Ptr& object)
{
    if (object.isNull()) {
        return fundamentals::nullOpt;
    }
    // The copy covers the top level only: a nested object changed later through the caller's
    // pointer changes here too.
    return Object(*object);
}

fundamentals::Optional<Object> Object::parse(const std::string& text)
{
    Poco::JSON::Object::Ptr parsed;
    // The null test guards the dereference below, should a read succeed without setting the
    // pointer.
    if (!JsonSerializer::readFromBuffer(parsed, text) || parsed.isNull()) {
        return fundamentals::nullOpt;
    }
    return Object(*parsed);
}

fundamentals::Optional<Object> Object::fromBytes(const QByteArray& bytes)
{
    return parse(bytes.toStdString());
}

bool Object::has(std::string_view key) const
{
    return m_object.has(std::string(key));
}

bool Object::isNull(std::string_view key) const
{
    return m_object.isNull(std::string(key));
}

bool Object::remove(std::string_view key)
{
    const std::string name(key);
    // Poco's remove reports nothing, so presence is tested first. A member holding null counts as
    // present and gives true.
    if (!m_object.has(name)) {
        return false;
    }
    m_object.remove(name);
    return true;
}

std::vector<std::string> Object::keys() const
{
    return m_object.getNames();
}

std::string Object::stringify() const
{
    return fundamentals::string_algorithms::toString(m_object);
}

Poco::JSON::Object Object::takeUnderlying() &&
{
    Poco::JSON::Object taken(std::move(m_object));
    // A moved-from Poco object need not be empty, so a fresh one is assigned to make it so.
    m_object = Poco::JSON::Object();
    return taken;
}

namespace internals {

// Only shared pointers to containers match. A scalar, a null pointer or a container held by value
// gives false and leaves the text untouched.
bool compactContainerText(const Poco::Dynamic::Var& value, std::string& text)
{
    if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
        const auto& pointer = value.extract<Poco::JSON::Object::Ptr>();
        if (!pointer.isNull()) {
            text = fundamentals::string_algorithms::toString(*pointer);
            return true;
        }
    } else if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
        const auto& pointer = value.extract<Poco::JSON::Array::Ptr>();
        if (!pointer.isNull()) {
            text = fundamentals::string_algorithms::toString(*pointer);
            return true;
        }
    }
    return false;
}

std::string missingFieldMessage(const std::string& key, const std::string& context, const Poco::JSON::Object& object)
{
    return fmt::format("Failed to locate JSON field '{}'. {}: {}", key, context, objectTextForMessage(object));
}

bool parseArray(Poco::JSON::Array::Ptr& out, const std::string& text)
{
    return JsonSerializer::readFromBuffer(out, text);
}

}  // namespace internals
}  // namespace tolvan::json
