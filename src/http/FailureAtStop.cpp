/*
 * Words the log line for failed work by asking the sender once whether it has aborted all its
 * requests. That one answer picks both the log level and the return value, so the two cannot
 * disagree even if the stop begins meanwhile.
 */
#include "http/FailureAtStop.h"

#include "error_handling/TracedError.h"
#include "http/RequestSender.h"
#include "service_library/Logger.h"

#include <string>

namespace tolvan::http {

using service_library::Logger;

bool logFailureUnlessTheStop(const RequestSender& sender, const std::exception& error, std::string_view failed,
                             std::string_view notDone, bool failedWithDetails)
{
    // Both branches may need the short text; the full `what()` goes only into the Error line, when
    // asked for.
    const std::string shortMessage = error_handling::shortErrorMessage(error);
    if (sender.hasAbortedAllRequests()) {
        Logger::Info("{}: the client stops ({}).", notDone, shortMessage);
        return true;
    }
    Logger::Error("{}: {}", failed, failedWithDetails ? std::string(error.what()) : shortMessage);
    return false;
}

bool logFailureUnlessTheStop(const RequestSender& sender, std::string_view error, std::string_view failed,
                             std::string_view notDone)
{
    if (sender.hasAbortedAllRequests()) {
        Logger::Info("{}: the client stops ({}).", notDone, error);
        return true;
    }
    Logger::Error("{}: {}", failed, error);
    return false;
}

}  // namespace tolvan::http
