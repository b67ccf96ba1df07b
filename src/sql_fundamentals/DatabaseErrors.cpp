#include "sql_fundamentals/DatabaseErrors.h"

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
    constexpr std::string_view malformed = "The database disk image is malformed";
    return exception.message().find(malformed) != std::string::npos ||
           std::string_view(exception.what()).find(malformed) != std::string_view::npos;
}

}  // namespace tolvan::sql_fundamentals
