#pragma once

#include "sql_fundamentals/ColumnReading.h"

#include <Poco/Data/Binding.h>

#include <chrono>
#include <string>

namespace tolvan::sql_fundamentals {

// A copy binding, under `name`, of the whole StorageDuration units since the epoch (truncated
// toward zero) as a signed 64-bit number.
template <SystemTimePoint TimePoint, typename StorageDuration>
Poco::Data::AbstractBinding::Ptr bindTimePoint(const TimePoint& timePoint, const std::string& name)
{
    const auto count =
        static_cast<Poco::Int64>(std::chrono::duration_cast<StorageDuration>(timePoint.time_since_epoch()).count());
    return Poco::Data::Keywords::bind(count, name);
}

// Unsigned 64-bit numbers are stored in SQLite's signed integers; a value that does not fit the
// other type throws TracedError instead of being reinterpreted.
long long unsignedToSignedInt64(unsigned long long value);
unsigned long long signedToUnsignedInt64(long long value);

// The text with every single quote doubled, for a string literal inside SQL text. The text is
// taken as a C string: anything after an embedded NUL character is dropped.
std::string escapeQuotes(const std::string& text);

}  // namespace tolvan::sql_fundamentals
