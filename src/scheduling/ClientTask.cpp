/*
 * Runs a task's work and turns its outcome into a result, a report or an exception for the caller.
 * doWork() calls the concrete task's doWorkImpl(); a Poco or other standard exception ends in a
 * log entry, a call to the legacy reporter, a problem report and false, while a
 * TaskConnectionError is logged and passed on. The small virtual methods are defaults for a task
 * that has no product and is not queued a second time.
 */
#include "scheduling/ClientTask.h"

#include "error_handling/TracedError.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "scheduling/ClientTaskError.h"
#include "scheduling/CriticalErrorDuringClientTaskReport.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>

namespace tolvan::scheduling {

using service_library::Logger;

ClientTaskError::ClientTaskError(const std::string& message) : TracedError(message) {}

TaskConnectionError::TaskConnectionError(const std::string& message) : ClientTaskError(message) {}

const std::string CriticalErrorDuringClientTaskReport::name = "critical_error_during_client_task";

namespace {

// Puts the task's data into the general fields of the base type: the error name goes to
// exceptionMessage, the task name to taskId and the sub-system name to problematicPath. All three
// are strings, so the compiler does not notice a swap.
problem_reports::ClientApplicationFailedType::Values
criticalErrorValues(fundamentals::Optional<std::string> message, std::string errorName, std::string taskName,
                    std::string subSystemName, fundamentals::Optional<fundamentals::GameReleaseKey> releaseKey)
{
    problem_reports::ClientApplicationFailedType::Values values;
    values.errorMessage = std::move(message);
    values.exceptionMessage = std::move(errorName);
    values.taskId = std::move(taskName);
    values.problematicPath = std::move(subSystemName);
    values.releaseKey = std::move(releaseKey);
    return values;
}

}  // namespace

CriticalErrorDuringClientTaskReport::CriticalErrorDuringClientTaskReport(
    fundamentals::Optional<std::string> message, std::string errorName, std::string taskName, std::string subSystemName,
    fundamentals::Optional<fundamentals::GameReleaseKey> releaseKey)
    : ClientApplicationFailedType(name,
                                  criticalErrorValues(std::move(message), std::move(errorName), std::move(taskName),
                                                      std::move(subSystemName), std::move(releaseKey)))
{
}

ClientTask::~ClientTask() = default;

fundamentals::ProductId ClientTask::productId() const
{
    // Empty means a task without a product; its problem report then carries no release key.
    return fundamentals::ProductId::Empty;
}

client_base::ExtrasId ClientTask::extrasId() const
{
    return client_base::ExtrasId::Empty;
}

ScheduledTaskId ClientTask::scheduledTaskId() const
{
    // Built from the virtual idString() and productId(), so a task overriding either gets a
    // matching id without overriding this one.
    return ScheduledTaskId{idString(), fundamentals::GameReleaseKey(productId())};
}

bool ClientTask::runsAgainWhenAskedDuringItsRun() const
{
    return false;
}

bool ClientTask::replacesQueued(const ClientTask& /*queued*/) const
{
    return false;
}

bool ClientTask::doWork()
{
    const std::string name = idString();
    // Periodic tasks log their start and finish at debug level, which keeps repeated runs out of
    // the info log.
    const bool periodic = isPeriodicallyScheduled();
    if (periodic) {
        Logger::Debug("Starting periodic ClientTask: {}", name);
    } else {
        Logger::Info("Starting ClientTask: {}", name);
    }
    // Poco::Exception derives from std::exception, so its handler has to come first; otherwise its
    // separate message text would be lost from the report.
    try {
        doWorkImpl();
    } catch (const Poco::Exception& error) {
        Logger::ExceptionError(error, "Critical error during ClientCore task {}", name);
        problem_reporter::legacy::ProblemReporter::Instance().criticalErrorDuringClientTask(error, name,
                                                                                            productId().str());
        // For a Poco exception what() gives the kind of error and message() the details, so the
        // two are sent separately.
        sendCriticalErrorProblemReport(error.what(), error.message());
        return false;
    } catch (const TaskConnectionError&) {
        Logger::Warning("Task connection exception during task {}", name);
        // The caller gets the exception itself instead of false, so whoever calls doWork() has to
        // handle it.
        throw;
    } catch (const std::exception& error) {
        Logger::Error("Critical exception during ClientCore task {}: {}", name, error.what());
        // The legacy reporter is given a Poco::Exception here too, so the text is wrapped in one
        // with code 0.
        problem_reporter::legacy::ProblemReporter::Instance().criticalErrorDuringClientTask(
            Poco::Exception(error.what(), 0), name, productId().str());
        // A standard exception has just its what() text, which is sent as the error name with no
        // message.
        sendCriticalErrorProblemReport(error.what(), {});
        return false;
    }
    if (periodic) {
        Logger::Debug("Periodic ClientTask finished: {}", name);
    } else {
        Logger::Info("ClientTask finished: {}", name);
    }
    return true;
}

void ClientTask::sendCriticalErrorProblemReport(const std::string& errorName,
                                                const fundamentals::Optional<std::string>& message)
{
    const auto product = productId();
    // Stays unset for a task without a product, so that the report does not name an empty release.
    fundamentals::Optional<fundamentals::GameReleaseKey> releaseKey;
    if (product != fundamentals::ProductId::Empty) {
        releaseKey = fundamentals::GameReleaseKey(product);
    }
    // Raised while handling the task's failure: a report that cannot be built (before start-up has
    // recorded the client environment) must not end the task's thread.
    try {
        problem_reports::ProblemReportSender::instance().send<CriticalErrorDuringClientTaskReport>(
            message, errorName, idString(), toString(subSystemId()), releaseKey);
    } catch (const std::exception& error) {
        Logger::Error("Failed to raise the problem report of task '{}'. {}", idString(),
                      error_handling::shortErrorMessage(error));
    }
}

}  // namespace tolvan::scheduling
