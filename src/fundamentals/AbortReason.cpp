/*
 * Prints an AbortReason to streams and through fmt. Both ways take the text from the EnumTraits
 * table, so a new reason needs a row there before it can be printed.
 */
#include "fundamentals/AbortReason.h"

#include <fmt/format.h>

namespace tolvan::fundamentals {

std::ostream& operator<<(std::ostream& stream, const AbortReason& reason)
{
    return enum_traits::writeTo(stream, reason);
}

}  // namespace tolvan::fundamentals

fmt::format_context::iterator
fmt::formatter<tolvan::fundamentals::AbortReason>::format(const tolvan::fundamentals::AbortReason& reason,
                                                          fmt::format_context& context) const
{
    return fmt::format_to(
        context.out(), "{}",
        tolvan::fundamentals::enum_traits::EnumTraits<tolvan::fundamentals::AbortReason>::toValueName(reason));
}
