#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace tolvan::problem_reports {

class ProblemReport;
class ProblemReportTransport;

// What every report tells of the client that sent it.
struct ProblemReportClientEnvironment {
    std::string updateChannel;
    std::string applicationName;
    std::string clientVersion;
    std::string clientId;
};

// The process-wide sender of problem reports. Until a transport is installed (at start-up, by
// the telemetry layer) every report is dropped with an Info line; once initialised as disabled it
// drops every report too. Thread-safe.
class ProblemReportSender {
public:
    using HostProvider = std::function<std::string()>;
    using ValueProvider = std::function<fundamentals::Optional<std::string>()>;

    static ProblemReportSender& instance();

    // Records (or replaces) the client environment, the events host and whether reports go out.
    void initialise(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock, bool enabled,
                    HostProvider hostProvider, std::string updateChannel, std::string applicationName,
                    std::string clientVersion, std::string clientId);
    bool isInitialised() const;
    bool isEnabled() const;
    // Switches the sending on or off without touching the rest of the initialisation.
    void setEnabled(bool enabled);
    ProblemReportClientEnvironment environment() const;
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
    // True when a transport took the report.
    bool send(const ProblemReport& report);

    // Builds the report of type T from the arguments and sends it.
    template <typename T, typename... Args>
    bool send(Args&&... args)
    {
        const T report(std::forward<Args>(args)...);
        return send(static_cast<const ProblemReport&>(report));
    }

private:
    ProblemReportSender() = default;

    mutable std::mutex m_mutex;
    std::shared_ptr<ProblemReportTransport> m_transport;
    bool m_initialised = false;
    bool m_enabled = true;
    const fundamentals::SimpleClock<std::chrono::steady_clock>* m_clock = nullptr;
    HostProvider m_hostProvider;
    ProblemReportClientEnvironment m_environment;
    std::map<std::string, ValueProvider> m_valueProviders;
};

}  // namespace tolvan::problem_reports
