#include "fundamentals/JsonMessageBuilder.h"

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/ToString.h"
#include "fundamentals/internals/Utf8Repair.h"

#include <fmt/format.h>

#include <cmath>

namespace tolvan::fundamentals {

namespace {

void appendEscaped(std::string& out, const std::string& text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    for (const char c : internals::repairUtf8(text)) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hexDigits[byte >> 4];
                out += hexDigits[byte & 0x0F];
            } else {
                out += c;
            }
        }
    }
}

std::string quoted(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    appendEscaped(out, text);
    out += '"';
    return out;
}

std::shared_ptr<JsonMessageBuilder::JsonVar> nullValue()
{
    return std::make_shared<JsonMessageBuilder::JsonObjectLiteral>("null");
}

std::shared_ptr<JsonMessageBuilder::JsonVar> literalOrEmptyObject(const std::string& text)
{
    return std::make_shared<JsonMessageBuilder::JsonObjectLiteral>(text.empty() ? std::string("{}") : text);
}

}  // namespace

JsonMessageBuilder::JsonString::JsonString(const std::string& text) : m_quoted(quoted(text)) {}

std::string JsonMessageBuilder::JsonString::toString() const
{
    return m_quoted;
}

JsonMessageBuilder::JsonWString::JsonWString(std::wstring text) : m_text(std::move(text)) {}

std::string JsonMessageBuilder::JsonWString::toString() const
{
    return quoted(string_algorithms::toString(m_text));
}

std::string JsonMessageBuilder::JsonBoolean::toString() const
{
    return m_value ? "true" : "false";
}

std::string JsonMessageBuilder::JsonFloat::toString() const
{
    // JSON has no spelling for NaN or infinity; the pages get null instead of a broken message.
    if (!std::isfinite(m_value)) {
        return "null";
    }
    return fmt::format("{}", m_value);
}

std::string JsonMessageBuilder::JsonNumericSigned::toString() const
{
    return fmt::format("{}", m_value);
}

std::string JsonMessageBuilder::JsonNumericUnsigned::toString() const
{
    return fmt::format("{}", m_value);
}

std::string JsonMessageBuilder::JsonObjectLiteral::toString() const
{
    return m_text;
}

JsonMessageBuilder::JsonArray::JsonArray(std::vector<std::shared_ptr<JsonVar>> elements)
    : m_elements(std::move(elements))
{
    for (auto& element : m_elements) {
        if (!element) {
            element = nullValue();
        }
    }
}

std::string JsonMessageBuilder::JsonArray::toString() const
{
    std::string out = "[ ";
    bool first = true;
    for (const auto& element : m_elements) {
        if (!first) {
            out += ", ";
        }
        first = false;
        out += element->toString();
    }
    out += " ]";
    return out;
}

JsonMessageBuilder::JsonObject& JsonMessageBuilder::JsonObject::addProperty(const std::string& name,
                                                                            std::shared_ptr<JsonVar> value)
{
    m_members[name] = value ? std::move(value) : nullValue();
    return *this;
}

JsonMessageBuilder::JsonObject& JsonMessageBuilder::JsonObject::addObject(const std::string& name)
{
    auto object = std::make_shared<JsonObject>();
    auto& result = *object;
    m_members[name] = std::move(object);
    return result;
}

JsonMessageBuilder::JsonObject& JsonMessageBuilder::JsonObject::addObjectFromLiteral(const std::string& name,
                                                                                     const std::string& text)
{
    return addProperty(name, literalOrEmptyObject(text));
}

JsonMessageBuilder::JsonObject& JsonMessageBuilder::JsonObject::addNull(const std::string& name)
{
    return addProperty(name, nullValue());
}

JsonMessageBuilder::JsonObject& JsonMessageBuilder::JsonObject::addStringProperty(const std::string& name,
                                                                                  const std::string& text)
{
    return addProperty(name, std::make_shared<JsonString>(text));
}

JsonMessageBuilder::JsonObject& JsonMessageBuilder::JsonObject::addWStringProperty(const std::string& name,
                                                                                   const std::wstring& text)
{
    return addProperty(name, std::make_shared<JsonWString>(text));
}

JsonMessageBuilder::JsonObject& JsonMessageBuilder::JsonObject::addBoolProperty(const std::string& name, bool value)
{
    return addProperty(name, std::make_shared<JsonBoolean>(value));
}

