#include "http/FailureAtStop.h"

#include "error_handling/TracedError.h"
#include "http/RequestSender.h"
#include "service_library/Logger.h"

namespace tolvan::http {

using service_library::Logger;

void logFailureUnlessTheStop(const RequestSender& sender, const std::exception& error, std::string_view failed,
                             std::string_view notDone, bool failedWithDetails)
{
    if (sender.hasAbortedAllRequests()) {
        Logger::Info("{}: the client stops ({}).", notDone, error_handling::shortErrorMessage(error));
        return;
    }
    Logger::Error("{}: {}", failed,
                  failedWithDetails ? std::string(error.what()) : error_handling::shortErrorMessage(error));
}

}  // namespace tolvan::http
