#pragma once

#include "error_handling/TracedError.h"

#include <functional>
#include <type_traits>
#include <utility>

namespace tolvan::user_library::internals {

// A function that is known to be callable: building one from an empty function throws
// TracedError, so a holder never finds it empty when it calls it.
template <typename Signature>
class NonEmptyFunction {
public:
    template <typename Function>
    requires std::is_constructible_v<std::function<Signature>, Function> NonEmptyFunction(Function&& function)
        : m_function(std::forward<Function>(function))  // NOLINT
    {
        if (!m_function) {
            throw error_handling::TracedError("A required function was given empty.");
        }
    }

    const std::function<Signature>& function() const { return m_function; }

private:
    std::function<Signature> m_function;
};

}  // namespace tolvan::user_library::internals
