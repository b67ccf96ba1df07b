#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/Version.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace tolvan::problem_reports {

class LegacyProblemReport;
class ProblemReport;
class ProblemReportTransport;
struct ReportId;

// The process-wide gate through which every typed problem report leaves the client. Any thread
// raises a report through send<Report>(...); the sender drops it while the user has opted out,
// while a report of the same kind was handed over less than ten minutes ago, or when the report
// declines, and otherwise hands its kind, its JSON body and the header values of the providers to
// the transport, which the telemetry layer installs at start-up (it posts on the main thread and
// never blocks the raiser). Without a transport every report is dropped with an Info line.
// Thread-safe: one mutex guards the state; providers and reports must not call back into the sender.
class ProblemReportSender {
public:
    using HostProvider = std::function<std::string()>;
    using ValueProvider = std::function<fundamentals::Optional<std::string>()>;

    static ProblemReportSender& instance();

    // Records (or replaces) the client environment every report carries, the events host and
    // whether reports go out. `id` must outlive the sender (a constant of the program).
    void initialise(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock, bool enabled,
                    HostProvider hostProvider, std::string channel, std::string type,
                    const fundamentals::Version& version, const std::string_view& id);
    // Forgets the initialisation, the cool-downs, the providers and the client environment:
    // reports cannot be built again until the next initialise.
    void uninitialise();
    bool isInitialised() const;

    // The user's stored opt-out, asked at every setEnabled; set at start-up.
    void setOptOutProvider(std::function<bool()> optedOut);
    // The user's stored opt-out (false without a provider); the legacy reporter asks it too.
    bool userOptedOut() const;
    // Enabling never overrides the user's opt-out.
    void setEnabled(bool enabled);
    bool isEnabled() const;
    // The cool-down of each report kind.
    std::chrono::seconds complainInterval() const;
    // No request of the transport is in flight.
    bool hasSentAllReports() const;

    // The events host of the provider; empty before initialisation.
    std::string host() const;

    // A header value asked for whenever a report is scheduled; TracedError for a key already taken.
    void registerProviderForKey(const std::string& key, ValueProvider provider);
    // TracedError for a key without a provider.
    void unregisterProviderForKey(const std::string& key);
    // The value the key's provider gives now, empty without a provider.
    fundamentals::Optional<std::string> headerValue(const std::string& key) const;
    // The values of the providers that give one, by key.
    std::map<std::string, std::string> headerValues() const;

    // Replaces the transport (the older reporter's cool-downs start afresh); empty removes it.
    void setTransport(std::shared_ptr<ProblemReportTransport> transport);
    // Abandons the transport's requests in flight and removes the transport, so that nothing of it
    // outlives the Qt application: later reports are dropped. On the transport's thread (the main
    // thread), as the process ends.
    void abandonRequests();
    // As setTransport, for the tests of the components that raise reports: while the transport is
    // set every typed report reaches it (no cool-down), and while the sender was never initialised
    // reports carry a client environment of the tests' own.
    void setTransportForTesting(std::shared_ptr<ProblemReportTransport> transport);

    // The checks and the hand-over; true when the transport took the report. Never throws.
    bool scheduleSend(const ProblemReport& report);
    // The older form-based reports go the same way until they have a transport of their own.
    bool sendLegacy(const LegacyProblemReport& report);

    // Builds the report of type T from the arguments and schedules it. An exception of the
    // report's constructor reaches the caller.
    template <typename T, typename... Args>
    bool send(Args&&... args)
    {
        const T report(std::forward<Args>(args)...);
        return scheduleSend(static_cast<const ProblemReport&>(report));
    }

private:
    struct CoolDown {
        bool fresh = true;
        std::chrono::steady_clock::time_point start;
    };

    ProblemReportSender() = default;
    std::map<std::string, std::string> headerValues(const std::unique_lock<std::mutex>& proof) const;

    mutable std::mutex m_mutex;
    std::shared_ptr<ProblemReportTransport> m_transport;
    bool m_initialised = false;
    bool m_enabled = true;
    bool m_testEnvironment = false;
    bool m_coolDownsOff = false;
    const fundamentals::SimpleClock<std::chrono::steady_clock>* m_clock = nullptr;
    HostProvider m_hostProvider;
    std::function<bool()> m_optedOut;
    std::map<std::string, ValueProvider> m_valueProviders;
    // One per report kind ever scheduled; never pruned (the kinds are the report classes').
    std::map<std::pair<std::string, std::string>, CoolDown> m_coolDowns;
};

}  // namespace tolvan::problem_reports
