#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "problem_reports/GameIssue.h"
#include "problem_reports/ProblemReport.h"

#include <iosfwd>
#include <string>

namespace tolvan::problem_reports {

// The reports of type "client_application_failed": a failure inside the running client.
class ClientApplicationFailedType : public ProblemReport {
public:
    struct Values {
        fundamentals::Optional<fundamentals::GameReleaseKey> releaseKey;
        fundamentals::Optional<std::string> problematicPath;
        fundamentals::Optional<std::string> errorMessage;
        fundamentals::Optional<std::string> threadName;
        fundamentals::Optional<std::string> workingDir;
        fundamentals::Optional<std::string> exceptionMessage;
        fundamentals::Optional<PusherNotificationIssue> pusherNotification;
        fundamentals::Optional<std::string> context;
        fundamentals::Optional<std::string> iFrameName;
        fundamentals::Optional<std::string> processArguments;
        fundamentals::Optional<std::string> processReturnCode;
        fundamentals::Optional<DatabaseSessionIssue> databaseSession;
        fundamentals::Optional<std::string> taskId;
        fundamentals::Optional<std::string> trayState;
    };

    static const std::string typeText;

    ClientApplicationFailedType(std::string subtype, Values values);
    ~ClientApplicationFailedType() override;

    void fillReportData(Poco::JSON::Object& data) const override;

    const fundamentals::Optional<fundamentals::GameReleaseKey>& releaseKey() const { return m_values.releaseKey; }
    const fundamentals::Optional<std::string>& problematicPath() const { return m_values.problematicPath; }
    const fundamentals::Optional<std::string>& errorMessage() const { return m_values.errorMessage; }
    const fundamentals::Optional<std::string>& threadName() const { return m_values.threadName; }
    const fundamentals::Optional<std::string>& workingDir() const { return m_values.workingDir; }
    const fundamentals::Optional<std::string>& exceptionMessage() const { return m_values.exceptionMessage; }
    const fundamentals::Optional<PusherNotificationIssue>& pusherNotification() const
    {
        return m_values.pusherNotification;
    }
    const fundamentals::Optional<std::string>& context() const { return m_values.context; }
    const fundamentals::Optional<std::string>& iFrameName() const { return m_values.iFrameName; }
    const fundamentals::Optional<std::string>& processArguments() const { return m_values.processArguments; }
    const fundamentals::Optional<std::string>& processReturnCode() const { return m_values.processReturnCode; }
    const fundamentals::Optional<DatabaseSessionIssue>& databaseSession() const { return m_values.databaseSession; }
    const fundamentals::Optional<std::string>& taskId() const { return m_values.taskId; }
    const fundamentals::Optional<std::string>& trayState() const { return m_values.trayState; }

private:
    Values m_values;
};

std::string toString(const ClientApplicationFailedType& report);
std::ostream& operator<<(std::ostream& stream, const ClientApplicationFailedType& report);

}  // namespace tolvan::problem_reports

template <>
struct fmt::formatter<tolvan::problem_reports::ClientApplicationFailedType>
    : tolvan::problem_reports::internals::IssueFormatter<tolvan::problem_reports::ClientApplicationFailedType> {
};
