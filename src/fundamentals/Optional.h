#pragma once

#include "fundamentals/internals/OptionalStorage.h"

#include <new>
#include <string>
#include <type_traits>
#include <utility>  // also std::addressof

namespace tolvan::fundamentals {

// The empty marker: converts to an empty Optional of any value type.
struct NullOpt {
    struct Tag {};
    constexpr explicit NullOpt(Tag) noexcept {}
};

inline constexpr NullOpt nullOpt{NullOpt::Tag{}};

template <typename T>
class Optional;

namespace internals {

// Throws BadOptionalAccess; kept out of line so that this header stays free of the error types.
[[noreturn]] void throwBadOptionalAccess();

template <typename T>
struct IsOptional : std::false_type {
};
template <typename T>
struct IsOptional<Optional<T>> : std::true_type {
};

// A value U from which an Optional<T> may be built or assigned besides T itself, NullOpt and InPlace.
template <typename U, typename T>
concept OptionalValueArgument =
    !IsOptional<std::remove_cvref_t<U>>::value && !std::is_same_v<std::remove_cvref_t<U>, NullOpt> &&
    !std::is_same_v<std::remove_cvref_t<U>, InPlace> && std::is_constructible_v<T, U&&>;

template <typename U, typename T>
concept OptionalConvertedValue = OptionalValueArgument<U, T> && !std::is_same_v<std::remove_cvref_t<U>, T>;

// `optional = {}` must empty the Optional, also for scalar value types.
template <typename U, typename T>
concept OptionalAssignedValue =
    OptionalValueArgument<U, T> && !(std::is_scalar_v<T> && std::is_same_v<std::decay_t<U>, T>);

template <typename U, typename T>
concept OptionalReferenceConversion = !std::is_same_v<U, T> && std::is_convertible_v<U*, T*>;

// String literals reach the error's constructor as std::string.
template <typename Argument>
decltype(auto) errorArgument(Argument&& argument)
{
    if constexpr (std::is_convertible_v<Argument&&, const char*> &&
                  std::is_array_v<std::remove_reference_t<Argument>>) {
        return std::string(argument);
    } else {
        return std::forward<Argument>(argument);
    }
}

}  // namespace internals

// A value of type T that may be absent. Reading an empty one throws BadOptionalAccess ("Optional
// has no value."). Moving from an Optional, by construction or assignment, always leaves the
// source empty, whatever T is. Not synchronised: one thread at a time, like the T it holds.
template <typename T>
class Optional {
    static_assert(!std::is_same_v<std::remove_cv_t<T>, NullOpt>, "Optional<NullOpt> is not a value");

public:
    using value_type = T;

    Optional() noexcept {}
    Optional(NullOpt) noexcept {}  // NOLINT: implicit on purpose

    Optional(const T& value) : storage_(internals::InPlace{}, value), hasValue_(true) {}        // NOLINT
    Optional(T&& value) : storage_(internals::InPlace{}, std::move(value)), hasValue_(true) {}  // NOLINT

    template <internals::OptionalConvertedValue<T> U>
    explicit(!std::is_convertible_v<U&&, T>) Optional(U&& value)  // NOLINT
        : storage_(internals::InPlace{}, std::forward<U>(value)), hasValue_(true)
    {
    }

    template <typename... Args>
    explicit Optional(internals::InPlace, Args&&... args)
        : storage_(internals::InPlace{}, std::forward<Args>(args)...), hasValue_(true)
    {
    }

    Optional(const Optional& other) requires(!std::is_copy_constructible_v<T>) = delete;
    Optional(const Optional& other) requires std::is_copy_constructible_v<T>
    {
        if (other.hasValue_) {
            construct(other.storage_.value_);
        }
    }

    Optional(Optional&& other) noexcept(
        std::is_nothrow_move_constructible_v<T>) requires std::is_move_constructible_v<T>
    {
        if (other.hasValue_) {
            construct(std::move(other.storage_.value_));
            other.reset();
        }
    }

    ~Optional() { reset(); }

    Optional& operator=(const Optional& other) requires(!std::is_copy_constructible_v<T>) = delete;
    Optional& operator=(const Optional& other) requires std::is_copy_constructible_v<T>
    {
        if (this == &other) {
            return *this;
        }
        if (!other.hasValue_) {
            reset();
        } else if (hasValue_) {
            assignValue(other.storage_.value_);
        } else {
            construct(other.storage_.value_);
        }
        return *this;
    }

    Optional& operator=(Optional&& other) noexcept(
        std::is_nothrow_move_constructible_v<T>&& std::is_nothrow_move_assignable_v<T>) requires
        std::is_move_constructible_v<T>
    {
        if (this == &other) {
            return *this;
        }
        if (!other.hasValue_) {
            reset();
            return *this;
        }
        if (hasValue_) {
            assignValue(std::move(other.storage_.value_));
        } else {
            construct(std::move(other.storage_.value_));
        }
        other.reset();
        return *this;
    }

    Optional& operator=(NullOpt) noexcept
    {
        reset();
        return *this;
    }

    template <internals::OptionalAssignedValue<T> U = T>
    Optional& operator=(U&& value)
    {
        if (hasValue_) {
            assignValue(std::forward<U>(value));
        } else {
            construct(std::forward<U>(value));
        }
        return *this;
    }

    // Destroys any value first; if the new value's construction throws, the Optional stays empty.
    template <typename... Args>
    T& emplace(Args&&... args)
    {
        reset();
        construct(std::forward<Args>(args)...);
        return storage_.value_;
    }

