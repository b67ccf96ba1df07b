#include "problem_reports/ProblemReportSender.h"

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

bool ProblemReportSender::send(const ProblemReport& report)
{
    std::shared_ptr<ProblemReportTransport> transport;
    {
        const std::lock_guard lock(m_mutex);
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
