#pragma once

#include <string>
#include <string_view>

namespace Poco {
class Exception;
}

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::sql_fundamentals::internals {

// Sends the database session access report when the problem reporter decides one is due.
void reportDatabaseProblem(const std::string& sessionName, std::string_view operation,
                           const Poco::Exception& exception) noexcept;

// Reports the exception, then throws MalformedImageError with `malformed` for a malformed image
// and GeneralDatabaseError with `unexpected` otherwise, the exception as root of either.
[[noreturn]] void throwDatabaseError(const DatabaseSession& session, std::string_view operation,
                                     const Poco::Exception& exception, std::string malformed, std::string unexpected);

}  // namespace tolvan::sql_fundamentals::internals
