#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tolvan::browser::internals::engine {

// A named message between the client and a page, with a list of integers, texts and booleans as
// its arguments. A value read at a missing index or as another type gives the type's empty value,
// as the engine's list values do. A plain value, copied freely.
class ProcessMessage {
public:
    using Value = std::variant<std::monostate, std::int32_t, std::string, bool>;

    explicit ProcessMessage(std::string name) : m_name(std::move(name)) {}

    const std::string& name() const { return m_name; }
    std::size_t size() const { return m_arguments.size(); }

    void setInt(std::size_t index, std::int32_t value) { at(index) = value; }
    void setString(std::size_t index, std::string value) { at(index) = std::move(value); }
    void setBool(std::size_t index, bool value) { at(index) = value; }

    bool isInt(std::size_t index) const;
    bool isString(std::size_t index) const;
    bool isBool(std::size_t index) const;
    std::int32_t getInt(std::size_t index) const;
    std::string getString(std::size_t index) const;
    bool getBool(std::size_t index) const;

private:
    Value& at(std::size_t index);

    std::string m_name;
    std::vector<Value> m_arguments;
};

}  // namespace tolvan::browser::internals::engine
