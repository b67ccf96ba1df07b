#include "sql_fundamentals/DatabaseErrors.h"

#include "fundamentals/StringAlgorithms.h"

#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Exception.h>

#include <string_view>

namespace tolvan::sql_fundamentals {

GeneralDatabaseError::GeneralDatabaseError(std::string message) : TracedError(std::move(message)) {}

GeneralDatabaseError::GeneralDatabaseError(std::string message, const std::exception& root)
    : TracedError(std::move(message), root)
{
}

DatabaseDataError::DatabaseDataError(std::string message) : GeneralDatabaseError(std::move(message)) {}

DatabaseDataError::DatabaseDataError(std::string message, const std::exception& root)
    : GeneralDatabaseError(std::move(message), root)
{
}

MalformedImageError::MalformedImageError(std::string message) : GeneralDatabaseError(std::move(message)) {}

MalformedImageError::MalformedImageError(std::string message, const std::exception& root)
    : GeneralDatabaseError(std::move(message), root)
{
}

bool isErrorImageMalformed(const Poco::Exception& exception)
{
    using fundamentals::string_algorithms::contains;
    constexpr std::string_view malformed = "The database disk image is malformed";
    // Poco 1.11 raises the library's own lower-case text ("database disk image is malformed") as
    // this type, which the text test alone would never recognise.
    return dynamic_cast<const Poco::Data::SQLite::CorruptImageException*>(&exception) != nullptr ||
           contains(exception.message(), malformed) || contains(exception.what(), malformed);
}

}  // namespace tolvan::sql_fundamentals
