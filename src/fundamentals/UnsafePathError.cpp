#include "fundamentals/UnsafePathError.h"

#include <fmt/format.h>

namespace tolvan::fundamentals {

UnsafePathError::UnsafePathError(const std::string& base, const std::string& part, const std::string& reason)
    : TracedError(fmt::format("The path '{}' cannot be joined below '{}': {}", part, base, reason))
{
}

}  // namespace tolvan::fundamentals
