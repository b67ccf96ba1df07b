/*
 * Fixes the error's text and keeps the throw in one plain function for callers to use.
 */
#include "fundamentals/BadOptionalAccess.h"

#include "fundamentals/Optional.h"

namespace tolvan::fundamentals {

BadOptionalAccess::BadOptionalAccess() : TracedError("Optional has no value.") {}

namespace internals {

void throwBadOptionalAccess()
{
    throw BadOptionalAccess();
}

}  // namespace internals
}  // namespace tolvan::fundamentals
