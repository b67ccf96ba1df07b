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

// The process-wide sender of problem reports. Until a transport is installed (at start-up, by
// the telemetry layer) every report is dropped with an Info line; once initialised as disabled it
// drops every report too. Thread-safe.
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
    // Forgets the initialisation and the client environment: reports cannot be built again until
    // the next initialise.
    void uninitialise();
    bool isInitialised() const;
    bool isEnabled() const;
    // Switches the sending on or off without touching the rest of the initialisation.
    void setEnabled(bool enabled);
    // The events host of the provider; empty before initialisation.
    std::string host() const;

    // A header value asked for whenever a report is sent; TracedError for a key already taken.
    void registerProviderForKey(const std::string& key, ValueProvider provider);
    // TracedError for a key without a provider.
    void unregisterProviderForKey(const std::string& key);
    // The values of the providers that give one, by key.
    std::map<std::string, std::string> headerValues() const;

    // Replaces the transport; an empty pointer removes it.
    void setTransport(std::shared_ptr<ProblemReportTransport> transport);
    // As setTransport; while a transport is set and the sender was never initialised, reports
    // carry a client environment of the tests' own.
    void setTransportForTesting(std::shared_ptr<ProblemReportTransport> transport);
    // True when a transport took the report's body.
    bool scheduleSend(const ProblemReport& report);
    // The older form-based reports go the same way until they have a transport of their own.
    bool sendLegacy(const LegacyProblemReport& report);

    // Builds the report of type T from the arguments and sends it. An exception of the report's
    // constructor reaches the caller.
    template <typename T, typename... Args>
    bool send(Args&&... args)
    {
        const T report(std::forward<Args>(args)...);
        return scheduleSend(static_cast<const ProblemReport&>(report));
    }

private:
    ProblemReportSender() = default;

    mutable std::mutex m_mutex;
    std::shared_ptr<ProblemReportTransport> m_transport;
    bool m_initialised = false;
    bool m_enabled = true;
    const fundamentals::SimpleClock<std::chrono::steady_clock>* m_clock = nullptr;
    HostProvider m_hostProvider;
    bool m_testEnvironment = false;
    std::map<std::string, ValueProvider> m_valueProviders;
};

}  // namespace tolvan::problem_reports
