/*
 * Runs the body of a queue thread and turns the exceptions caught there into reports.
 * startThread() launches runThread(), which calls init() once and then alternates runPass() and
 * processData() until m_stopSignal is raised. A standard exception is logged, handed to
 * sendUnhandledQueueThreadExceptionProblemReport() and survived. Stopping takes three steps in
 * order: the signal, the end of the queue's wait, the join.
 */
#include "scheduling/QueueThread.h"

#include "error_handling/TracedError.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "scheduling/UnhandledQueueThreadExceptionReport.h"
#include "service_library/Logger.h"
#include "threads/Thread.h"

#include <exception>

namespace tolvan::scheduling {

using service_library::Logger;

const std::string UnhandledQueueThreadExceptionReport::name = "unhandled_queue_thread_exception";

namespace {

problem_reports::ClientApplicationFailedType::Values queueThreadReportValues(std::string exceptionText,
                                                                             fundamentals::Optional<std::string> name)
{
    problem_reports::ClientApplicationFailedType::Values values;
    values.exceptionMessage = std::move(exceptionText);
    values.threadName = std::move(name);
    return values;
}

}  // namespace

UnhandledQueueThreadExceptionReport::UnhandledQueueThreadExceptionReport(std::string exceptionText,
                                                                         fundamentals::Optional<std::string> threadName)
    : ClientApplicationFailedType(name, queueThreadReportValues(std::move(exceptionText), std::move(threadName)))
{
}

namespace internals {

void sendUnhandledQueueThreadExceptionProblemReport(const std::string& errorText, const std::string& threadName)
{
    // The legacy call takes the thread name first and the text second, the reverse of this
    // function; both are strings, so a swap would still compile.
    problem_reporter::legacy::ProblemReporter::Instance().unhandledQueueThreadException(threadName, errorText);
    fundamentals::Optional<std::string> name;
    if (!threadName.empty()) {
        name = threadName;
    }
    // Raised while handling a failure on the queue thread: a report that cannot be built (before
    // start-up has recorded the client environment) must not end the thread.
    try {
        problem_reports::ProblemReportSender::instance().send<UnhandledQueueThreadExceptionReport>(errorText, name);
    } catch (const std::exception& error) {
        service_library::Logger::Error("Failed to raise the problem report of thread '{}'. {}", threadName,
                                       error_handling::shortErrorMessage(error));
    }
}

QueueThreadRunner::QueueThreadRunner(std::string name) : m_name(std::move(name)) {}

QueueThreadRunner::~QueueThreadRunner() = default;

void QueueThreadRunner::startThread()
{
    // A thread stays joinable until it is joined, even when its loop has ended, so a restart needs
    // a join first. Assigning over a joinable std::thread would end the process.
    if (m_thread.joinable()) {
        throw error_handling::UndefinedBehaviorError("Queue thread '" + m_name + "' was started twice.");
    }
    m_thread = std::thread([this] { runThread(); });
    threads::setThreadName(m_thread, m_name);
}

void QueueThreadRunner::stopAndJoin()
{
    // Raised before the wait is ended, so that the woken worker already finds the signal set when
    // it tests it.
    m_stopSignal.signal(fundamentals::AbortReason::ClientShutdown);
    endWait();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void QueueThreadRunner::runThread()
{
    try {
        init();
    } catch (const std::exception& error) {
        Logger::Error("There was uncaught exception inside QueueThread '{}' init method. Processing of the thread will "
                      "continue, but data may be lost. Error: {}",
                      m_name, error.what());
        sendUnhandledQueueThreadExceptionProblemReport(error.what(), m_name);
    }
    // A stop raised during init() skips the passes altogether, and elements still queued at a stop
    // stay unprocessed.
    while (!m_stopSignal) {
        // Inside the loop, so a failure costs one pass: processData() is skipped if runPass()
        // threw, the element already popped is not retried, and the next pass takes the rest.
        try {
            runPass();
            processData();
        } catch (const std::exception& error) {
            Logger::Error("There was uncaught exception while processing QueueThread '{}' data. Processing of the "
                          "thread will continue, but data may be lost. Error: {}",
                          m_name, error.what());
            sendUnhandledQueueThreadExceptionProblemReport(error.what(), m_name);
        }
    }
}

}  // namespace internals
}  // namespace tolvan::scheduling
