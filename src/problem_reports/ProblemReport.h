#pragma once

#include "fundamentals/Optional.h"

#include <fmt/format.h>

#include <iosfwd>
#include <set>
#include <string>

namespace Poco::JSON {
class Object;
}

namespace tolvan::problem_reports {

// The kind of a problem report: its type and subtype. Cool-downs and requests in flight are
// counted per kind. A plain value.
struct ReportId {
    std::string type;
    std::string subtype;

    friend bool operator<(const ReportId& left, const ReportId& right)
    {
        return left.type != right.type ? left.type < right.type : left.subtype < right.subtype;
    }
    friend bool operator==(const ReportId&, const ReportId&) = default;
};

// One typed problem report, turned into the JSON body of a client event. Report type classes
// derive from it and fill the "data" of the body; the concrete report classes of the components
// derive from those. Built on the thread that noticed the failure, never changed afterwards.
// Constructing one before the sender has recorded the client environment throws
// BadOptionalAccess.
class ProblemReport {
public:
    virtual bool shouldSend() const;
    virtual ~ProblemReport();
    // Adds the type's own fields to the "data" object of the body.
    virtual void fillReportData(Poco::JSON::Object& data) const = 0;

    std::set<std::string> logFiles() const { return m_logFiles; }
    const std::string& type() const { return m_type; }
    const std::string& applicationType() const { return m_applicationType; }
    const std::string& componentVersion() const { return m_componentVersion; }
    const std::string& reportedVersion() const { return m_reportedVersion; }
    const std::string& operatingSystem() const { return m_operatingSystem; }
    const std::string& detectedOsVersion() const { return m_detectedOsVersion; }
    const std::string& channel() const { return m_channel; }
    const fundamentals::Optional<std::string>& hostname() const { return m_hostname; }
    const fundamentals::Optional<std::string>& ethernetAddress() const { return m_ethernetAddress; }
    const std::string& environment() const { return m_environment; }
    const std::string& subtype() const { return m_subtype; }
    const std::string& createdAt() const { return m_createdAt; }
    const std::string& uniqueId() const { return m_uniqueId; }

    ReportId id() const { return ReportId{m_type, m_subtype}; }

    // The body: "data", "date", "meta", "type" and "uuid".
    Poco::JSON::Object generateData() const;

protected:
    // Throws TracedError for a type or subtype empty after trimming, or for the two equal
    // ignoring case.
    ProblemReport(std::string type, std::string subtype);
    ProblemReport(const ProblemReport&) = default;
    ProblemReport(ProblemReport&&) = default;

    // For the concrete reports whose failure is explained by further log files.
    void addLogFile(std::string name) { m_logFiles.insert(std::move(name)); }

private:
    std::set<std::string> m_logFiles;
    std::string m_type;
    std::string m_applicationType;
    std::string m_componentVersion;
    std::string m_reportedVersion;
    std::string m_operatingSystem;
    std::string m_detectedOsVersion;
    std::string m_channel;
    fundamentals::Optional<std::string> m_hostname;
    fundamentals::Optional<std::string> m_ethernetAddress;
    std::string m_environment;
    std::string m_subtype;
    std::string m_createdAt;
    std::string m_uniqueId;
};

// The report's text form, as the debug log writes it.
std::string toString(const ProblemReport& report);
std::ostream& operator<<(std::ostream& stream, const ProblemReport& report);

// Lets ReportId travel through queued Qt signals; called once at start-up.
void registerQtMetaTypes();

}  // namespace tolvan::problem_reports

template <>
struct fmt::formatter<tolvan::problem_reports::ReportId> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const tolvan::problem_reports::ReportId& id, Context& context) const
    {
        return fmt::format_to(context.out(), "{} (type {})", id.subtype, id.type);
    }
};

template <>
struct fmt::formatter<tolvan::problem_reports::ProblemReport> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const tolvan::problem_reports::ProblemReport& report, Context& context) const
    {
        const std::string text = tolvan::problem_reports::toString(report);
        return fmt::formatter<std::string_view>::format(text, context);
    }
};
