#pragma once

#include <map>
#include <string>
#include <vector>

namespace tolvan::problem_reports {

// One report of the older form-based family: its type (such as "Database-Session-Access-Error"),
// its text properties, its members of other kinds as ready JSON texts (flags, numbers, null,
// arrays), and for the log snippet a details text and the log files whose tails explain it (names
// in the logs folder or absolute paths). A plain value.
class LegacyProblemReport {
public:
    LegacyProblemReport(std::string type, std::map<std::string, std::string> properties, std::string details = {},
                        std::vector<std::string> logFiles = {});
    LegacyProblemReport(std::string type, std::map<std::string, std::string> properties,
                        std::map<std::string, std::string> jsonMembers, std::string details,
                        std::vector<std::string> logFiles);

    const std::string& type() const { return m_type; }
    const std::map<std::string, std::string>& properties() const { return m_properties; }
    // Members written as the JSON text they hold; the report's builder made each one valid JSON.
    const std::map<std::string, std::string>& jsonMembers() const { return m_jsonMembers; }
    const std::string& details() const { return m_details; }
    const std::vector<std::string>& logFiles() const { return m_logFiles; }

    friend bool operator==(const LegacyProblemReport&, const LegacyProblemReport&) = default;

private:
    std::string m_type;
    std::map<std::string, std::string> m_properties;
    std::map<std::string, std::string> m_jsonMembers;
    std::string m_details;
    std::vector<std::string> m_logFiles;
};

}  // namespace tolvan::problem_reports
