#pragma once

#include "fundamentals/Optional.h"
#include "sql_fundamentals/ColumnReading.h"

#include <Poco/Data/Binding.h>
#include <Poco/Nullable.h>

#include <string>

namespace tolvan::sql_fundamentals::optionals {

// The column's value as an Optional, empty for SQL NULL; other failures as readColumn.
template <typename T>
fundamentals::Optional<T> readNullableColumn(Poco::Data::Row& row, const std::string& column)
{
    try {
        const Poco::Dynamic::Var& value = row[column];
        if (value.isEmpty()) {
            return fundamentals::nullOpt;
        }
        return fundamentals::Optional<T>(value.convert<T>());
    } catch (const Poco::Exception& error) {
        internals::throwColumnReadError("Reading null-able", column, error);
    }
}

template <SystemTimePoint TimePoint, typename StorageDuration>
fundamentals::Optional<TimePoint> readNullableColumn(Poco::Data::Row& row, const std::string& column)
{
    try {
        const Poco::Dynamic::Var& value = row[column];
        if (value.isEmpty()) {
            return fundamentals::nullOpt;
        }
        return fundamentals::Optional<TimePoint>(
            internals::timePointFromCount<TimePoint, StorageDuration>(value.convert<Poco::Int64>()));
    } catch (const Poco::Exception& error) {
        internals::throwColumnReadError("Reading null-able time-point", column, error);
    }
}

// A copy binding of the value under `name`, or of SQL NULL when the Optional is empty.
template <typename T>
Poco::Data::AbstractBinding::Ptr bindNullableValue(const fundamentals::Optional<T>& value, const std::string& name)
{
    using Bound = internals::PocoBindable<T>;
    if (value) {
        return Poco::Data::Keywords::bind(static_cast<Bound>(*value), name);
    }
    return Poco::Data::Keywords::bind(Poco::Nullable<Bound>(), name);
}

// The value as Poco's nullable 64-bit type, null when the Optional is empty. (Poco binds its own
// Poco::UInt64, which is `unsigned long` here, not `unsigned long long`.)
Poco::Nullable<Poco::UInt64> optionalUInt64ToNullable(const fundamentals::Optional<unsigned long long>& value);

}  // namespace tolvan::sql_fundamentals::optionals
