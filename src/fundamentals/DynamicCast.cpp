#include "fundamentals/DynamicCast.h"

#include "fundamentals/BadCast.h"

#include <string>

namespace tolvan::fundamentals::internals {

void throwBadCast(const std::type_info& base, const std::type_info& derived)
{
    throw BadCast(std::string("Failed to dynamic cast type '") + base.name() + "' to '" + derived.name() + "'.");
}

}  // namespace tolvan::fundamentals::internals
