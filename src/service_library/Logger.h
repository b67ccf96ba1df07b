#pragma once

#include <fmt/core.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace Poco {
class Exception;
}

namespace tolvan::logging {
enum class ConsoleChannelStream : int;
}

namespace tolvan::service_library {

// The values of a log line are text from anywhere (arguments, server answers, file names): each is
// written with its control characters escaped ("a\\nb" for a line feed), so that no value can end
// its line and start one of its own. The format text itself is written as it is.
namespace log_values {

// The text with its control characters and the bytes of ill-formed UTF-8 escaped; text without
// any comes back as it is.
std::string escapedLogText(std::string_view text);

// A text value of a log line.
struct EscapedText {
    std::string_view text;
};

// Any other value with a formatter of its own: formatted by that formatter, then escaped.
template <typename T>
struct Escaped {
    const T& value;
};

template <typename T>
inline constexpr bool isLogText = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>;

// What a log line formats in place of the value: numbers, enumerations, pointers and the like as
// they are (their text holds no control character), texts and other values escaped.
template <typename T>
auto escapedLogArgument(const T& value)
{
    using Value = std::remove_cvref_t<T>;
    if constexpr (isLogText<Value>) {
        return EscapedText{std::string_view(value)};
    } else if constexpr (std::is_array_v<Value> &&
                         std::is_same_v<std::remove_cv_t<std::remove_extent_t<Value>>, char>) {
        return EscapedText{std::string_view(value)};
    } else if constexpr (std::is_same_v<Value, const char*> || std::is_same_v<Value, char*>) {
        // A null pointer would make the formatter throw and the line be lost.
        return value == nullptr ? EscapedText{std::string_view("(null)")} : EscapedText{std::string_view(value)};
    } else if constexpr (std::is_class_v<Value> && std::is_default_constructible_v<fmt::formatter<Value, char>>) {
        return Escaped<Value>{value};
    } else {
        return value;
    }
}

}  // namespace log_values

// The process-wide logger. Every method is static, runs on any thread and never throws: a failure
// while formatting or writing goes to standard error and the message is lost. Nothing is formatted
// for a message that the current level (or the disabled channel) would not write.
//
// Priorities: 1 fatal, 2 critical, 3 error, 4 warning, 5 notice, 6 information, 7 debug, 8 trace;
// a message is written when the level is at least its priority.
//
// Until Start, messages reach only the captures of tests (LogCapture). Start wires the log file
// (rotated by size, a kept number of numbered archives), optionally one file per configured channel
// beside it, a buffer of the most recent lines for problem reports and an optional console stream.
// Every line reads "%Y-%m-%d %H:%M:%S.%i [%p][%T (%I)] %t" in local time, and every text begins
// with "[TID 0x...][name]: ". Start and ChangeLogFile belong to the process entry (main thread);
// other threads may log while they run.
class Logger {
public:
    // One configured channel: its name, level and whether it is enabled.
    struct LoggerContext {
        std::string name;
        std::uint32_t level = 0;
        bool enabled = false;

        bool operator==(std::string_view other) const { return name == other; }
    };
    // The configured channels in order: name and level of each.
    using ChannelLevels = std::vector<std::pair<std::string, std::uint32_t>>;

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

