#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/internals/IdentityType.h"
#include "service_library/Logger.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <typeindex>

namespace tolvan::fundamentals {

namespace internals {

template <typename Exception>
const char* describeFailure(const Exception& error)
{
    if constexpr (std::is_base_of_v<std::exception, Exception>) {
        return error.what();
    } else {
        return "";
    }
}

// Called from the handler of a retryable failure: logs it and rethrows it once the retries are
// used up.
inline void onRetryableFailure(const std::string& log, unsigned attempts, unsigned char maxRetries,
                               const char* description)
{
    service_library::Logger::Warning("The function '{}' invocation failed. It has retried {}/{} times. {}", log,
                                     attempts, static_cast<unsigned>(maxRetries), description);
    if (attempts >= maxRetries) {
        throw;
    }
}

// Called from the handler of a traced error. It is retryable when it stands for an Exception: its
// own type derives from Exception, or it carries an exception of exactly that type as a root.
// Any other traced error is logged and rethrown.
template <typename Exception>
void onTracedFailure(const std::string& log, unsigned attempts, unsigned char maxRetries,
                     const error_handling::TracedError& error)
{
    const auto& roots = error.rootTypes();
    const bool retryable = dynamic_cast<const Exception*>(&error) != nullptr ||
                           std::find(roots.begin(), roots.end(), std::type_index(typeid(Exception))) != roots.end();
    if (!retryable) {
        service_library::Logger::Warning(
            "The function '{}' invocation failed with a non-retry error. Will not retry. {}", log, error.what());
        throw;
    }
    onRetryableFailure(log, attempts, maxRetries, error.what());
}

}  // namespace internals

// Calls function(args...) until it returns, retrying after failures of type Exception (or traced
// errors that stand for one) at most maxRetries times, 10 ms apart on the calling thread. Every
// retryable failure is logged as a warning and the last one is rethrown unchanged. Traced errors
// that stand for another type are logged and rethrown at once; other exceptions pass through
// untouched. Every attempt receives the same arguments; they are never moved from.
// The log name is made by `nameOf` only when a failure is logged, so a call that succeeds at once
// (nearly every call) never builds it.
template <typename R, typename Exception, typename NameOf, typename... Args>
R retryNamedOnFailure(const NameOf& nameOf, unsigned char maxRetries,
                      std::function<R(typename internals::IdentityType<Args>::Type...)> function, Args&&... args)
{
    static_assert(std::is_class_v<Exception>, "retry retries exceptions of a class type");
    for (unsigned attempts = 0;; ++attempts) {
        if constexpr (std::is_base_of_v<error_handling::TracedError, Exception>) {
            try {
                return function(args...);
            } catch (const error_handling::TracedError& error) {
                internals::onTracedFailure<Exception>(nameOf(), attempts, maxRetries, error);
            }
        } else {
            try {
                return function(args...);
            } catch (const error_handling::TracedError& error) {
                internals::onTracedFailure<Exception>(nameOf(), attempts, maxRetries, error);
            } catch (const Exception& error) {
                internals::onRetryableFailure(nameOf(), attempts, maxRetries, internals::describeFailure(error));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

template <typename R, typename Exception, typename... Args>
R retry(const std::string& log, unsigned char maxRetries,
        std::function<R(typename internals::IdentityType<Args>::Type...)> function, Args&&... args)
{
    return retryNamedOnFailure<R, Exception>([&log]() -> const std::string& { return log; }, maxRetries,
                                             std::move(function), std::forward<Args>(args)...);
}

}  // namespace tolvan::fundamentals
