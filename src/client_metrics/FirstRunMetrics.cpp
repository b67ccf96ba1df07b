#include "client_metrics/FirstRunMetrics.h"

#include "backend_apis/ClientConventions.h"
#include "client_metrics/internals/MetricsSender.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/Utilities.h"
#include "http/AuthenticationTokens.h"
#include "http/HttpClientManager.h"
#include "http/SecuredEtagConnection.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/InstallationSource.h"
#include "scheduling/SleepController.h"
#include "service_library/Logger.h"
#include "threads/MainThreadCheckDisabler.h"

#include <exception>

namespace tolvan::client_metrics {

void sendFirstRunMetrics(const fundamentals::Optional<std::string>& campaign,
                         const preferences::InstallationSource& source)
{
    try {
        const threads::MainThreadCheckDisabler disabler("Making synchronous request from main thread.");
        const http::SecuredEtagConnection etags(backend_apis::certificatePath().parent(), "sendFirstRunMetrics",
                                                fundamentals::constants::clientETagsDbFilenameSuffix);
        const scheduling::SleepController neverSleeping;
        http::HttpClientManager manager(
            fundamentals::constants::environment::tolvanClientClientId(),
            fundamentals::constants::environment::tolvanClientClientSecret(), 1, fundamentals::nullOpt,
            fundamentals::PauseSignal::nonPauseable_, neverSleeping, 1,
            fundamentals::Optional<std::string>(fundamentals::constants::clientETagsDbFilenameSuffix),
            fundamentals::Optional<std::string>(backend_apis::qovUserAgent()),
            [](http::RequestSender&, const std::string&, const std::string_view&, const std::string_view&,
               const fundamentals::Optional<std::string>&) {
                return http::AuthenticationTokens(http::AuthenticationTokens::Status::Error);
            });
        const fundamentals::AbortSignal neverAborted;
        internals::MetricsSender sender(neverAborted, manager);
        sender.sendClientFirstRunMetricsData(fundamentals::chrono_algorithms::iso8601Now(),
                                             fundamentals::generateUuid().toStdString(), campaign,
                                             preferences::initializeClientInstanceId(), source);
    } catch (const std::exception& error) {
        service_library::Logger::Error("Failed to send first run client metrics. Error {}", error.what());
    } catch (...) {
        service_library::Logger::Error("Failed to send first run client metrics due to unknown error.");
    }
}

}  // namespace tolvan::client_metrics
