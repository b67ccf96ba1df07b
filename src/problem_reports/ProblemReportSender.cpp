#include "problem_reports/ProblemReportSender.h"

#include "error_handling/TracedError.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportTransport.h"
#include "service_library/Logger.h"

namespace tolvan::problem_reports {

ProblemReportSender& ProblemReportSender::instance()
{
    // Never destroyed: reports may still be sent while static objects go away at exit.
    static auto* sender = new ProblemReportSender();
    return *sender;
}

void ProblemReportSender::setTransport(std::shared_ptr<ProblemReportTransport> transport)
{
    const std::lock_guard lock(m_mutex);
    m_transport = std::move(transport);
}

void ProblemReportSender::initialise(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock, bool enabled,
                                     HostProvider hostProvider, std::string updateChannel, std::string applicationName,
                                     std::string clientVersion, std::string clientId)
{
    const std::lock_guard lock(m_mutex);
    m_clock = &clock;
    m_enabled = enabled;
    m_hostProvider = std::move(hostProvider);
    m_environment = ProblemReportClientEnvironment{std::move(updateChannel), std::move(applicationName),
                                                   std::move(clientVersion), std::move(clientId)};
    m_initialised = true;
}

bool ProblemReportSender::isInitialised() const
{
    const std::lock_guard lock(m_mutex);
    return m_initialised;
}

bool ProblemReportSender::isEnabled() const
{
    const std::lock_guard lock(m_mutex);
    return m_enabled;
}

void ProblemReportSender::setEnabled(bool enabled)
{
    const std::lock_guard lock(m_mutex);
    m_enabled = enabled;
}

ProblemReportClientEnvironment ProblemReportSender::environment() const
{
    const std::lock_guard lock(m_mutex);
    return m_environment;
}

std::string ProblemReportSender::host() const
{
    HostProvider provider;
    {
        const std::lock_guard lock(m_mutex);
        provider = m_hostProvider;
    }
    return provider ? provider() : std::string();
}

void ProblemReportSender::registerProviderForKey(const std::string& key, ValueProvider provider)
{
    const std::lock_guard lock(m_mutex);
    if (!m_valueProviders.emplace(key, std::move(provider)).second) {
        throw error_handling::TracedError("The key '" + key + "' already has a registered value provider.");
    }
}

void ProblemReportSender::unregisterProviderForKey(const std::string& key)
{
    const std::lock_guard lock(m_mutex);
    if (m_valueProviders.erase(key) == 0) {
        throw error_handling::TracedError("The key '" + key + "' is not registered to a value provider.");
    }
}

std::map<std::string, std::string> ProblemReportSender::headerValues() const
{
    std::map<std::string, ValueProvider> providers;
    {
        const std::lock_guard lock(m_mutex);
        providers = m_valueProviders;
    }
    std::map<std::string, std::string> values;
    for (const auto& [key, provider] : providers) {
        if (auto value = provider()) {
            values.emplace(key, std::move(*value));
        }
    }
    return values;
}

bool ProblemReportSender::send(const ProblemReport& report)
{
    std::shared_ptr<ProblemReportTransport> transport;
    {
        const std::lock_guard lock(m_mutex);
        if (m_initialised && !m_enabled) {
            service_library::Logger::Info("Dropping the problem report '{}': problem reports are disabled.",
                                          report.type());
            return false;
        }
        transport = m_transport;
    }
    if (!transport) {
        service_library::Logger::Info("Dropping the problem report '{}': no transport is set.", report.type());
        return false;
    }
    transport->send(report);
    return true;
}

}  // namespace tolvan::problem_reports
