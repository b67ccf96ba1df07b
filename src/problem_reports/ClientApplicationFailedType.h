#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "problem_reports/ProblemReport.h"

#include <string>

namespace tolvan::problem_reports {

// The problem report of type "client_application_failed": the concrete report's name as "subtype"
// and each value that is present under its key.
class ClientApplicationFailedType : public ProblemReport {
public:
    struct Values {
        fundamentals::Optional<fundamentals::GameReleaseKey> releaseKey;
        fundamentals::Optional<std::string> problematicPath;
        fundamentals::Optional<std::string> errorMessage;
        fundamentals::Optional<std::string> threadName;
        fundamentals::Optional<std::string> workingDir;
        fundamentals::Optional<std::string> exceptionMessage;
        fundamentals::Optional<std::string> context;
        fundamentals::Optional<std::string> iFrameName;
        fundamentals::Optional<std::string> processArguments;
        fundamentals::Optional<std::string> processReturnCode;
        fundamentals::Optional<std::string> taskId;
        fundamentals::Optional<std::string> trayState;
    };

    static const std::string type;

    ClientApplicationFailedType(const std::string& reportName, Values values);

    const Values& values() const { return m_values; }

private:
    Values m_values;
};

}  // namespace tolvan::problem_reports
