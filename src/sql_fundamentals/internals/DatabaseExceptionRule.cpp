/*
 * Turns a Poco exception from a database operation into one of this module's own error types,
 * after offering it to the problem reporter. Reporting comes first because both ways out of
 * throwDatabaseError are throws. A failure while reporting ends as a logged warning, so the caller
 * still receives the database error.
 */
#include "sql_fundamentals/internals/DatabaseExceptionRule.h"

#include "problem_reporter/legacy/ProblemReporter.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"

#include <Poco/Data/DataException.h>

namespace tolvan::sql_fundamentals::internals {

void reportDatabaseProblem(const std::string& sessionName, std::string_view operation,
                           const Poco::Exception& exception) noexcept
{
    try {
        // The exception's dynamic type is examined, so it must arrive by reference to the original
        // object, not as a sliced copy.
        const bool unknownDatabase = dynamic_cast<const Poco::Data::UnknownDataBaseException*>(&exception) != nullptr;
        if (problem_reporter::legacy::shouldSendDbProblemReport(sessionName, exception, unknownDatabase)) {
            problem_reporter::legacy::ProblemReporter::Instance().databaseSessionAccessError(
                sessionName, std::string(operation), exception.displayText());
        }
    } catch (const std::exception& error) {
        // A report that cannot be sent must not replace the database error being handled.
        service_library::Logger::Warning("Could not send the database problem report of session '{}'. {}", sessionName,
                                         error.what());
    } catch (...) {
        // Takes whatever is not a std::exception; leaving this noexcept function by a throw would
        // end the process.
        service_library::Logger::Warning("Could not send the database problem report of session '{}'.", sessionName);
    }
}

void throwDatabaseError(const DatabaseSession& session, std::string_view operation, const Poco::Exception& exception,
                        std::string malformed, std::string unexpected)
{
    reportDatabaseProblem(session.name(), operation, exception);
    if (isErrorImageMalformed(exception)) {
        throw MalformedImageError(std::move(malformed), exception);
    }
    throw GeneralDatabaseError(std::move(unexpected), exception);
}

}  // namespace tolvan::sql_fundamentals::internals
