#pragma once

#include "fundamentals/Optional.h"
#include "problem_reports/ProblemReport.h"

#include <string>

namespace tolvan::problem_reports {

// The problem report of type "client_self_update_failed": the concrete report's name as "subtype"
// and each value that is present under its key.
class ClientSelfUpdateFailedType : public ProblemReport {
public:
    struct Values {
        fundamentals::Optional<std::string> problematicPath;
        fundamentals::Optional<std::string> destinationPath;
        fundamentals::Optional<std::string> context;
        fundamentals::Optional<std::string> componentName;
        fundamentals::Optional<std::string> exceptionMessage;
        fundamentals::Optional<std::string> responseCode;
        fundamentals::Optional<std::string> errorMessage;
        fundamentals::Optional<std::string> migratedFrom;
        fundamentals::Optional<std::string> failureReason;
        fundamentals::Optional<std::string> processArguments;
    };

    static const std::string type;

    ClientSelfUpdateFailedType(const std::string& reportName, Values values);

    const Values& values() const { return m_values; }

private:
    Values m_values;
};

}  // namespace tolvan::problem_reports
