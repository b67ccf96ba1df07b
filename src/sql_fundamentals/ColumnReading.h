#pragma once

#include <Poco/Data/Row.h>
#include <Poco/Exception.h>

#include <chrono>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace tolvan::sql_fundamentals {

// A time point of the system clock, at any resolution.
template <typename TimePoint>
concept SystemTimePoint = std::same_as<typename TimePoint::clock, std::chrono::system_clock>;

namespace internals {

// Throws GeneralDatabaseError "<kind> from column '<column>' failed." with the exception as root.
[[noreturn]] void throwColumnReadError(std::string_view kind, const std::string& column, const Poco::Exception& error);

// The type through which Poco binds a T: its 64-bit types are `long` and `unsigned long` here,
// and it has no binder for `long long` or `unsigned long long`.
template <typename T>
using PocoBindable = std::conditional_t<std::is_same_v<T, long long>, Poco::Int64,
                                        std::conditional_t<std::is_same_v<T, unsigned long long>, Poco::UInt64, T>>;

// The time point `count` storage units after the epoch.
template <SystemTimePoint TimePoint, typename StorageDuration>
TimePoint timePointFromCount(long long count)
{
    return TimePoint(std::chrono::duration_cast<typename TimePoint::duration>(StorageDuration(count)));
}

}  // namespace internals

// The column's value as T. A missing column, SQL NULL, or a value that does not convert to T
// (Poco's range checks included) fails with GeneralDatabaseError naming the column.
template <typename T>
T readColumn(Poco::Data::Row& row, const std::string& column)
{
    try {
        return row[column].convert<T>();
    } catch (const Poco::Exception& error) {
        internals::throwColumnReadError("Reading", column, error);
    }
}

// The column's signed 64-bit count of StorageDuration units since the epoch, as a time point.
template <SystemTimePoint TimePoint, typename StorageDuration>
TimePoint readColumn(Poco::Data::Row& row, const std::string& column)
{
    try {
        return internals::timePointFromCount<TimePoint, StorageDuration>(row[column].convert<Poco::Int64>());
    } catch (const Poco::Exception& error) {
        internals::throwColumnReadError("Reading time-point", column, error);
    }
}

}  // namespace tolvan::sql_fundamentals
