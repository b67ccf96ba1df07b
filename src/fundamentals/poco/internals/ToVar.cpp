/*
 * Casts the count to Poco::Int64 explicitly, so the stored type does not depend on the integer
 * type behind std::chrono::seconds.
 */
#include "fundamentals/poco/internals/ToVar.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Types.h>

namespace tolvan::fundamentals::poco::internals {

Poco::Dynamic::Var ToVar::operator()(const std::chrono::seconds& value) const
{
    return Poco::Dynamic::Var(static_cast<Poco::Int64>(value.count()));
}

}  // namespace tolvan::fundamentals::poco::internals
