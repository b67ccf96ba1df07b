/*
 * Implements the database error types and the functions that sort a failure by what it says about
 * the file. isDatabaseUnavailable tells failures that leave the file alone, isErrorImageMalformed
 * recognises a damaged image, and databaseFailureText words a failure for people. The first also
 * looks behind wrapping errors, through the root types of a TracedError or the nested exception of
 * a Poco one. The last can consult the connection, whose error state must still be that of the
 * failure.
 */
#include "sql_fundamentals/DatabaseErrors.h"

#include "fundamentals/StringAlgorithms.h"

#include <fmt/format.h>

#include <Poco/Data/DataException.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Exception.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <typeindex>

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

DatabaseUnavailableError::DatabaseUnavailableError(std::string message) : GeneralDatabaseError(std::move(message)) {}

DatabaseUnavailableError::DatabaseUnavailableError(std::string message, const std::exception& root)
    : GeneralDatabaseError(std::move(message), root)
{
}

DatabaseLockedError::DatabaseLockedError(std::string message) : DatabaseUnavailableError(std::move(message)) {}

DatabaseLockedError::DatabaseLockedError(std::string message, const std::exception& root)
    : DatabaseUnavailableError(std::move(message), root)
{
}

namespace {

// SQLite's busy, locked, permission, read-only, interrupt, I/O, full, cannot-open, lock-protocol
// and out-of-memory results, and the connector's failure to open a connection at all.
const std::array<std::type_index, 15>& unavailabilityTypes()
{
    namespace sqlite = Poco::Data::SQLite;
    // Built on the first call and shared from then on. The array size has to match the list:
    // std::type_index has no default constructor, so a shorter list does not compile.
    static const std::array<std::type_index, 15> types{
        typeid(sqlite::DBLockedException),
        typeid(sqlite::TableLockedException),
        typeid(sqlite::DBAccessDeniedException),
        typeid(sqlite::ReadOnlyException),
        typeid(sqlite::InterruptException),
        typeid(sqlite::IOErrorException),
        typeid(sqlite::DatabaseFullException),
        typeid(sqlite::CantOpenDBFileException),
        typeid(sqlite::LockProtocolException),
        typeid(sqlite::NoMemoryException),
        typeid(Poco::Data::ConnectionFailedException),
        typeid(Poco::OutOfMemoryException),
        typeid(std::bad_alloc),
        typeid(DatabaseUnavailableError),
        typeid(DatabaseLockedError),
    };
    return types;
}

bool isUnavailabilityType(const std::type_index& type)
{
    // Compares exact types, so a derived class is not found through its base. That is why
    // DatabaseLockedError has an entry beside DatabaseUnavailableError.
    const auto& types = unavailabilityTypes();
    return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

bool isDatabaseUnavailable(const std::exception& error)
{
    // typeid gives the dynamic type of the error; the cast adds classes derived from
    // DatabaseUnavailableError that the list does not name.
    if (isUnavailabilityType(typeid(error)) || dynamic_cast<const DatabaseUnavailableError*>(&error) != nullptr) {
        return true;
    }
    // A traced error is settled here by its roots, which are kept as types and not as objects. A
    // GeneralDatabaseError with DBLockedException among its root types gives true; one with no
    // listed root gives false.
    if (const auto* traced = dynamic_cast<const error_handling::TracedError*>(&error)) {
        const auto& roots = traced->rootTypes();
        return std::any_of(roots.begin(), roots.end(), isUnavailabilityType);
    }
    // Follows the chain of nested Poco exceptions until one matches or the chain ends.
    if (const auto* poco = dynamic_cast<const Poco::Exception*>(&error); poco != nullptr && poco->nested() != nullptr) {
        return isDatabaseUnavailable(*poco->nested());
    }
    return false;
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

namespace {

bool failedForWantOfSpace(const std::exception& error, sqlite3* connection)
{
    // The exception type is proof enough, so a full database is recognised even without a
    // connection. Other failures need the handle.
    if (dynamic_cast<const Poco::Data::SQLite::DatabaseFullException*>(&error) != nullptr) {
        return true;
    }
    if (connection == nullptr) {
        return false;
    }
    // The system error is kept from the connection's last failure of the file system: it counts
    // only when the failure at hand is one.
    const int code = sqlite3_errcode(connection) & 0xff;
    // The mask has reduced an extended code to its primary one: SQLITE_IOERR_WRITE, 778 or 0x30A,
    // becomes 0x0A, which is SQLITE_IOERR. For that code and SQLITE_CANTOPEN the system error
    // decides, as both have many causes besides a full disk.
    return code == SQLITE_FULL ||
           ((code == SQLITE_IOERR || code == SQLITE_CANTOPEN) && sqlite3_system_errno(connection) == ENOSPC);
}

}  // namespace

// When passing a connection, call this before using it for anything else: sqlite3_errcode reports
// on the most recent call, so a later one could hide the failure.
std::string databaseFailureText(const std::exception& error, sqlite3* connection)
{
    const auto* poco = dynamic_cast<const Poco::Exception*>(&error);
    const std::string text = poco != nullptr ? poco->displayText() : std::string(error.what());
    if (failedForWantOfSpace(error, connection)) {
        // Uses the text of ENOSPC itself and not of the current errno, which need not belong to
        // this failure.
        return fmt::format("the disk is full ({}): {}", std::strerror(ENOSPC), text);
    }
    return text;
}

}  // namespace tolvan::sql_fundamentals