    // Builds the value from constructor arguments (or, for an aggregate, from its members in
    // order). A value already held is destroyed first, so that it is never leaked.
    template <typename... Args>
    void setValue(Args&&... args)
    {
        reset();
        construct(std::forward<Args>(args)...);
    }

    void reset() noexcept
    {
        if (hasValue_) {
            if constexpr (!std::is_trivially_destructible_v<T>) {
                storage_.value_.~T();
            }
            hasValue_ = false;
        }
    }

    bool hasValue() const noexcept { return hasValue_; }
    explicit operator bool() const noexcept { return hasValue_; }

    const T& value() const&
    {
        check();
        return storage_.value_;
    }
    T& value() &
    {
        check();
        return storage_.value_;
    }
    T&& value() &&
    {
        check();
        return std::move(storage_.value_);
    }

    // The value moved out of this (expiring) Optional, or, when it is empty, Error(args...) thrown.
    template <typename Error, typename... Args>
    T value(Args&&... args) &&
    {
        checkOr<Error>(std::forward<Args>(args)...);
        return std::move(storage_.value_);
    }
    template <typename Error, typename... Args>
    const T& value(Args&&... args) const&
    {
        checkOr<Error>(std::forward<Args>(args)...);
        return storage_.value_;
    }
    template <typename Error, typename... Args>
    T& value(Args&&... args) &
    {
        checkOr<Error>(std::forward<Args>(args)...);
        return storage_.value_;
    }

    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    const T* operator->() const { return std::addressof(value()); }
    T* operator->() { return std::addressof(value()); }

    T valueOr(const T& fallback) const { return hasValue_ ? storage_.value_ : fallback; }

    // Moves the value out into a new Optional and leaves this one empty; never throws for an empty one.
    Optional take()
    {
        Optional result;
        if (hasValue_) {
            result.construct(std::move(storage_.value_));
            reset();
        }
        return result;
    }

    // Optional of f(value), empty when this one is empty.
    template <typename Function>
    auto map(Function&& function) const -> Optional<std::remove_cvref_t<decltype(function(std::declval<const T&>()))>>
    {
        if (!hasValue_) {
            return nullOpt;
        }
        return function(storage_.value_);
    }

private:
    template <typename... Args>
    void construct(Args&&... args)
    {
        if constexpr (std::is_constructible_v<T, Args&&...>) {
            ::new (static_cast<void*>(std::addressof(storage_.value_))) T(std::forward<Args>(args)...);
        } else {
            ::new (static_cast<void*>(std::addressof(storage_.value_))) T{std::forward<Args>(args)...};
        }
        hasValue_ = true;
    }

    // Types that cannot be assigned (const members, lambdas) are rebuilt instead.
    template <typename U>
    void assignValue(U&& value)
    {
        if constexpr (std::is_assignable_v<T&, U&&>) {
            storage_.value_ = std::forward<U>(value);
        } else {
            reset();
            construct(std::forward<U>(value));
        }
    }

    void check() const
    {
        if (!hasValue_) {
            internals::throwBadOptionalAccess();
        }
    }

    template <typename Error, typename... Args>
    void checkOr(Args&&... args) const
    {
        if (!hasValue_) {
            throw Error(internals::errorArgument(std::forward<Args>(args))...);
        }
    }

    internals::OptionalStorage<T> storage_;
    bool hasValue_ = false;
};

// An optional reference: one pointer, null when empty. Copying copies the pointer; moving leaves
// the source empty, as for every Optional.
template <typename T>
class Optional<T&> {
public:
    using value_type = T&;

    Optional() noexcept = default;
    Optional(NullOpt) noexcept {}                                     // NOLINT: implicit on purpose
    Optional(T& value) noexcept : pointer_(std::addressof(value)) {}  // NOLINT: implicit on purpose
    Optional(T&& value) = delete;                                     // would dangle

    template <internals::OptionalReferenceConversion<T> U>
    Optional(const Optional<U&>& other) noexcept
        : pointer_(other.hasValue() ? std::addressof(*other) : nullptr)  // NOLINT
    {
    }

    Optional(const Optional& other) noexcept = default;
    Optional(Optional&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    Optional& operator=(const Optional& other) noexcept = default;
    Optional& operator=(Optional&& other) noexcept
    {
        if (this != &other) {
            pointer_ = std::exchange(other.pointer_, nullptr);
        }
        return *this;
    }
    ~Optional() = default;

    void reset() noexcept { pointer_ = nullptr; }

    bool hasValue() const noexcept { return pointer_ != nullptr; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }

    T& value() const
    {
        if (pointer_ == nullptr) {
            internals::throwBadOptionalAccess();
        }
        return *pointer_;
    }

    template <typename Error, typename... Args>
    T& value(Args&&... args) const
    {
        if (pointer_ == nullptr) {
            throw Error(internals::errorArgument(std::forward<Args>(args))...);
        }
        return *pointer_;
    }

    T& operator*() const { return value(); }
    T* operator->() const { return std::addressof(value()); }

    T& valueOr(T& fallback) const { return pointer_ != nullptr ? *pointer_ : fallback; }

    Optional take() noexcept { return Optional(std::move(*this)); }

    template <typename Function>
    auto map(Function&& function) const -> Optional<std::remove_cvref_t<decltype(function(std::declval<T&>()))>>
    {
        if (pointer_ == nullptr) {
            return nullOpt;
        }
        return function(*pointer_);
    }

private:
    T* pointer_ = nullptr;
};

// Equal when both are empty, or both hold values that compare equal.
template <typename T>
bool operator==(const Optional<T>& left, const Optional<T>& right)
{
    if (left.hasValue() != right.hasValue()) {
        return false;
    }
    return !left.hasValue() || *left == *right;
}

}  // namespace tolvan::fundamentals
