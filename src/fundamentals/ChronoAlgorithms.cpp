#include "fundamentals/ChronoAlgorithms.h"

#include "error_handling/TracedError.h"
#include "fundamentals/QtStringAlgorithms.h"

#include <QDateTime>
#include <QString>
#include <fmt/format.h>

namespace tolvan::fundamentals::chrono_algorithms {

EpochSeconds epochNow()
{
    return std::chrono::time_point_cast<std::chrono::duration<std::int64_t>>(std::chrono::system_clock::now());
}

EpochSeconds floorEpochTimePoint(const EpochSeconds& time, const std::chrono::seconds& period)
{
    if (period <= std::chrono::seconds::zero()) {
        throw error_handling::TracedError(
            fmt::format("The period to round a time point to must be positive, not {} seconds.", period.count()));
    }
    const std::int64_t seconds = time.time_since_epoch().count();
    return EpochSeconds(std::chrono::duration<std::int64_t>(seconds - seconds % period.count()));
}

EpochMicroseconds parseIso8601(const std::string& text)
{
    const QDateTime parsed = QDateTime::fromString(string_algorithms::toQString(text), Qt::ISODate);
    if (!parsed.isValid()) {
        throw error_handling::TracedError(fmt::format("Failed to parse ISO 8601 date: {}", text));
    }
    return EpochMicroseconds(std::chrono::duration<std::int64_t, std::micro>(parsed.toMSecsSinceEpoch() * 1000));
}

std::string asIso8601(const EpochMicroseconds& time)
{
    const std::int64_t milliseconds = time.time_since_epoch().count() / 1000;
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC).toString(Qt::ISODate).toStdString();
}

std::string iso8601Now()
{
    return asIso8601(std::chrono::time_point_cast<EpochMicroseconds::duration>(std::chrono::system_clock::now()));
}

}  // namespace tolvan::fundamentals::chrono_algorithms
