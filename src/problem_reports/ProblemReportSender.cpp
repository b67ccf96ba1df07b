#include "problem_reports/ProblemReportSender.h"

#include "error_handling/TracedError.h"
#include "problem_reports/LegacyProblemReport.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportTransport.h"
#include "problem_reports/internals/ClientEnvironment.h"
#include "service_library/Logger.h"

#include <Poco/JSON/Object.h>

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

void ProblemReportSender::setTransportForTesting(std::shared_ptr<ProblemReportTransport> transport)
{
    const std::lock_guard lock(m_mutex);
    const bool installed = transport != nullptr;
    m_transport = std::move(transport);
    if (installed && !m_initialised && !m_testEnvironment) {
        internals::ClientEnvironment::setEnvironment("Tolvan", fundamentals::Version(1, 0, 0, 0), "test-client",
                                                     "master");
        m_testEnvironment = true;
    } else if (!installed && m_testEnvironment) {
        internals::ClientEnvironment::reset();
        m_testEnvironment = false;
    }
}

void ProblemReportSender::initialise(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock, bool enabled,
                                     HostProvider hostProvider, std::string channel, std::string type,
                                     const fundamentals::Version& version, const std::string_view& id)
{
    const std::lock_guard lock(m_mutex);
    m_clock = &clock;
    m_enabled = enabled;
    m_hostProvider = std::move(hostProvider);
    internals::ClientEnvironment::setEnvironment(std::move(type), version, id, std::move(channel));
    m_testEnvironment = false;
    m_initialised = true;
}

void ProblemReportSender::uninitialise()
{
    service_library::Logger::Info("Uninitialising the problem report sender.");
    const std::lock_guard lock(m_mutex);
    m_initialised = false;
    m_enabled = true;
    m_clock = nullptr;
    m_hostProvider = nullptr;
    m_valueProviders.clear();
    m_testEnvironment = false;
    internals::ClientEnvironment::reset();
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

bool ProblemReportSender::scheduleSend(const ProblemReport& report)
{
    const ReportId id = report.id();
    std::shared_ptr<ProblemReportTransport> transport;
    {
        const std::lock_guard lock(m_mutex);
        if (m_initialised && !m_enabled) {
            service_library::Logger::Info("Not sending the problem report as the user has disabled sending reports.");
            return false;
        }
        transport = m_transport;
    }
    if (!transport) {
        service_library::Logger::Info("Dropping the problem report {}: no transport is set.", id);
        return false;
    }
    if (!report.shouldSend()) {
        service_library::Logger::Info("Not sending the problem report as the report determined it should not be sent.");
        return false;
    }
    try {
        transport->send(id, report.generateData(), headerValues());
    } catch (const std::exception& error) {
        service_library::Logger::Error("Failed to schedule problem report. {}", error.what());
        return false;
    }
    return true;
}

bool ProblemReportSender::sendLegacy(const LegacyProblemReport& report)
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
    transport->sendLegacy(report);
    return true;
}

}  // namespace tolvan::problem_reports
