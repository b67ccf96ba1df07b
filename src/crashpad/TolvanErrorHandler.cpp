#include "crashpad/TolvanErrorHandler.h"

#include "fundamentals/Constants.h"
#include "fundamentals/StringAlgorithms.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tolvan::crashpad {

namespace {

// Set once, by the first thread that ends the process; read by the exit handlers on that thread.
std::atomic<const std::string*> fatalReason{nullptr};

[[noreturn]] void endWithFatalError(const std::string& text)
{
    // Lives until the process ends: the exit handlers read it.
    const std::string* reason = new std::string("a worker thread failed: " + text);  // NOLINT
    const std::string* none = nullptr;
    if (!fatalReason.compare_exchange_strong(none, reason)) {
        delete reason;  // NOLINT(cppcoreguidelines-owning-memory)
    }
    service_library::Logger::Fatal("The application '{}' encountered a fatal error. {}",
                                   fundamentals::string_algorithms::toString(fundamentals::constants::applicationName),
                                   text);
    std::exit(1);
}

}  // namespace

std::string fatalErrorReason()
{
    const std::string* reason = fatalReason.load();
    return reason != nullptr ? *reason : std::string();
}

void TolvanErrorHandler::start()
{
    static std::once_flag once;
    static TolvanErrorHandler* handler = nullptr;
    std::call_once(once, [] {
        // Lives until the process ends: the threads may call it until then.
        handler = new TolvanErrorHandler();  // NOLINT(cppcoreguidelines-owning-memory)
    });
    Poco::ErrorHandler::set(handler);
}

TolvanErrorHandler::~TolvanErrorHandler() = default;

void TolvanErrorHandler::exception(const Poco::Exception& error)
{
    endWithFatalError(error.displayText());
}

void TolvanErrorHandler::exception(const std::exception& error)
{
    endWithFatalError(error.what());
}

void TolvanErrorHandler::exception()
{
    endWithFatalError("Unknown Exception!");
}

}  // namespace tolvan::crashpad
