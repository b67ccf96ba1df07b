#pragma once

#include <utility>

namespace tolvan::fundamentals::internals {

// Selects construction of an optional's value in place, from the value's constructor arguments.
struct InPlace {
    explicit InPlace() = default;
};

inline constexpr InPlace inPlace{};

// Room for one T that constructs nothing by itself: the owning Optional knows whether value_ is
// alive and constructs and destroys it. T therefore needs no default constructor.
template <typename T>
union OptionalStorage {
    OptionalStorage() noexcept : dummy_() {}

    template <typename... Args>
    explicit OptionalStorage(InPlace, Args&&... args) : value_(std::forward<Args>(args)...)
    {
    }

    OptionalStorage(const OptionalStorage&) = delete;
    OptionalStorage& operator=(const OptionalStorage&) = delete;

    ~OptionalStorage() {}

    T value_;
    char dummy_;
};

}  // namespace tolvan::fundamentals::internals