    // The prefix and the formatted message, each value escaped (see log_values); exceptions of
    // formatters propagate.
    template <typename... Args>
    static std::string Format(std::string_view name, fmt::format_string<Args...> format, Args&&... args)
    {
        std::string text = formatMessagePrefix(name);
        // The format was checked against the values' own types; their escaping formatters parse
        // the same specifications.
        auto values = std::make_tuple(log_values::escapedLogArgument(args)...);
        std::apply(
            [&](auto&... escaped) {
                fmt::vformat_to(std::back_inserter(text), fmt::string_view(format), fmt::make_format_args(escaped...));
            },
            values);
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

    // Starts logging to the file at `path` under the logger name `name` (once per process; later
    // calls do nothing). The level is clamped to 1..8; channel levels are applied as given.
    // maxLogFiles archives are kept per log file; a file is rotated at maxLogFileSize megabytes.
    static void Start(const std::string& name, const std::string& path, std::string_view version,
                      std::string_view build, const ChannelLevels& channels, std::uint32_t level,
                      std::uint32_t maxLogFiles, std::uint32_t maxLogFileSize, logging::ConsoleChannelStream console,
                      bool splitLogs);
    // Switches to another log file: notes the switch in the old file, rebuilds every output as
    // Start does and notes the continuation in the new file. The recent lines are kept.
    static void ChangeLogFile(const std::string& name, const std::string& path, std::string_view version,
                              std::string_view build, const ChannelLevels& channels, std::uint32_t level,
                              std::uint32_t maxLogFiles, std::uint32_t maxLogFileSize,
                              logging::ConsoleChannelStream console, bool splitLogs);

    // Stops the console output of Start for the rest of the process (until a later ChangeLogFile
    // asks for one again): a start that only hands its arguments to a running client leaves its
    // standard error to its own messages. The log file and the recent lines go on.
    static void DropConsoleOutput();

    // The configured channel of that name (the first one, compared byte for byte); false and the
    // argument unchanged when there is none.
    static bool GetContext(std::string_view channel, LoggerContext& context);
    // The most recent lines (at most 49), oldest first, each followed by "\n"; empty before Start.
    static std::string GetRecentLogs();

    // The name of the process logger ("Default" before it is started).
    static std::string name();
    // Whether a message of the priority would be written anywhere (the log or a capture).
    static bool IsEnabled(int priority) noexcept;
    static bool IsDebugEnabled() noexcept { return IsEnabled(PriorityDebug); }
    static bool IsTraceEnabled() noexcept { return IsEnabled(PriorityTrace); }
    // Whether the channel is configured and enabled (or a capture asks for it).
    static bool IsChannelEnabled(std::string_view channel) noexcept;

private:
    template <typename... Args>
    static void log(int priority, fmt::format_string<Args...> format, Args&&... args) noexcept
    {
        try {
            const unsigned targets = loggerTargets(priority);
            if (targets == 0) {
                return;
            }
            const std::string source = name();
            write(targets, priority, source, false, Format(source, format, std::forward<Args>(args)...));
        } catch (...) {
            reportFailure();
        }
    }

    template <typename... Args>
    static void logChannel(int priority, std::string_view channel, fmt::format_string<Args...> format,
                           Args&&... args) noexcept
    {
        try {
            const unsigned targets = channelTargets(channel, priority);
            if (targets == 0) {
                return;
            }
            write(targets, priority, channel, true, Format(channel, format, std::forward<Args>(args)...));
        } catch (...) {
            reportFailure();
        }
    }

    template <typename... Args>
    static void logException(int priority, const Poco::Exception& e, fmt::format_string<Args...> format,
                             Args&&... args) noexcept
    {
        try {
            const unsigned targets = loggerTargets(priority);
            if (targets == 0) {
                return;
            }
            const std::string source = name();
            write(targets, priority, source, false, Format(e, source, format, std::forward<Args>(args)...));
        } catch (...) {
            reportFailure();
        }
    }

    // Where a message of the priority goes: a set of the bits below, 0 when nowhere.
    static constexpr unsigned toLog = 1;
    static constexpr unsigned toCaptures = 2;
    static unsigned loggerTargets(int priority) noexcept;
    static unsigned channelTargets(std::string_view channel, int priority) noexcept;
    // Hands one finished text to the targets (the Poco logger named `source`, the captures).
    // Never throws.
    static void write(unsigned targets, int priority, std::string_view source, bool isChannel,
                      const std::string& text) noexcept;
    // The two lines every log (and every channel file) starts with.
    static void writeStartLines(std::string_view source, bool isChannel, std::string_view version,
                                std::string_view build) noexcept;
    // Reports the exception being handled on standard error ("Logger Exception: ...").
    static void reportFailure() noexcept;
};

}  // namespace tolvan::service_library

template <>
struct fmt::formatter<tolvan::service_library::log_values::EscapedText> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const tolvan::service_library::log_values::EscapedText& value, FormatContext& context) const
    {
        return fmt::formatter<std::string_view>::format(tolvan::service_library::log_values::escapedLogText(value.text),
                                                        context);
    }
};

template <typename T>
struct fmt::formatter<tolvan::service_library::log_values::Escaped<T>> {
    mutable fmt::formatter<T, char> inner;

    auto parse(fmt::format_parse_context& context) { return inner.parse(context); }

    auto format(const tolvan::service_library::log_values::Escaped<T>& value, fmt::format_context& context) const
    {
        fmt::memory_buffer buffer;
        fmt::format_context bufferContext(fmt::appender(buffer), context.args(), context.locale());
        inner.format(value.value, bufferContext);
        const std::string text =
            tolvan::service_library::log_values::escapedLogText(std::string_view(buffer.data(), buffer.size()));
        return std::copy(text.begin(), text.end(), context.out());
    }
};
