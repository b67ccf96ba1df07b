/*
 * Runs either a function or a runnable behind a catch-all, so whatever they throw ends as a log
 * entry written on the same thread.
 */
#include "threads/internals/WorkerWrapper.h"

#include "service_library/Logger.h"
#include "threads/Worker.h"

#include <Poco/Exception.h>

#include <exception>

namespace tolvan::threads {

Worker emptyWorker;

namespace internals {

using service_library::Logger;

WorkerWrapper::WorkerWrapper(Poco::Runnable& runnable, std::string threadName)
    : m_runnable(&runnable), m_threadName(std::move(threadName))
{
}

// Pointing at emptyWorker keeps m_runnable non-null, so a null function makes run() do nothing.
WorkerWrapper::WorkerWrapper(Function function, void* argument, std::string threadName)
    : m_runnable(&emptyWorker), m_function(function), m_argument(argument), m_threadName(std::move(threadName))
{
}

void WorkerWrapper::run()
{
    // Poco::Exception derives from std::exception, so its handler has to come first; otherwise the
    // second one would take it and the message() text would be left out of the log.
    try {
        if (m_function != nullptr) {
            m_function(m_argument);
        } else {
            m_runnable->run();
        }
    } catch (const Poco::Exception& error) {
        Logger::ExceptionCritical(error, "Error thrown in running worker wrapper '{}' -- {}; {}", m_threadName,
                                  error.message(), error.what());
    } catch (const std::exception& error) {
        Logger::Critical("Error thrown in running worker wrapper '{}' -- {}", m_threadName, error.what());
    } catch (...) {
        Logger::Fatal("Unknown error thrown in running worker wrapper '{}'!", m_threadName);
    }
}

}  // namespace internals
}  // namespace tolvan::threads
