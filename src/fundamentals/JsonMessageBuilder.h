#pragma once

#include "fundamentals/Optional.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::fundamentals {

class GameReleaseKey;

// Builds the JSON texts the client writes itself: messages to the web pages in their envelope
// {"Arguments":{...},"Command":"..."}, start-up data for the renderer and the older form-based
// problem reports. Members are written in byte order of their names. The output is always valid
// JSON: text that is not valid UTF-8 is repaired with U+FFFD, and NaN or infinite numbers are
// written as null.
// Not locked: build and serialise a message on one thread; values shared between messages are
// only read once built.
class JsonMessageBuilder {
public:
    // A JSON value; held by shared pointer so one value may sit in several containers.
    class JsonVar {
    public:
        virtual ~JsonVar() = default;
        virtual std::string toString() const = 0;
    };

    // A string value, escaped once at construction.
    class JsonString : public JsonVar {
    public:
        explicit JsonString(const std::string& text);
        std::string toString() const override;

    private:
        std::string m_quoted;
    };

    // A wide string value, converted to UTF-8 and escaped each time it is written.
    class JsonWString : public JsonVar {
    public:
        explicit JsonWString(std::wstring text);
        std::string toString() const override;

    private:
        std::wstring m_text;
    };

    class JsonBoolean : public JsonVar {
    public:
        explicit JsonBoolean(bool value) : m_value(value) {}
        std::string toString() const override;

    private:
        bool m_value;
    };

    class JsonFloat : public JsonVar {
    public:
        explicit JsonFloat(float value) : m_value(value) {}
        std::string toString() const override;

    private:
        float m_value;
    };

    class JsonNumericSigned : public JsonVar {
    public:
        explicit JsonNumericSigned(long long value) : m_value(value) {}
        std::string toString() const override;

    private:
        long long m_value;
    };

    class JsonNumericUnsigned : public JsonVar {
    public:
        explicit JsonNumericUnsigned(unsigned long long value) : m_value(value) {}
        std::string toString() const override;

    private:
        unsigned long long m_value;
    };

    // Ready JSON text written as it stands; the caller guarantees that it is valid JSON.
    class JsonObjectLiteral : public JsonVar {
    public:
        explicit JsonObjectLiteral(std::string text) : m_text(std::move(text)) {}
        std::string toString() const override;

    private:
        std::string m_text;
    };

    class JsonArray : public JsonVar {
    public:
        JsonArray() = default;
        // An empty element pointer is written as null, as an empty property value is.
        explicit JsonArray(std::vector<std::shared_ptr<JsonVar>> elements);
        std::string toString() const override;

    private:
        std::vector<std::shared_ptr<JsonVar>> m_elements;
    };

    // An object whose members are ordered by name; adding a name again replaces its value.
    class JsonObject : public JsonVar {
    public:
        JsonObject() = default;

        JsonObject& addProperty(const std::string& name, std::shared_ptr<JsonVar> value);
        JsonObject& addObject(const std::string& name);
        JsonObject& addObjectFromLiteral(const std::string& name, const std::string& text);
        JsonObject& addNull(const std::string& name);
        JsonObject& addStringProperty(const std::string& name, const std::string& text);
        JsonObject& addWStringProperty(const std::string& name, const std::wstring& text);
        JsonObject& addBoolProperty(const std::string& name, bool value);
        JsonObject& addFloatProperty(const std::string& name, float value);
        JsonObject& addNumericSignedProperty(const std::string& name, long long value);
        JsonObject& addNumericUnsignedProperty(const std::string& name, unsigned long long value);
        JsonObject& addStringArrayProperty(const std::string& name, const std::vector<std::string>& texts);
        JsonObject& addArrayProperty(const std::string& name, const std::vector<std::shared_ptr<JsonVar>>& values);
        JsonObject& addNullableStringProperty(const std::string& name, const Optional<std::string>& text);
        JsonObject& addNullableBoolProperty(const std::string& name, const Optional<bool>& value);
        JsonObject& addNullableFloatProperty(const std::string& name, const Optional<float>& value);
        JsonObject& addNullableNumericSignedProperty(const std::string& name, const Optional<long long>& value);
        JsonObject& addNullableGameReleaseKeyProperty(const std::string& name, const Optional<GameReleaseKey>& key);

        bool containsObject(const std::string& name) const;
        std::shared_ptr<JsonVar> get(const std::string& name) const;
        std::string toString() const override;

    private:
        std::map<std::string, std::shared_ptr<JsonVar>> m_members;
    };

    JsonObject& root() { return m_root; }
    JsonObject& makeCommand(const std::string& name);
    JsonMessageBuilder& makeCommand(const std::string& name, const std::string& arguments);
    JsonObject& makeProblemReport(const std::string& name);
    std::string toString() const;

private:
    JsonObject m_root;
};

}  // namespace tolvan::fundamentals
