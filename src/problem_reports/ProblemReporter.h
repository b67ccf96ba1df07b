#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

namespace Poco {
class Exception;
}

namespace tolvan::problem_reports {

// The process-wide reporter of the older, property-based problem reports. Reports go through
// ProblemReportSender. Thread-safe.
class ProblemReporter {
public:
    static ProblemReporter& Instance();

    // The client's storage folder, whose drive the database reports look at; set at start-up.
    void setStoragePath(std::string path);
    std::string storagePath() const;

    // "Database-Session-Access-Error" with "sessionName", "operation" and "error".
    void databaseSessionAccessError(const std::string& sessionName, const std::string& operation,
                                    const std::string& error);
    // "Database-Session-Finalisation-Failed" with "sessionName" and "error".
    void databaseSessionFinalisationFailed(const std::string& sessionName, const std::string& error);

    // "Critical-Error-During-Client-Task": the description "{text} ({message} ({code}))" of the
    // exception, "taskId" and "productId".
    void criticalErrorDuringClientTask(const Poco::Exception& error, const std::string& taskId,
                                       const std::string& productId);
    // "Unhandled-Queue-Thread-Exception" with "threadName" and the error text.
    void unhandledQueueThreadException(const std::string& threadName, const std::string& errorText);
    // "Page-Token-Loop-Detected" with "context": the (masked) address of the paged request.
    void pageTokenLoopDetected(const std::string& url);
    // "Fetching-Product-Configuration-Failed" with "productId", "responseCode" and the details
    // "url: {url}\nerror: {error}\n".
    void fetchingProductConfigurationFailed(const std::string& productId, const std::string& url, int responseCode,
                                            const std::string& error);
    // "Parsing-Product-Configuration-Failed" with "productId" and the "content" that did not parse.
    void parsingProductConfigurationFailed(const std::string& productId, const std::string& content);

private:
    ProblemReporter() = default;

    mutable std::mutex m_mutex;
    std::string m_storagePath;
};

// Whether a database failure of the session is worth a report: when the drives of the storage
// folder and of the temporary folder both have more than 1 GiB free, or else only when the
// database could not be found at all (`unknownDatabase`, which the database layer determines).
bool shouldSendDbProblemReport(const std::string& sessionName, const std::exception& error, bool unknownDatabase);

// The bytes available to the process on the drive of the path; 0 when it cannot be read.
std::uintmax_t availableSpace(const std::string& path);

}  // namespace tolvan::problem_reports
