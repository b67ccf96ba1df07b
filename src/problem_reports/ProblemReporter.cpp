#include "problem_reports/ProblemReporter.h"

#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportSender.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>

#include <filesystem>
#include <system_error>

namespace tolvan::problem_reports {
namespace {

constexpr std::uintmax_t reportSpaceThreshold = 1073741824;

// Poco's what() is only the exception's name; its display text also has the message.
std::string errorText(const std::exception& error)
{
    const auto* poco = dynamic_cast<const Poco::Exception*>(&error);
    return poco != nullptr ? poco->displayText() : std::string(error.what());
}

}  // namespace

ProblemReporter& ProblemReporter::Instance()
{
    // Never destroyed: reports may still be sent while static objects go away at exit.
    static auto* reporter = new ProblemReporter();
    return *reporter;
}

void ProblemReporter::setStoragePath(std::string path)
{
    const std::lock_guard lock(m_mutex);
    m_storagePath = std::move(path);
}

std::string ProblemReporter::storagePath() const
{
    const std::lock_guard lock(m_mutex);
    return m_storagePath;
}

void ProblemReporter::databaseSessionAccessError(const std::string& sessionName, const std::string& operation,
                                                 const std::string& error)
{
    ProblemReportSender::instance().send(ProblemReport(
        "Database-Session-Access-Error", {{"sessionName", sessionName}, {"operation", operation}, {"error", error}}));
}

void ProblemReporter::databaseSessionFinalisationFailed(const std::string& sessionName, const std::string& error)
{
    ProblemReportSender::instance().send(
        ProblemReport("Database-Session-Finalisation-Failed", {{"sessionName", sessionName}, {"error", error}}));
}

void ProblemReporter::criticalErrorDuringClientTask(const Poco::Exception& error, const std::string& taskId,
                                                    const std::string& productId)
{
    ProblemReportSender::instance().send(ProblemReport(
        "Critical-Error-During-Client-Task",
        {{"description", error.displayText() + " (" + error.message() + " (" + std::to_string(error.code()) + "))"},
         {"taskId", taskId},
         {"productId", productId}}));
}

void ProblemReporter::unhandledQueueThreadException(const std::string& threadName, const std::string& errorText)
{
    ProblemReportSender::instance().send(
        ProblemReport("Unhandled-Queue-Thread-Exception", {{"threadName", threadName}, {"error", errorText}}));
}

void ProblemReporter::pageTokenLoopDetected(const std::string& url)
{
    ProblemReportSender::instance().send(ProblemReport("Page-Token-Loop-Detected", {{"context", url}}));
}

void ProblemReporter::fetchingProductConfigurationFailed(const std::string& productId, const std::string& url,
                                                         int responseCode, const std::string& error)
{
    ProblemReportSender::instance().send(ProblemReport("Fetching-Product-Configuration-Failed",
                                                       {{"productId", productId},
                                                        {"responseCode", std::to_string(responseCode)},
                                                        {"details", "url: " + url + "\nerror: " + error + "\n"}}));
}

void ProblemReporter::parsingProductConfigurationFailed(const std::string& productId, const std::string& content)
{
    ProblemReportSender::instance().send(
        ProblemReport("Parsing-Product-Configuration-Failed", {{"productId", productId}, {"content", content}}));
}

std::uintmax_t availableSpace(const std::string& path)
{
    if (path.empty()) {
        return 0;
    }
    std::error_code error;
    const auto space = std::filesystem::space(path, error);
    return error ? 0 : space.available;
}

bool shouldSendDbProblemReport(const std::string& sessionName, const std::exception& error, bool unknownDatabase)
{
    std::error_code tempError;
    const auto tempFolder = std::filesystem::temp_directory_path(tempError);
    const std::uintmax_t databaseDriveSpace = availableSpace(ProblemReporter::Instance().storagePath());
    const std::uintmax_t tempDriveSpace = tempError ? 0 : availableSpace(tempFolder.string());
    service_library::Logger::Warning(
        "Checking if the SQLite problem report should be sent for the session '{}'. The db drive has {}B of available "
        "space left and the tmp drive has {}B left. Error: {}.",
        sessionName, databaseDriveSpace, tempDriveSpace, errorText(error));
    if (databaseDriveSpace > reportSpaceThreshold && tempDriveSpace > reportSpaceThreshold) {
        return true;
    }
    return unknownDatabase;
}

}  // namespace tolvan::problem_reports
