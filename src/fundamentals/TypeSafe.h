#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <typeinfo>
#include <utility>

// Small value wrappers for values that are set once after construction and for parameters
// that must satisfy a constraint (for example a callable that must not be empty).
namespace tolvan::fundamentals {

namespace constraints {

// Holds for a value that converts to true: a non-empty std::function, a non-null pointer.
struct NonNull {
    template <typename T>
    bool operator()(const T& value) const
    {
        return static_cast<bool>(value);
    }
};

namespace internals {

// Holds for a lock that owns its mutex: an operation that takes such a lock trusts that the caller
// holds it and does not lock again.
struct OwnedLockConstraint {
    template <typename Lock>
    bool operator()(const Lock& lock) const
    {
        return lock.owns_lock();
    }
};

// A broken constraint is a programming error at the caller: stop the program with a message.
struct AssertionVerifier {
    template <typename T, typename Predicate>
    static void verify(const T& value, const Predicate& predicate)
    {
        if (!predicate(value)) {
            std::fprintf(stderr, "Contract violation: a value of type %s breaks the constraint %s.\n", typeid(T).name(),
                         typeid(Predicate).name());
            std::abort();
        }
    }
};

}  // namespace internals
}  // namespace constraints

// A value that is checked against its constraint whenever it is formed.
template <typename T, typename Constraint, typename Verifier = constraints::internals::AssertionVerifier>
class ConstrainedType {
public:
    using value_type = T;

    template <typename U = T>
    ConstrainedType(U&& value) : m_value(std::forward<U>(value))  // NOLINT: implicit on purpose
    {
        Verifier::verify(m_value, Constraint{});
    }

    const T& get_value() const& { return m_value; }
    T&& get_value() && { return std::move(m_value); }
    const T& operator*() const { return m_value; }
    const T* operator->() const { return &m_value; }

    template <typename... Args>
    decltype(auto) operator()(Args&&... args) const
    {
        return m_value(std::forward<Args>(args)...);
    }

private:
    T m_value;
};

// A callable parameter that must not be empty.
template <typename Callable>
using NonNullCallable = ConstrainedType<Callable, constraints::NonNull>;

// A value constructed some time after its owner; reading it before then is a contract violation.
template <typename T>
class DeferredConstruction {
public:
    DeferredConstruction() = default;

    bool has_value() const { return m_value.has_value(); }
    explicit operator bool() const { return has_value(); }

    template <typename... Args>
    T& emplace(Args&&... args)
    {
        return m_value.emplace(std::forward<Args>(args)...);
    }

    DeferredConstruction& operator=(T value)
    {
        m_value = std::move(value);
        return *this;
    }

    const T& value() const
    {
        check();
        return *m_value;
    }
    T& value()
    {
        check();
        return *m_value;
    }

private:
    void check() const
    {
        if (!m_value) {
            std::fprintf(stderr, "Contract violation: a deferred value of type %s was read before it was set.\n",
                         typeid(T).name());
            std::abort();
        }
    }

    std::optional<T> m_value;
};

}  // namespace tolvan::fundamentals
