/*
 * Turns an Optional 64-bit number into Poco's nullable: 5 stays 5, and empty becomes null rather
 * than 0.
 */
#include "sql_fundamentals/optionals/NullableColumns.h"

namespace tolvan::sql_fundamentals::optionals {

Poco::Nullable<Poco::UInt64> optionalUInt64ToNullable(const fundamentals::Optional<unsigned long long>& value)
{
    return value ? Poco::Nullable<Poco::UInt64>(static_cast<Poco::UInt64>(*value)) : Poco::Nullable<Poco::UInt64>();
}

}  // namespace tolvan::sql_fundamentals::optionals
