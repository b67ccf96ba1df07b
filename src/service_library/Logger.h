#pragma once

#include <fmt/core.h>

#include <string>
#include <string_view>
#include <utility>

namespace Poco {
class Exception;
}

namespace tolvan::service_library {

// The process-wide logger. Every method is static, runs on any thread and never throws: a failure
// while formatting or writing goes to standard error and the message is lost. Nothing is formatted
// for a message that the current level (or the disabled channel) would not write.
//
// Priorities: 1 fatal, 2 critical, 3 error, 4 warning, 5 notice, 6 information, 7 debug, 8 trace;
// a message is written when the level is at least its priority.
class Logger {
public:
    enum Priority : int {
        PriorityFatal = 1,
        PriorityCritical = 2,
        PriorityError = 3,
        PriorityWarning = 4,
        PriorityNotice = 5,
        PriorityInformation = 6,
        PriorityDebug = 7,
        PriorityTrace = 8,
    };

    template <typename... Args>
    static void Fatal(fmt::format_string<Args...> format, Args&&... args)
    {
        log(PriorityFatal, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    static void Critical(fmt::format_string<Args...> format, Args&&... args)
    {
        log(PriorityCritical, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    static void Error(fmt::format_string<Args...> format, Args&&... args)
    {
        log(PriorityError, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    static void Warning(fmt::format_string<Args...> format, Args&&... args)
    {
        log(PriorityWarning, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    static void Notice(fmt::format_string<Args...> format, Args&&... args)
    {
        log(PriorityNotice, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    static void Info(fmt::format_string<Args...> format, Args&&... args)
    {
        log(PriorityInformation, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    static void Debug(fmt::format_string<Args...> format, Args&&... args)
    {
        log(PriorityDebug, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    static void Trace(fmt::format_string<Args...> format, Args&&... args)
    {
        log(PriorityTrace, format, std::forward<Args>(args)...);
    }

    template <typename... Args>
    static void ChannelError(std::string_view channel, fmt::format_string<Args...> format, Args&&... args)
    {
        logChannel(PriorityError, channel, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    static void ChannelWarning(std::string_view channel, fmt::format_string<Args...> format, Args&&... args)
    {
        logChannel(PriorityWarning, channel, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    static void ChannelNotice(std::string_view channel, fmt::format_string<Args...> format, Args&&... args)
    {
        logChannel(PriorityNotice, channel, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    static void ChannelInfo(std::string_view channel, fmt::format_string<Args...> format, Args&&... args)
    {
        logChannel(PriorityInformation, channel, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    static void ChannelDebug(std::string_view channel, fmt::format_string<Args...> format, Args&&... args)
    {
        logChannel(PriorityDebug, channel, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    static void ChannelTrace(std::string_view channel, fmt::format_string<Args...> format, Args&&... args)
    {
        logChannel(PriorityTrace, channel, format, std::forward<Args>(args)...);
    }

    template <typename... Args>
    static void ExceptionFatal(const Poco::Exception& e, fmt::format_string<Args...> format, Args&&... args)
    {
        logException(PriorityFatal, e, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    static void ExceptionCritical(const Poco::Exception& e, fmt::format_string<Args...> format, Args&&... args)
    {
        logException(PriorityCritical, e, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    static void ExceptionError(const Poco::Exception& e, fmt::format_string<Args...> format, Args&&... args)
    {
        logException(PriorityError, e, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    static void ExceptionWarning(const Poco::Exception& e, fmt::format_string<Args...> format, Args&&... args)
    {
        logException(PriorityWarning, e, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    static void ExceptionInfo(const Poco::Exception& e, fmt::format_string<Args...> format, Args&&... args)
    {
        logException(PriorityInformation, e, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    static void ExceptionDebug(const Poco::Exception& e, fmt::format_string<Args...> format, Args&&... args)
    {
        logException(PriorityDebug, e, format, std::forward<Args>(args)...);
    }

    // The prefix and the formatted message; exceptions of formatters propagate.
    template <typename... Args>
    static std::string Format(std::string_view name, fmt::format_string<Args...> format, Args&&... args)
    {
        std::string text = formatMessagePrefix(name);
        fmt::format_to(std::back_inserter(text), format, std::forward<Args>(args)...);
        return text;
    }
    template <typename... Args>
    static std::string Format(const Poco::Exception& e, std::string_view name, fmt::format_string<Args...> format,
                              Args&&... args)
    {
        std::string text = Format(name, format, std::forward<Args>(args)...);
        text += exceptionSuffix(e);
        return text;
    }

    // "[TID {}][{}]: " with the calling thread's native handle and the name.
    static std::string formatMessagePrefix(std::string_view name);
    // " Exception: {} ({}), code={}".
    static std::string exceptionSuffix(const Poco::Exception& e);

    // The name of the process logger ("Default" before it is started).
    static std::string name();
    static bool IsEnabled(int priority) noexcept;
    static bool IsDebugEnabled() noexcept { return IsEnabled(PriorityDebug); }
    static bool IsTraceEnabled() noexcept { return IsEnabled(PriorityTrace); }
    static bool IsChannelEnabled(std::string_view channel) noexcept;

private:
    template <typename... Args>
    static void log(int priority, fmt::format_string<Args...> format, Args&&... args) noexcept
    {
        try {
            if (!IsEnabled(priority)) {
                return;
            }
            const std::string source = name();
            write(priority, source, Format(source, format, std::forward<Args>(args)...));
        } catch (...) {
            reportFailure();
        }
    }

    template <typename... Args>
    static void logChannel(int priority, std::string_view channel, fmt::format_string<Args...> format,
                           Args&&... args) noexcept
    {
        try {
            if (!IsChannelEnabled(channel) || !isChannelLevelEnabled(channel, priority)) {
                return;
            }
            write(priority, channel, Format(channel, format, std::forward<Args>(args)...));
        } catch (...) {
            reportFailure();
        }
    }

    template <typename... Args>
    static void logException(int priority, const Poco::Exception& e, fmt::format_string<Args...> format,
                             Args&&... args) noexcept
    {
        try {
            if (!IsEnabled(priority)) {
                return;
            }
            const std::string source = name();
            write(priority, source, Format(e, source, format, std::forward<Args>(args)...));
        } catch (...) {
            reportFailure();
        }
    }

    static bool isChannelLevelEnabled(std::string_view channel, int priority) noexcept;
    // Hands one finished line to the back end (the log file and any capture). Never throws.
    static void write(int priority, std::string_view source, std::string text) noexcept;
    // Reports the exception being handled on standard error ("Logger Exception: ...").
    static void reportFailure() noexcept;
};

}  // namespace tolvan::service_library
