#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace tolvan::error_handling {

// The base of every error the client throws: a message, optionally the text and types of the
// exception that caused it, and the call stack at construction. Symbols are looked up only when
// the text is asked for, so building and dropping an error stays cheap.
// Safe to create and throw on any thread; what() may be called from any thread.
class TracedError : public std::exception {
public:
    static constexpr std::size_t maxFrames = 128;

    TracedError();
    explicit TracedError(std::string message);
    TracedError(std::string message, const std::exception& root);
    TracedError(const TracedError& other);
    TracedError(TracedError&& other) noexcept;
    TracedError& operator=(const TracedError& other);
    TracedError& operator=(TracedError&& other) noexcept;
    ~TracedError() override;

    const char* what() const noexcept override;
    const std::string& stackTrace() const;
    // The message as a person reads it: another error's whole text copied into it (its what())
    // stands there as that error's message alone, while what() keeps the whole of it for the log.
    const std::string& message() const { return m_message; }
    // The whole text of the exception that caused this one; empty without one.
    const std::string& rootText() const { return m_rootText; }
    const std::vector<std::type_index>& rootTypes() const { return m_rootTypes; }

private:
    void recordStack();
    void keepWholeMessage(std::string message);

    std::string m_message;
    // The message as it was given, when it held other errors' whole texts; empty otherwise.
    std::string m_wholeMessage;
    std::string m_rootText;
    std::vector<std::type_index> m_rootTypes;
    mutable std::string m_traceText;
    std::array<void*, maxFrames> m_frames{};
    std::uint16_t m_frameCount = 0;
    std::uint16_t m_framesToSkip = 2;
    mutable std::string m_composedText;
};

// A failure after which the client cannot go on; the application shell shows it and shuts down.
class NonRecoverableErrorNotification : public TracedError {
public:
    explicit NonRecoverableErrorNotification(const std::string& message);
    NonRecoverableErrorNotification(const std::string& message, const std::exception& root);
};

// A call that breaks a contract whose breach would otherwise be undefined behaviour.
class UndefinedBehaviorError : public TracedError {
public:
    UndefinedBehaviorError();
    explicit UndefinedBehaviorError(std::string message);
    UndefinedBehaviorError(std::string message, const std::exception& root);
};

// The message alone (no header, root or trace) of a traced error; what() of any other exception,
// without the traces of traced errors it holds.
std::string shortErrorMessage(const std::exception& error);

// The text as a person reads it: every traced error's whole text within it (what() copied into
// another message, a log line or a job's reason) becomes its message alone, without its header,
// its root and its stack trace, which stay for the log.
std::string withoutTraces(std::string_view text);

}  // namespace tolvan::error_handling
