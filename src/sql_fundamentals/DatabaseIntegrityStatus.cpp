/*
 * Writes an integrity status to a stream through the shared enum name table.
 */
#include "sql_fundamentals/DatabaseIntegrityStatus.h"

namespace tolvan::sql_fundamentals {

std::ostream& operator<<(std::ostream& stream, const DatabaseIntegrityStatus& status)
{
    return fundamentals::enum_traits::writeTo(stream, status);
}

}  // namespace tolvan::sql_fundamentals
