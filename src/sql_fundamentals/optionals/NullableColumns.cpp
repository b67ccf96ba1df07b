#include "sql_fundamentals/optionals/NullableColumns.h"

namespace tolvan::sql_fundamentals::optionals {

Poco::Nullable<unsigned long long> optionalUInt64ToNullable(const fundamentals::Optional<unsigned long long>& value)
{
    return value ? Poco::Nullable<unsigned long long>(*value) : Poco::Nullable<unsigned long long>();
}

}  // namespace tolvan::sql_fundamentals::optionals
