#pragma once

#include <string>
#include <typeindex>

namespace tolvan::fundamentals {

// The readable name of a run-time type ("tolvan::x::Y"), or the compiler's own name when it cannot
// be made readable.
std::string typeName(const std::type_index& type);

}  // namespace tolvan::fundamentals
