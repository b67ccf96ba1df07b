#pragma once

#include <Poco/ErrorHandler.h>

#include <exception>
#include <string>

namespace tolvan::crashpad {

// Ends the process when an exception leaves the run function of a worker thread: logs the Fatal
// line "The application '{}' encountered a fatal error. {}" and exits with status 1 (a normal exit,
// so exit handlers run). It runs on the failing thread. One handler per process.
class TolvanErrorHandler : public Poco::ErrorHandler {
public:
    // Installs the handler as the threads' error handler; any number of calls, from any thread.
    static void start();

    ~TolvanErrorHandler() override;

    void exception(const Poco::Exception& error) override;
    void exception(const std::exception& error) override;
    void exception() override;

private:
    TolvanErrorHandler() = default;
};

// The error that made the handler end the process ("a worker thread failed: <its text>"), for the
// last line of a client that ends under it; empty while the handler has ended nothing.
std::string fatalErrorReason();

}  // namespace tolvan::crashpad
