#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace tolvan::problem_reports {

class ProblemReport;
class ProblemReportTransport;

// The process-wide sender of problem reports. Until a transport is installed (at start-up, by
// the telemetry layer) every report is dropped with an Info line. Thread-safe.
class ProblemReportSender {
public:
    static ProblemReportSender& instance();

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

    std::mutex m_mutex;
    std::shared_ptr<ProblemReportTransport> m_transport;
};

}  // namespace tolvan::problem_reports
