#pragma once

#include "error_handling/TracedError.h"

#include <string>

namespace Poco {
class Exception;
}

struct sqlite3;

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

// The database could not be reached or written just now, and the failure says nothing about its
// content: it is busy or locked past its time-out, read-only, full, out of memory, failing at the
// I/O level or cannot be opened. Thrown where such a failure is reported without the library's
// exception as its root.
class DatabaseUnavailableError : public GeneralDatabaseError {
public:
    explicit DatabaseUnavailableError(std::string message);
    DatabaseUnavailableError(std::string message, const std::exception& root);
};

// Another connection, most often another program, held the file's write lock for longer than the
// session waits: a write that was to begin did not, and nothing of it is on disk.
class DatabaseLockedError : public DatabaseUnavailableError {
public:
    explicit DatabaseLockedError(std::string message);
    DatabaseLockedError(std::string message, const std::exception& root);
};

// True for a failure that leaves a database file as it is rather than marking it damaged: a
// DatabaseUnavailableError (a DatabaseLockedError among them), the library's busy, locked, read-only, full, I/O,
// cannot-open, access and out-of-memory exceptions, and a traced error with any of these among its roots. The start-up
// preparation of every database file reports such failures to its caller and never sets the file aside or recreates it
// for one.
bool isDatabaseUnavailable(const std::exception& error);

// True when the exception is the SQLite connector's corrupt-image exception, or its message or
// its what() text reports a malformed image (case-sensitive).
bool isErrorImageMalformed(const Poco::Exception& exception);

// The text of a failed database call as a person reads it: the library's own words beside its
// exception's name (the name alone, "I/O error", says nothing), and a full disk named as such.
// SQLite reports one as a full database, or for some writes (the shared-memory file of a WAL
// database) as an I/O error whose system error is ENOSPC, which the connection, when given,
// tells.
std::string databaseFailureText(const std::exception& error, sqlite3* connection = nullptr);

}  // namespace tolvan::sql_fundamentals
