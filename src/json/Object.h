#pragma once

#include "fundamentals/Optional.h"
#include "json/JsonError.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <fmt/core.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

class QByteArray;

namespace tolvan::json {

class Object;
template <typename T>
class Array;

namespace internals {

// Reads one JSON value as a program type; a value that does not convert throws Error naming the
// name, the context, (for scalars) the type and the value. Defined in Conversions.h.
template <typename T, typename Error, typename Context, typename Name>
T convertFromVar(const Poco::Dynamic::Var& value, Context&& context, Name&& name);

// Turns a program value into a JSON value; objects and arrays become new containers held through
// shared pointers. Defined in Conversions.h.
template <typename T>
Poco::Dynamic::Var convertToVar(T&& value);

// As convertFromVar, but only from a value already of T's JSON kind. Defined in Conversions.h.
template <typename T, typename Error, typename Context, typename Name>
T convertExactly(const Poco::Dynamic::Var& value, Context&& context, Name&& name);

template <typename Key>
std::string keyText(const Key& key)
{
    if constexpr (std::is_convertible_v<const Key&, std::string_view>) {
        return std::string(std::string_view(key));
    } else {
        return std::string(key);
    }
}

}  // namespace internals

// A JSON object with typed reading and writing of its members. Holds one Poco object by value;
// nested objects and arrays held through shared pointers stay shared between copies, as Poco's
// value copies share them. Members are ordered by the byte order of their names.
// A plain value: not to be changed while another thread reads it.
class Object {
public:
    Object();
    explicit Object(Poco::JSON::Object object);

    static Object fromPoco(const Poco::JSON::Object& object);
    static Object fromPoco(Poco::JSON::Object&& object);
    static fundamentals::Optional<Object> fromPoco(const Poco::JSON::Object::Ptr& object);
    // Empty for text that is not a JSON object; the reason is logged, never the text.
    static fundamentals::Optional<Object> parse(const std::string& text);
    static fundamentals::Optional<Object> fromBytes(const QByteArray& bytes);

    bool has(std::string_view key) const;
    // True when the member is missing or null.
    bool isNull(std::string_view key) const;
    bool remove(std::string_view key);
    std::vector<std::string> keys() const;
    // Compact one-line JSON; non-ASCII text stays raw UTF-8.
    std::string stringify() const;

    const Poco::JSON::Object& underlying() const { return m_object; }
    // Hands the wrapped object over, leaving this one empty.
    Poco::JSON::Object takeUnderlying() &&;

    // Throws Error "Failed to locate JSON field '{}'. {}: {}" when there is no member `key`
    // (a null member is present).
    template <typename Error = JsonError, typename Key, typename Context>
    void verifyHasKey(Key&& key, Context&& context) const;

    // A required member as T, or, for T = Optional<U>, an optional member (empty when absent or
    // null). A value that does not convert throws Error.
    template <typename T, typename Error = JsonError, typename Key, typename Context>
    T get(Key&& key, Context&& context) const;

    // A required member as T only when it is of T's JSON kind (internals::convertExactly): no
    // truth value from a number or a text, no number from a text, no text from a number.
    template <typename T, typename Error = JsonError, typename Key, typename Context>
    T getExact(Key&& key, Context&& context) const;

    // Stores the converted value under the key (replacing a member of that name); an empty
    // optional is stored as null. Nothing is stored when the conversion throws.
    template <typename T, typename Key>
    Object& set(Key&& key, T&& value);

private:
    Poco::JSON::Object m_object;
};

// A JSON array read as elements of one type (Object or std::string); each element converts when it
// is read, and one that does not throws JsonError.
template <typename T>
class Array {
public:
    using value_type = T;

    Array() = default;
    explicit Array(Poco::JSON::Array array) : m_array(std::move(array)) {}

    // Empty for text that is not a JSON array; the reason is logged, never the text.
    static fundamentals::Optional<Array> parse(const std::string& text);

    std::size_t size() const { return m_array.size(); }
    bool empty() const { return m_array.size() == 0; }

    T operator[](std::size_t index) const
    {
        return internals::convertFromVar<T, JsonError>(m_array.get(static_cast<unsigned>(index)), "Array", "");
    }

    template <typename U>
    Array& add(U&& value)
    {
        m_array.add(internals::convertToVar(std::forward<U>(value)));
        return *this;
    }

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = T;

        const_iterator(const Array* array, std::size_t index) : m_owner(array), m_index(index) {}
        T operator*() const { return (*m_owner)[m_index]; }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto copy = *this;
            ++m_index;
            return copy;
        }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }

    private:
        const Array* m_owner;
        std::size_t m_index;
    };

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    const Poco::JSON::Array& underlying() const { return m_array; }
    Poco::JSON::Array takeUnderlying() && { return std::move(m_array); }

private:
    Poco::JSON::Array m_array;
};

namespace internals {
bool parseArray(Poco::JSON::Array::Ptr& out, const std::string& text);
}

template <typename T>
fundamentals::Optional<Array<T>> Array<T>::parse(const std::string& text)
{
    Poco::JSON::Array::Ptr parsed;
    if (!internals::parseArray(parsed, text) || parsed.isNull()) {
        return fundamentals::nullOpt;
    }
    return Array<T>(Poco::JSON::Array(*parsed));
}

}  // namespace tolvan::json

// "{}" of an object writes its compact JSON text; no format specification is accepted.
template <>
struct fmt::formatter<tolvan::json::Object> {
    constexpr auto parse(format_parse_context& context) { return context.begin(); }
    template <typename FormatContext>
    auto format(const tolvan::json::Object& object, FormatContext& context) const -> decltype(context.out())
    {
        const std::string text = object.stringify();
        return std::copy(text.begin(), text.end(), context.out());
    }
};

#include "json/internals/Conversions.h"
