#include "sql_fundamentals/IntegrityChecks.h"

#include "fundamentals/Join.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/ConnectionSettings.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"

#include <Poco/Data/SQLite/SQLiteException.h>
#include <fmt/format.h>

namespace tolvan::sql_fundamentals {
namespace {

using service_library::Logger;
using namespace Poco::Data::Keywords;

}  // namespace

IntegrityCheckResult databaseIntegrityStatus(const std::string& databaseName, DatabaseSession& session)
{
    try {
        std::vector<std::string> answer;
        ReadStatement statement(session);
        statement >> "PRAGMA integrity_check;", into(answer), sql_fundamentals::now;
        // SQLite answers a sound file with the single row "ok". Anything else counts as an error,
        // an empty answer included. Two problem rows "a" and "b" become one text, "a\nb", so the
        // result holds one entry and not two.
        if (answer.size() == 1 && answer.front() == "ok") {
            return {DatabaseIntegrityStatus::Healthy, {}};
        }
        // SQLite lists one problem per row; they are one finding.
        return {DatabaseIntegrityStatus::Error, {fundamentals::string_algorithms::join(answer, "\n")}};
    } catch (const Poco::Data::SQLite::CorruptImageException& error) {
        Logger::Error("Corrupt image error found in the database '{}' while checking database integrity. {}",
                      databaseName, error.what());
        return {DatabaseIntegrityStatus::CorruptedImage, {error.message()}};
    } catch (const std::exception& error) {
        // Reached for every exception but the corrupt image, whose handler must stand first
        // because it derives from std::exception as well. The bare throw keeps the exception's own
        // type for the caller.
        if (isDatabaseUnavailable(error)) {
            Logger::Error("The database '{}' could not be reached to check its integrity: {}.", databaseName,
                          databaseFailureText(error, session.handle()));
            throw;
        }
        Logger::Error("Unexpected error found in the database '{}' while checking database integrity. {}", databaseName,
                      error.what());
        return {DatabaseIntegrityStatus::UnexpectedError, {error.what()}};
    }
}

IntegrityCheckResult foreignKeysIntegrityStatus(DatabaseSession& session)
{
    try {
        // With enforcement off the check is not run, and the status is Unknown without any text. A
        // caller that tests for Healthy therefore sees such a session as not healthy.
        if (!areForeignKeysEnabled(session)) {
            Logger::Error("Cannot check foreign key integrity while foreign keys are disabled.");
            return {DatabaseIntegrityStatus::Unknown, {}};
        }
        ReadStatement statement(session);
        statement >> "PRAGMA foreign_key_check;", sql_fundamentals::now;
        auto records = statement.records();
        std::vector<std::string> errors;
        for (auto& row : records) {
            errors.push_back(fmt::format("Table: {}, row ID {}, parent: {}, foreign key ID: {}",
                                         readColumn<std::string>(row, "table"), readColumn<std::string>(row, "rowid"),
                                         readColumn<std::string>(row, "parent"), readColumn<std::string>(row, "fkid")));
        }
        if (errors.empty()) {
            return {DatabaseIntegrityStatus::Healthy, {}};
        }
        return {DatabaseIntegrityStatus::ForeignKeyConstraintError, std::move(errors)};
    } catch (const Poco::Exception& error) {
        if (isDatabaseUnavailable(error)) {
            Logger::ExceptionError(error, "The database could not be reached to check its foreign keys.");
            throw;
        }
        Logger::ExceptionError(error, "Unexpected error found while checking foreign key integrity.");
        // Poco exceptions have their own handler because message() holds their text, while what()
        // gives just the name of the exception class.
        return {DatabaseIntegrityStatus::UnexpectedError, {error.message()}};
    } catch (const std::exception& error) {
        if (isDatabaseUnavailable(error)) {
            Logger::Error("The database could not be reached to check its foreign keys: {}.",
                          databaseFailureText(error, session.handle()));
            throw;
        }
        Logger::Error("Unexpected error found while checking foreign key integrity. {}", error.what());
        return {DatabaseIntegrityStatus::UnexpectedError, {error.what()}};
    }
}

IntegrityCheckResult fullIntegrityStatus(DatabaseSession& session)
{
    IntegrityCheckResult result = databaseIntegrityStatus(session.name(), session);
    // The first finding is returned unchanged, so a result never mixes structural problems with
    // foreign-key violations. A Healthy result means that both checks passed.
    if (result.status != DatabaseIntegrityStatus::Healthy) {
        return result;
    }
    return foreignKeysIntegrityStatus(session);
}

}  // namespace tolvan::sql_fundamentals
