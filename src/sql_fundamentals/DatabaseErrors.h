#pragma once

#include "error_handling/TracedError.h"

namespace Poco {
class Exception;
}

namespace tolvan::sql_fundamentals {

// Every failure of the database layer unless one of the more specific types below applies.
class GeneralDatabaseError : public error_handling::TracedError {
public:
    explicit GeneralDatabaseError(std::string message);
    GeneralDatabaseError(std::string message, const std::exception& root);
};

// The content of a database cannot be used (for example a schema version the client cannot read).
class DatabaseDataError : public GeneralDatabaseError {
public:
    explicit DatabaseDataError(std::string message);
    DatabaseDataError(std::string message, const std::exception& root);
};

// The database library reported a malformed database image; callers tell it apart from other errors.
class MalformedImageError : public GeneralDatabaseError {
public:
    explicit MalformedImageError(std::string message);
    MalformedImageError(std::string message, const std::exception& root);
};

// True when the exception is the SQLite connector's corrupt-image exception, or its message or
// its what() text reports a malformed image (case-sensitive).
bool isErrorImageMalformed(const Poco::Exception& exception);

}  // namespace tolvan::sql_fundamentals
