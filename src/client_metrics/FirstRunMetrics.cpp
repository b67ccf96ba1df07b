/*
 * Sends the first-run event through an HTTP client built for this one call, either on the calling
 * thread or on a helper thread with a time limit. The overload with an abort signal does the work
 * and turns exceptions into log lines, which also keeps them from escaping the helper thread,
 * where they would end the process. The bounded variant waits for that thread, signals the abort
 * if time runs out, and joins it in both cases.
 */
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

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace tolvan::client_metrics {

void sendFirstRunMetrics(const fundamentals::Optional<std::string>& campaign,
                         const preferences::InstallationSource& source, const fundamentals::AbortSignal& abort)
{
    try {
        const threads::MainThreadCheckDisabler disabler("Making synchronous request from main thread.");
        // Declared before the manager, so it is destroyed after it; both are given the same
        // database suffix.
        const http::SecuredEtagConnection etags(backend_apis::certificatePath(), "sendFirstRunMetrics",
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
                // No token is to be had through this client: each request for one is answered with
                // the error status.
                return http::AuthenticationTokens(http::AuthenticationTokens::Status::Error);
            });
        internals::MetricsSender sender(abort, manager);
        // The date, the event's uuid and the instance id are made inside the try block, so a
        // failure in making them is logged like a failed send.
        sender.sendClientFirstRunMetricsData(fundamentals::chrono_algorithms::iso8601Now(),
                                             fundamentals::generateUuid().toStdString(), campaign,
                                             preferences::initializeClientInstanceId(), source);
    } catch (const std::exception& error) {
        // An aborted send fails by design; its caller has said why.
        if (abort) {
            service_library::Logger::Info("The first run client metrics were not sent: the send was aborted.");
            return;
        }
        service_library::Logger::Error("Failed to send first run client metrics. Error {}", error.what());
    } catch (...) {
        service_library::Logger::Error("Failed to send first run client metrics due to unknown error.");
    }
}

void sendFirstRunMetrics(const fundamentals::Optional<std::string>& campaign,
                         const preferences::InstallationSource& source)
{
    sendFirstRunMetrics(campaign, source, fundamentals::AbortSignal::nonAbortable_);
}

void sendFirstRunMetricsWithin(const fundamentals::Optional<std::string>& campaign,
                               const preferences::InstallationSource& source, std::chrono::milliseconds bound)
{
    // The thread uses these locals and the caller's arguments by reference. That holds only
    // because each path that started the thread joins it before returning.
    fundamentals::AbortSignal abort;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread sending;
    try {
        sending = std::thread([&] {
            sendFirstRunMetrics(campaign, source, abort);
            // Setting the flag under the mutex keeps the wake-up from falling between the waiter's
            // check of `done` and its going to sleep.
            const std::lock_guard lock(mutex);
            done = true;
            ended.notify_all();
        });
    } catch (const std::exception& error) {
        // If the thread could not be started, `sending` owns no thread and must not be joined,
        // hence the return.
        service_library::Logger::Error("Failed to send first run client metrics. Error {}", error.what());
        return;
    }
    {
        std::unique_lock lock(mutex);
        // The predicate covers a send that ended before the wait began, as well as spurious
        // wake-ups. With a bound of 5 s, a send that ends after 2 s releases the caller at 2 s;
        // one still running at 5 s is aborted.
        if (!ended.wait_for(lock, bound, [&done] { return done; })) {
            service_library::Logger::Warning(
                "The first run client metrics were not sent within {} ms; the send is given up.", bound.count());
            abort.signal(fundamentals::AbortReason::ClientShutdown);
        }
    }
    // The lock's scope must have ended by now: the thread takes the mutex to set `done`, so
    // joining with it held would deadlock.
    sending.join();
}

}  // namespace tolvan::client_metrics
