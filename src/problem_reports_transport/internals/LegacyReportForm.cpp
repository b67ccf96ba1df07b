/*
 * Builds the two values of an older report's form and the form body itself. legacyReportMessage
 * turns the report's properties and JSON members into one JSON text and adds the members on client
 * and machine, osIdentification among them. legacyReportDetails picks the text that
 * legacyLogSnippet puts first, ahead of the recent log lines and the file tails, and
 * legacyReportForm encodes message and snippet into one body. The functions keep no state: what
 * they read besides their arguments comes from the environment, the logger and the disk.
 */
#include "problem_reports_transport/internals/LegacyReportForm.h"

#include "client_base/ClientIdentity.h"
#include "file_system/FileContents.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "fundamentals/OperatingSystem.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/Version.h"
#include "preferences/EnvironmentPreferences.h"
#include "problem_reports/LegacyProblemReport.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/EnvironmentSettings.h"
#include "service_library/Logger.h"

#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <QByteArray>
#include <QUrl>
#include <fmt/format.h>

#include <memory>

namespace tolvan::problem_reports_transport::internals {

using service_library::Logger;

namespace {
constexpr long long legacyLogTailBytes = 5120;
// Several report operations carry their details as this property: they head the snippet.
constexpr const char* legacyDetailsProperty = "details";
}  // namespace

std::string legacyReportDetails(const problem_reports::LegacyProblemReport& report)
{
    // The report's own details win over the property; with neither, the result is empty and the
    // snippet starts with its two newlines.
    if (!report.details().empty()) {
        return report.details();
    }
    const auto found = report.properties().find(legacyDetailsProperty);
    return found == report.properties().end() ? std::string() : found->second;
}

std::string osIdentification()
{
    // Declared outside the try so that a version already read survives a failing display name: the
    // text is then the system type, ": ", nothing, a space and the version.
    std::string version;
    std::string name;
    try {
        version = Poco::Environment::osVersion();
        name = Poco::Environment::osDisplayName();
    } catch (const Poco::Exception& error) {
        Logger::ExceptionWarning(error, "Operating system identification failed.");
    }
    return fundamentals::constants::operatingSystemType + ": " + name + " " + version;
}

std::string legacyReportMessage(const problem_reports::LegacyProblemReport& report)
{
    fundamentals::JsonMessageBuilder builder;
    auto& arguments = builder.makeProblemReport(report.type());
    for (const auto& [name, value] : report.properties()) {
        if (name != legacyDetailsProperty) {
            arguments.addStringProperty(name, value);
        }
    }
    // These values are JSON text already and go in as literals; as string properties, null, -2 or
    // true would arrive in quotes.
    for (const auto& [name, text] : report.jsonMembers()) {
        arguments.addProperty(name, std::make_shared<fundamentals::JsonMessageBuilder::JsonObjectLiteral>(text));
    }
    arguments.addStringProperty("applicationType", std::string(client_base::tolvanName()))
        .addStringProperty("clientVersion", fmt::format("{}", client_base::tolvanVersion()))
        .addStringProperty("osIdentification", osIdentification())
        .addStringProperty("os", fundamentals::constants::operatingSystemType)
        .addStringProperty("detectedOsVersion", fmt::format("{}", fundamentals::platform::operatingSystem()))
        .addStringProperty("updateChannel", preferences::environment_preferences::currentUpdateChannel());
    if (!service_library::EnvironmentSettings::IsProduction()) {
        arguments.addStringProperty("nodeName", Poco::Environment::nodeName())
            .addStringProperty("nodeId", Poco::Environment::nodeId())
            .addStringProperty("environment", service_library::EnvironmentSettings::GetEnvironmentName());
    }
    return builder.toString();
}

std::string legacyLogSnippet(const std::string& details, const std::vector<std::string>& logFiles)
{
    std::string snippet = details + "\n\n" + Logger::GetRecentLogs();
    const std::string logsFolder = ApplicationEnvironment::GetLogsPath();
    for (const auto& entry : logFiles) {
        const std::string path = fundamentals::path_algorithms::isAbsolute(entry)
                                     ? entry
                                     : fundamentals::path_algorithms::appendPath(logsFolder, entry);
        // The placeholder stays on both failure paths, the empty result and the exception, so one
        // unreadable file costs neither the report nor the tails of the other files.
        std::string tail = "<failed to retrieve>";
        try {
            if (auto contents = file_system::reverseFilePartialContents(file_system::Path(path), legacyLogTailBytes,
                                                                        legacyLogTailBytes)) {
                tail = std::move(*contents);
            } else {
                Logger::Warning("Failed reading from log file '{}'.", entry);
            }
        } catch (const std::exception& error) {
            Logger::Warning("Failed reading log file '{}' contents: {}", entry, error.what());
        }
        // The heading names the file as the report gave it: a relative "x.log" stays "x.log",
        // without the logs folder it was looked up in.
        snippet += fmt::format("\n\n'{}' contents:\n{}", entry, tail);
    }
    return snippet;
}

QByteArray legacyReportForm(const std::string& message, const std::string& logSnippet)
{
    // Base64 can yield "+", "/" and "=", which have a meaning of their own in a form, so the
    // encoded snippet still needs the percent-encoding: "++++" is posted as "%2B%2B%2B%2B".
    const std::string encodedSnippet = fundamentals::string_algorithms::toBase64(logSnippet);
    return "problem_message=" + QUrl::toPercentEncoding(QByteArray::fromStdString(message)) +
           "&log_snippet=" + QUrl::toPercentEncoding(QByteArray::fromStdString(encodedSnippet));
}

}  // namespace tolvan::problem_reports_transport::internals
