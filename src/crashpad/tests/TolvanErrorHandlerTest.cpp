/*
 * Makes a worker thread throw inside a death test's child process and checks how that child ends.
 * errorHandlerTestRunThrowingWorker captures the log, registers the printing exit handler,
 * installs the error handler and runs one throwing worker; the parent then matches exit status 1
 * and the child's standard error. The capture pointer is set only in the child, before the exit
 * handler that dereferences it is registered.
 */
#include "crashpad/TolvanErrorHandler.h"

#include "service_library/LogCapture.h"
#include "threads/Thread.h"

#include <Poco/Exception.h>
#include <Poco/Runnable.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace tolvan::crashpad {
namespace {

// Lines logged in the dying child, written to standard error by an exit handler, which also shows
// that the handler ends the process normally.
service_library::LogCapture* errorHandlerTestCapture = nullptr;

void errorHandlerTestPrintCapture()
{
    for (const auto& line : errorHandlerTestCapture->lines()) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    // What the client's own exit handler takes for its last line.
    std::fprintf(stderr, "reason: %s\n", fatalErrorReason().c_str());
}

template <typename Throw>
class ErrorHandlerTestThrower : public Poco::Runnable {
public:
    void run() override { Throw{}(); }
};

struct ThrowStandard {
    void operator()() const { throw std::runtime_error("boom"); }
};
struct ThrowPoco {
    void operator()() const { throw Poco::IOException("disk gone"); }
};
struct ThrowOther {
    // An int is no std::exception, so it lands in the handler's overload without arguments and
    // gives the text "Unknown Exception!".
    void operator()() const { throw 42; }
};

template <typename Throw>
void errorHandlerTestRunThrowingWorker()
{
    errorHandlerTestCapture = new service_library::LogCapture(1);  // NOLINT: lives until the exit
    std::atexit(errorHandlerTestPrintCapture);
    TolvanErrorHandler::start();
    TolvanErrorHandler::start();
    threads::Thread worker("Throwing worker");
    worker.addWorker(std::make_unique<ErrorHandlerTestThrower<Throw>>());
    worker.join();
    // Reached only if the throw did not end the process: status 0 then fails ExitedWithCode(1).
    std::_Exit(0);
}

TEST(TolvanErrorHandlerDeathTest, WorkerThreadFailureEndsTheProcessWithTheFatalLine)
{
    EXPECT_EQ(fatalErrorReason(), "");
    // Reruns the test binary for each child instead of only forking, since the child starts a
    // thread of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        errorHandlerTestRunThrowingWorker<ThrowStandard>(), ::testing::ExitedWithCode(1),
        "The application 'QOV Tolvan' encountered a fatal error\\. boom\n.*reason: a worker thread failed: boom");
    EXPECT_EXIT(errorHandlerTestRunThrowingWorker<ThrowPoco>(), ::testing::ExitedWithCode(1),
                "The application 'QOV Tolvan' encountered a fatal error\\. I/O error: disk gone");
    EXPECT_EXIT(errorHandlerTestRunThrowingWorker<ThrowOther>(), ::testing::ExitedWithCode(1),
                "The application 'QOV Tolvan' encountered a fatal error\\. Unknown Exception!");
}

}  // namespace
}  // namespace tolvan::crashpad
