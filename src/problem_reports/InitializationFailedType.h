#pragma once

#include "fundamentals/Optional.h"
#include "problem_reports/ProblemReport.h"

#include <iosfwd>
#include <string>

namespace tolvan::problem_reports {

// The reports of type "client_initialization_failed": a part of the client that could not start.
class InitializationFailedType : public ProblemReport {
public:
    static const std::string typeText;

    InitializationFailedType(std::string subtype, fundamentals::Optional<std::string> returnCode,
                             fundamentals::Optional<std::string> errorMessage,
                             fundamentals::Optional<std::string> processArguments);
    ~InitializationFailedType() override;

    void fillReportData(Poco::JSON::Object& data) const override;

    const fundamentals::Optional<std::string>& returnCode() const { return m_returnCode; }
    const fundamentals::Optional<std::string>& errorMessage() const { return m_errorMessage; }
    const fundamentals::Optional<std::string>& processArguments() const { return m_processArguments; }

private:
    fundamentals::Optional<std::string> m_returnCode;
    fundamentals::Optional<std::string> m_errorMessage;
    fundamentals::Optional<std::string> m_processArguments;
};

std::ostream& operator<<(std::ostream& stream, const InitializationFailedType& report);

}  // namespace tolvan::problem_reports