JsonMessageBuilder::JsonObject& JsonMessageBuilder::JsonObject::addFloatProperty(const std::string& name, float value)
{
    return addProperty(name, std::make_shared<JsonFloat>(value));
}

JsonMessageBuilder::JsonObject& JsonMessageBuilder::JsonObject::addNumericSignedProperty(const std::string& name,
                                                                                         long long value)
{
    return addProperty(name, std::make_shared<JsonNumericSigned>(value));
}

JsonMessageBuilder::JsonObject& JsonMessageBuilder::JsonObject::addNumericUnsignedProperty(const std::string& name,
                                                                                           unsigned long long value)
{
    return addProperty(name, std::make_shared<JsonNumericUnsigned>(value));
}

JsonMessageBuilder::JsonObject&
JsonMessageBuilder::JsonObject::addStringArrayProperty(const std::string& name, const std::vector<std::string>& texts)
{
    std::vector<std::shared_ptr<JsonVar>> elements;
    elements.reserve(texts.size());
    for (const auto& text : texts) {
        elements.push_back(std::make_shared<JsonString>(text));
    }
    return addProperty(name, std::make_shared<JsonArray>(std::move(elements)));
}

JsonMessageBuilder::JsonObject&
JsonMessageBuilder::JsonObject::addArrayProperty(const std::string& name,
                                                 const std::vector<std::shared_ptr<JsonVar>>& values)
{
    return addProperty(name, std::make_shared<JsonArray>(values));
}

JsonMessageBuilder::JsonObject&
JsonMessageBuilder::JsonObject::addNullableStringProperty(const std::string& name, const Optional<std::string>& text)
{
    return text.hasValue() ? addStringProperty(name, *text) : addNull(name);
}

JsonMessageBuilder::JsonObject& JsonMessageBuilder::JsonObject::addNullableBoolProperty(const std::string& name,
                                                                                        const Optional<bool>& value)
{
    return value.hasValue() ? addBoolProperty(name, *value) : addNull(name);
}

JsonMessageBuilder::JsonObject& JsonMessageBuilder::JsonObject::addNullableFloatProperty(const std::string& name,
                                                                                         const Optional<float>& value)
{
    return value.hasValue() ? addFloatProperty(name, *value) : addNull(name);
}

JsonMessageBuilder::JsonObject&
JsonMessageBuilder::JsonObject::addNullableNumericSignedProperty(const std::string& name,
                                                                 const Optional<long long>& value)
{
    return value.hasValue() ? addNumericSignedProperty(name, *value) : addNull(name);
}

JsonMessageBuilder::JsonObject&
JsonMessageBuilder::JsonObject::addNullableGameReleaseKeyProperty(const std::string& name,
                                                                  const Optional<GameReleaseKey>& key)
{
    return key.hasValue() ? addStringProperty(name, key->str()) : addNull(name);
}

bool JsonMessageBuilder::JsonObject::containsObject(const std::string& name) const
{
    return m_members.find(name) != m_members.end();
}

std::shared_ptr<JsonMessageBuilder::JsonVar> JsonMessageBuilder::JsonObject::get(const std::string& name) const
{
    const auto found = m_members.find(name);
    return found == m_members.end() ? nullptr : found->second;
}

std::string JsonMessageBuilder::JsonObject::toString() const
{
    std::string out = "{";
    bool first = true;
    for (const auto& [name, value] : m_members) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += '"';
        appendEscaped(out, name);
        out += "\":";
        out += value->toString();
    }
    out += '}';
    return out;
}

JsonMessageBuilder::JsonObject& JsonMessageBuilder::makeCommand(const std::string& name)
{
    m_root.addStringProperty("Command", name);
    return m_root.addObject("Arguments");
}

JsonMessageBuilder& JsonMessageBuilder::makeCommand(const std::string& name, const std::string& arguments)
{
    m_root.addStringProperty("Command", name);
    m_root.addObjectFromLiteral("Arguments", arguments);
    return *this;
}

JsonMessageBuilder::JsonObject& JsonMessageBuilder::makeProblemReport(const std::string& name)
{
    m_root.addStringProperty("ProblemReport", name);
    return m_root.addObject("Arguments");
}

std::string JsonMessageBuilder::toString() const
{
    return m_root.toString();
}

}  // namespace tolvan::fundamentals
