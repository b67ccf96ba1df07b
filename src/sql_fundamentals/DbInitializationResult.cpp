/*
 * Writes the result to a stream through the shared enum writer, which the header's EnumTraits
 * specialisation serves.
 */
#include "sql_fundamentals/DbInitializationResult.h"

namespace tolvan::sql_fundamentals {

std::ostream& operator<<(std::ostream& stream, const DbInitializationResult& result)
{
    return fundamentals::enum_traits::writeTo(stream, result);
}

}  // namespace tolvan::sql_fundamentals
