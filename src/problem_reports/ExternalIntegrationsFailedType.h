#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/Version.h"
#include "problem_reports/ProblemReport.h"

#include <iosfwd>
#include <string>

namespace tolvan::problem_reports {

// The reports of type "external_integrations_failed": what another platform or a plug-in could
// not do.
class ExternalIntegrationsFailedType : public ProblemReport {
public:
    static const std::string typeText;

    ExternalIntegrationsFailedType(std::string subtype,
                                   fundamentals::Optional<fundamentals::SupportedPlatform> platform,
                                   fundamentals::Optional<std::string> errorMessage,
                                   fundamentals::Optional<std::string> plugInId,
                                   fundamentals::Optional<fundamentals::Version> plugInVersion,
                                   fundamentals::Optional<std::string> pluginErrorType,
                                   fundamentals::Optional<std::string> pluginErrorMessage,
                                   fundamentals::Optional<fundamentals::GameReleaseKey> key);
    ~ExternalIntegrationsFailedType() override;

    void fillReportData(Poco::JSON::Object& data) const override;

    const fundamentals::Optional<fundamentals::SupportedPlatform>& platform() const { return m_platform; }
    const fundamentals::Optional<std::string>& errorMessage() const { return m_errorMessage; }
    const fundamentals::Optional<std::string>& plugInId() const { return m_plugInId; }
    const fundamentals::Optional<fundamentals::Version>& plugInVersion() const { return m_plugInVersion; }
    const fundamentals::Optional<std::string>& pluginErrorType() const { return m_pluginErrorType; }
    const fundamentals::Optional<std::string>& pluginErrorMessage() const { return m_pluginErrorMessage; }
    const fundamentals::Optional<fundamentals::GameReleaseKey>& key() const { return m_key; }

private:
    fundamentals::Optional<fundamentals::SupportedPlatform> m_platform;
    fundamentals::Optional<std::string> m_errorMessage;
    fundamentals::Optional<std::string> m_plugInId;
    fundamentals::Optional<fundamentals::Version> m_plugInVersion;
    fundamentals::Optional<std::string> m_pluginErrorType;
    fundamentals::Optional<std::string> m_pluginErrorMessage;
    fundamentals::Optional<fundamentals::GameReleaseKey> m_key;
};

std::ostream& operator<<(std::ostream& stream, const ExternalIntegrationsFailedType& report);

}  // namespace tolvan::problem_reports
