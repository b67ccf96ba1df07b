#pragma once

#include "fundamentals/Optional.h"
#include "problem_reports/ProblemReport.h"

#include <iosfwd>
#include <string>

namespace tolvan::problem_reports {

// The reports of type "client_self_update_failed": a failed update of the client or of its data.
class ClientSelfUpdateFailedType : public ProblemReport {
public:
    using Text = fundamentals::Optional<std::string>;

    static const std::string typeText;

    ClientSelfUpdateFailedType(std::string subtype, Text problematicPath, Text destinationPath, Text context,
                               Text componentName, Text exceptionMessage, Text responseCode, Text errorMessage,
                               Text migratedFrom, Text failureReason, Text processArguments);
    ~ClientSelfUpdateFailedType() override;

    void fillReportData(Poco::JSON::Object& data) const override;
    std::string toString() const;

    const Text& problematicPath() const { return m_problematicPath; }
    const Text& destinationPath() const { return m_destinationPath; }
    const Text& context() const { return m_context; }
    const Text& componentName() const { return m_componentName; }
    const Text& exceptionMessage() const { return m_exceptionMessage; }
    const Text& responseCode() const { return m_responseCode; }
    const Text& errorMessage() const { return m_errorMessage; }
    const Text& migratedFrom() const { return m_migratedFrom; }
    const Text& failureReason() const { return m_failureReason; }
    const Text& processArguments() const { return m_processArguments; }

private:
    Text m_problematicPath;
    Text m_destinationPath;
    Text m_context;
    Text m_componentName;
    Text m_exceptionMessage;
    Text m_responseCode;
    Text m_errorMessage;
    Text m_migratedFrom;
    Text m_failureReason;
    Text m_processArguments;
};

std::ostream& operator<<(std::ostream& stream, const ClientSelfUpdateFailedType& report);

}  // namespace tolvan::problem_reports
