#include "problem_reports/ProblemReportSender.h"

#include "error_handling/TracedError.h"
#include "fundamentals/StdChronoClock.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/LegacyProblemReport.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportTransport.h"
#include "problem_reports/internals/ClientEnvironment.h"
#include "service_library/Logger.h"

#include <Poco/JSON/Object.h>

namespace tolvan::problem_reports {

using service_library::Logger;

namespace {
constexpr std::chrono::seconds problemReportComplainInterval(600);
}  // namespace

ProblemReportSender& ProblemReportSender::instance()
{
    // Never destroyed: reports may still be sent while static objects go away at exit.
    static auto* sender = new ProblemReportSender();
    return *sender;
}

void ProblemReportSender::setTransport(std::shared_ptr<ProblemReportTransport> transport)
{
    {
        const std::lock_guard lock(m_mutex);
        m_transport = std::move(transport);
    }
    // The older reporter cools its reports down itself: those it raised before had nowhere to go,
    // so they do not hold back the first that reaches the new transport.
    problem_reporter::legacy::ProblemReporter::Instance().clearCoolDowns();
}

void ProblemReportSender::abandonRequests()
{
    std::shared_ptr<ProblemReportTransport> transport;
    {
        const std::lock_guard lock(m_mutex);
        transport.swap(m_transport);
    }
    // Outside the lock: the transport takes locks of its own.
    if (transport) {
        transport->abandonRequests();
    }
}

void ProblemReportSender::setTransportForTesting(std::shared_ptr<ProblemReportTransport> transport)
{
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
        m_coolDownsOff = installed;
    }
    // As with setTransport: the older reporter's cool-downs start afresh.
    problem_reporter::legacy::ProblemReporter::Instance().clearCoolDowns();
}

void ProblemReportSender::initialise(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock, bool enabled,
                                     HostProvider hostProvider, std::string channel, std::string type,
                                     const fundamentals::Version& version, const std::string_view& id)
{
    const std::lock_guard lock(m_mutex);
    m_clock = &clock;
    m_enabled = enabled;
    m_hostProvider = std::move(hostProvider);
    m_coolDowns.clear();
    internals::ClientEnvironment::setEnvironment(std::move(type), version, id, std::move(channel));
    m_testEnvironment = false;
    m_coolDownsOff = false;
    m_initialised = true;
}

void ProblemReportSender::uninitialise()
{
    Logger::Info("Uninitialising the problem report sender.");
    const std::lock_guard lock(m_mutex);
    m_initialised = false;
    m_enabled = true;
    m_clock = nullptr;
    m_hostProvider = nullptr;
    m_optedOut = nullptr;
    m_valueProviders.clear();
    m_coolDowns.clear();
    m_testEnvironment = false;
    m_coolDownsOff = false;
    internals::ClientEnvironment::reset();
}

bool ProblemReportSender::isInitialised() const
{
    const std::lock_guard lock(m_mutex);
    return m_initialised;
}

void ProblemReportSender::setOptOutProvider(std::function<bool()> optedOut)
{
    const std::lock_guard lock(m_mutex);
    m_optedOut = std::move(optedOut);
}

bool ProblemReportSender::userOptedOut() const
{
    std::function<bool()> optedOut;
    {
        const std::lock_guard lock(m_mutex);
        optedOut = m_optedOut;
    }
    // Asked outside the lock: the preferences take their own.
    return optedOut && optedOut();
}

void ProblemReportSender::setEnabled(bool enabled)
{
    const bool allowed = enabled && !userOptedOut();
    const std::lock_guard lock(m_mutex);
    m_enabled = allowed;
}

bool ProblemReportSender::isEnabled() const
{
    const std::lock_guard lock(m_mutex);
    return m_enabled;
}

std::chrono::seconds ProblemReportSender::complainInterval() const
{
    return problemReportComplainInterval;
}

bool ProblemReportSender::hasSentAllReports() const
{
    std::shared_ptr<ProblemReportTransport> transport;
    {
        const std::lock_guard lock(m_mutex);
        transport = m_transport;
    }
    return !transport || transport->hasSentAllReports();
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

fundamentals::Optional<std::string> ProblemReportSender::headerValue(const std::string& key) const
{
    ValueProvider provider;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_valueProviders.find(key);
        if (found == m_valueProviders.end()) {
            return fundamentals::nullOpt;
        }
        provider = found->second;
    }
    return provider();
}

std::map<std::string, std::string> ProblemReportSender::headerValues() const
{
    std::unique_lock lock(m_mutex);
    return headerValues(lock);
}

std::map<std::string, std::string> ProblemReportSender::headerValues(const std::unique_lock<std::mutex>&) const
{
    std::map<std::string, std::string> values;
    for (const auto& [key, provider] : m_valueProviders) {
        if (auto value = provider()) {
            values.emplace(key, std::move(*value));
        }
    }
    return values;
}

bool ProblemReportSender::scheduleSend(const ProblemReport& report)
{
    try {
        const ReportId id = report.id();
        Logger::Info("Scheduling problem report {}.", id);
        if (Logger::IsDebugEnabled()) {
            Logger::Debug("Problem report data: {}", report);
        }
        std::unique_lock lock(m_mutex);
        if (m_initialised && !m_enabled) {
            Logger::Info("Not sending the problem report as the user has disabled sending reports.");
            return false;
        }
        if (!m_transport) {
            Logger::Info("Dropping the problem report {}: no transport is set.", id);
            return false;
        }
        const auto now = (m_clock != nullptr ? *m_clock : fundamentals::stdChronoClock).now();
        auto& coolDown = m_coolDowns[{id.type, id.subtype}];
        if (!coolDown.fresh && !m_coolDownsOff) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - coolDown.start);
            if (elapsed < problemReportComplainInterval) {
                Logger::Info("Discarding the problem report, '{}', because {}s has elapsed since sending the last "
                             "report.",
                             id, elapsed.count());
                return false;
            }
        }
        if (!report.shouldSend()) {
            Logger::Info("Not sending the problem report as the report determined it should not be sent.");
            return false;
        }
        // The ten minutes run from here, even when the request fails later.
        coolDown.fresh = false;
        coolDown.start = now;
        const auto headers = headerValues(lock);
        m_transport->send(id, report.generateData(), headers);
        return true;
    } catch (const std::exception& error) {
        Logger::Error("Failed to schedule problem report. {}", error_handling::shortErrorMessage(error));
        return false;
    }
}

bool ProblemReportSender::sendLegacy(const LegacyProblemReport& report)
{
    std::shared_ptr<ProblemReportTransport> transport;
    {
        const std::lock_guard lock(m_mutex);
        if (m_initialised && !m_enabled) {
            Logger::Info("Dropping the problem report '{}': problem reports are disabled.", report.type());
            return false;
        }
        transport = m_transport;
    }
    if (!transport) {
        Logger::Info("Dropping the problem report '{}': no transport is set.", report.type());
        return false;
    }
    transport->sendLegacy(report);
    return true;
}

}  // namespace tolvan::problem_reports
