#pragma once

namespace tolvan::fundamentals::internals {

// Names T in a position where the compiler must not deduce it, so template arguments come from
// elsewhere (for example, a function parameter type spelled from a parameter pack).
template <typename T>
struct IdentityType {
    using Type = T;
};

}  // namespace tolvan::fundamentals::internals
