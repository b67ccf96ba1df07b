#pragma once

#include <memory>
#include <typeinfo>

namespace tolvan::fundamentals {

namespace internals {

// Throws BadCast "Failed to dynamic cast type '<base>' to '<derived>'." with the run-time type
// information names of the two static types.
[[noreturn]] void throwBadCast(const std::type_info& base, const std::type_info& derived);

}  // namespace internals

// The object a unique pointer owns, as the derived type the caller knows it to be. An empty
// pointer or an object of another type throws BadCast naming the pointer's static type and the
// requested one (never the held object's type). Ownership stays with the pointer.
template <typename Derived, typename Base, typename Deleter>
const Derived& dynamicCast(const std::unique_ptr<Base, Deleter>& pointer)
{
    if (pointer) {
        if (const auto* derived = dynamic_cast<const Derived*>(pointer.get())) {
            return *derived;
        }
    }
    internals::throwBadCast(typeid(Base), typeid(Derived));
}

template <typename Derived, typename Base, typename Deleter>
Derived& dynamicCast(std::unique_ptr<Base, Deleter>& pointer)
{
    if (pointer) {
        if (auto* derived = dynamic_cast<Derived*>(pointer.get())) {
            return *derived;
        }
    }
    internals::throwBadCast(typeid(Base), typeid(Derived));
}

}  // namespace tolvan::fundamentals
