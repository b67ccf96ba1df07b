#pragma once

#include <Poco/Data/AbstractBinder.h>
#include <Poco/Data/Binding.h>
#include <Poco/Data/LOB.h>
#include <Poco/Exception.h>

#include <concepts>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tolvan::sql_fundamentals {

// One parameter of a DatabaseStatement: a value bound by copy, kept in the statement itself, or
// a Poco binding. A store binds a few values per row, row after row; Poco's `bind` makes three
// objects on the heap for each, which costs more than SQLite's own work on a small row. A value
// is bound with the same binder call Poco's binding of its type makes, so both give the same
// rows; where a statement runs through Poco, the value becomes that Poco binding.
class BoundValue {
public:
    using Value = std::variant<Poco::Data::AbstractBinding::Ptr, char, Poco::Int8, Poco::UInt8, Poco::Int16,
                               Poco::UInt16, Poco::Int32, Poco::UInt32, Poco::Int64, Poco::UInt64, bool, float, double,
                               std::string, Poco::Data::BLOB>;

    // The types kept as values: those Poco binds with one binder call of the same type.
    template <typename T>
    static constexpr bool keptAsValue =
        !std::is_same_v<T, Poco::Data::AbstractBinding::Ptr> && []<typename... Types>(std::variant<Types...>*) {
            return (std::is_same_v<T, Types> || ...);
        }(static_cast<Value*>(nullptr));

    BoundValue() = default;
    // A binding of any kind (references, vectors, named values): bound as Poco binds it.
    BoundValue(Poco::Data::AbstractBinding::Ptr binding) : m_value(std::move(binding)) {}
    template <typename T>
    requires keptAsValue<T>
    explicit BoundValue(T value) : m_value(std::in_place_type<T>, std::move(value)) {}

    // The Poco binding Poco's `bind` makes of the value (or the binding carried).
    Poco::Data::AbstractBinding::Ptr pocoBinding() const;
    operator Poco::Data::AbstractBinding::Ptr() const { return pocoBinding(); }

    std::size_t columns() const;
    bool singleRow() const;
    // Binds the parameter at `position` (from 1); a text or blob stays bound without a copy as
    // long as this value lives.
    void bindTo(Poco::Data::AbstractBinder::Ptr& binder, std::size_t position);

private:
    Value m_value;
};

// The value bound by copy, as Poco::Data::Keywords::bind binds it. Code of the database layer
// finds this one first; other code takes it in with `using sql_fundamentals::bind;`. Where both
// are in sight, the constraint makes this one the better match.
template <std::copy_constructible T>
auto bind(T value)
{
    if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        // Poco binds a C string as a text copied from it and refuses a null pointer.
        if (value == nullptr) {
            throw Poco::NullPointerException();
        }
        return BoundValue(std::string(value));
    } else if constexpr (BoundValue::keptAsValue<T>) {
        return BoundValue(std::move(value));
    } else {
        return Poco::Data::Keywords::bind(std::move(value));
    }
}

// Named values stay Poco bindings.
template <std::copy_constructible T>
Poco::Data::AbstractBinding::Ptr bind(T value, const std::string& name)
{
    return Poco::Data::Keywords::bind(std::move(value), name);
}

}  // namespace tolvan::sql_fundamentals
