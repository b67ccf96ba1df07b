/*
 * Captures raw stack addresses when an error is built and turns them into text on demand. The
 * constructors store the cleaned message, the root's text and types, and the frames. what() joins
 * these into one text, calls stackTrace() for the symbols, and caches the result. withoutTraces()
 * takes such texts apart again, so it and what() must agree on the header, root, trace and end
 * marker strings. Copies and assignments must drop the cached text, or what() would go on
 * returning the text of the earlier error.
 */
#include "error_handling/TracedError.h"

#include <execinfo.h>

#include <Poco/Exception.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <typeinfo>

namespace tolvan::error_handling {
namespace {

constexpr const char* endOfStackTraceMarker = "-----";
constexpr std::string_view messageHeader = "Error Message: ";
constexpr std::string_view rootHeader = "\nRoot Exception: ";
constexpr std::string_view traceHeader = "\n\t\tStack Trace\n";

// Kept out of line, and recordStack() folded into the constructors, so that the two innermost frames
// are exactly this function and the constructor: the frames that rendering leaves out.
[[gnu::noinline]] std::uint16_t recordStackTrace(void** frames, int capacity)
{
    const int count = ::backtrace(frames, capacity);
    return count > 0 ? static_cast<std::uint16_t>(count) : 0;
}

// Poco's what() gives only the exception's class name, so message and name are joined here, as in
// "/missing (File not found)". A traced root yields its whole text, with its own root and trace.
std::string rootTextOf(const std::exception& root)
{
    if (const auto* poco = dynamic_cast<const Poco::Exception*>(&root)) {
        return poco->message() + " (" + poco->name() + ")";
    }
    return root.what();
}

}  // namespace

[[gnu::always_inline]] inline void TracedError::recordStack()
{
    m_frameCount = recordStackTrace(m_frames.data(), static_cast<int>(maxFrames));
    // The count covers recordStackTrace() and the constructor, so 10 captured frames give 8 lines.
    // This function must stay inlined, or its own frame would shift the count.
    m_framesToSkip = 2;
}

TracedError::TracedError()
{
    recordStack();
}

// The initializer reads the message before the body moves it away; keepWholeMessage() then
// compares it with the finished m_message.
TracedError::TracedError(std::string message) : m_message(withoutTraces(message))
{
    keepWholeMessage(std::move(message));
    recordStack();
}

TracedError::TracedError(std::string message, const std::exception& root)
    : m_message(withoutTraces(message)), m_rootText(rootTextOf(root))
{
    keepWholeMessage(std::move(message));
    // The direct cause comes first, followed by the causes it had recorded itself, so the list
    // runs from the outermost root to the innermost.
    m_rootTypes.emplace_back(typeid(root));
    if (const auto* traced = dynamic_cast<const TracedError*>(&root)) {
        m_rootTypes.insert(m_rootTypes.end(), traced->m_rootTypes.begin(), traced->m_rootTypes.end());
    }
    recordStack();
}

// The two cached texts are left out: the copy has the same frames and builds its own on demand. It
// therefore reads no field that what() may be filling on another thread.
TracedError::TracedError(const TracedError& other)
    : std::exception(other), m_message(other.m_message), m_wholeMessage(other.m_wholeMessage),
      m_rootText(other.m_rootText), m_rootTypes(other.m_rootTypes), m_frames(other.m_frames),
      m_frameCount(other.m_frameCount), m_framesToSkip(other.m_framesToSkip)
{
}

TracedError::TracedError(TracedError&& other) noexcept
    : std::exception(other), m_message(std::move(other.m_message)), m_wholeMessage(std::move(other.m_wholeMessage)),
      m_rootText(std::move(other.m_rootText)), m_rootTypes(std::move(other.m_rootTypes)),
      m_traceText(std::move(other.m_traceText)), m_frames(other.m_frames), m_frameCount(other.m_frameCount),
      m_framesToSkip(other.m_framesToSkip)
{
}

TracedError& TracedError::operator=(const TracedError& other)
{
    if (this != &other) {
        m_message = other.m_message;
        m_wholeMessage = other.m_wholeMessage;
        m_rootText = other.m_rootText;
        m_rootTypes = other.m_rootTypes;
        // A trace or composed text left from the old value would be returned as it is, because
        // both caches count as filled when not empty.
        m_traceText.clear();
        m_frames = other.m_frames;
        m_frameCount = other.m_frameCount;
        m_framesToSkip = other.m_framesToSkip;
        m_composedText.clear();
    }
    return *this;
}

TracedError& TracedError::operator=(TracedError&& other) noexcept
{
    if (this != &other) {
        m_message = std::move(other.m_message);
        m_wholeMessage = std::move(other.m_wholeMessage);
        m_rootText = std::move(other.m_rootText);
        m_rootTypes = std::move(other.m_rootTypes);
        m_traceText = std::move(other.m_traceText);
        m_frames = other.m_frames;
        m_frameCount = other.m_frameCount;
        m_framesToSkip = other.m_framesToSkip;
        m_composedText.clear();
    }
    return *this;
}

TracedError::~TracedError() = default;

void TracedError::keepWholeMessage(std::string message)
{
    // Only a message that held another error's whole text differs from what a person reads; the
    // log keeps that text, the other error's root and trace among it.
    if (message != m_message) {
        m_wholeMessage = std::move(message);
    }
}

// Returns an empty text when nothing remains beyond the skipped frames or when the symbol lookup
// fails. A failed lookup is not remembered, so the next call tries again.
const std::string& TracedError::stackTrace() const
{
    if (!m_traceText.empty() || m_frameCount <= m_framesToSkip) {
        return m_traceText;
    }
    char** descriptions = ::backtrace_symbols(m_frames.data(), m_frameCount);
    if (descriptions == nullptr) {
        return m_traceText;
    }
    std::string text;
    for (std::uint16_t index = m_framesToSkip; index < m_frameCount; ++index) {
        text += descriptions[index];
        text += '\n';
    }
    std::free(descriptions);  // NOLINT: backtrace_symbols allocates with malloc
    m_traceText = std::move(text);
    return m_traceText;
}

const char* TracedError::what() const noexcept
{
    // One lock shared by all errors guards the filling of the caches. Root texts are taken in the
    // constructors, outside this lock, so a traced root's what() does not lock it twice.
    static std::mutex stackTraceMessageGuard;
    try {
        std::lock_guard lock(stackTraceMessageGuard);
        if (m_composedText.empty()) {
            const std::string& said = m_wholeMessage.empty() ? m_message : m_wholeMessage;
            // A message that is another error's whole text already begins with the header.
            std::string text = said.starts_with(messageHeader) ? said : std::string(messageHeader) + said;
            // A root whose text is empty gets no line here, though its type is still in
            // m_rootTypes.
            if (!m_rootText.empty()) {
                text += "\nRoot Exception: " + m_rootText;
            }
            text += "\n\t\tStack Trace\n";
            text += stackTrace();
            text += "\t\t";
            text += endOfStackTraceMarker;
            text += '\n';
            m_composedText = std::move(text);
        }
        return m_composedText.c_str();
    } catch (...) {
        // Composing allocates and may throw, which would end the program in a noexcept function,
        // so a fixed literal is returned instead.
        return "Error Message: (the error text could not be composed)";
    }
}

NonRecoverableErrorNotification::NonRecoverableErrorNotification(const std::string& message) : TracedError(message) {}

NonRecoverableErrorNotification::NonRecoverableErrorNotification(const std::string& message, const std::exception& root)
    : TracedError(message, root)
{
}

UndefinedBehaviorError::UndefinedBehaviorError() = default;

UndefinedBehaviorError::UndefinedBehaviorError(std::string message) : TracedError(std::move(message)) {}

UndefinedBehaviorError::UndefinedBehaviorError(std::string message, const std::exception& root)
    : TracedError(std::move(message), root)
{
}

std::string shortErrorMessage(const std::exception& error)
{
    if (const auto* traced = dynamic_cast<const TracedError*>(&error)) {
        return traced->message();
    }
    // Another exception type may still carry a traced error's whole text, for example a
    // std::runtime_error built from a what().
    return withoutTraces(error.what());
}

std::string withoutTraces(std::string_view text)
{
    std::string said(text);
    // Without the header the text is returned untouched, so the trimming at the end never affects
    // ordinary messages.
    if (said.find(messageHeader) == std::string::npos) {
        return said;
    }
    // As composed, and as a log line writes it (its control characters escaped).
    const std::string marker = std::string("\t\t") + endOfStackTraceMarker;
    const std::string escapedMarker = std::string("\\t\\t") + endOfStackTraceMarker;
    const struct {
        std::string root, trace, end;
    } forms[] = {{std::string(rootHeader), std::string(traceHeader), marker},
                 {"\\nRoot Exception: ", "\\n\\t\\tStack Trace\\n", escapedMarker}};
    for (const auto& form : forms) {
        // A root's text and a trace run to the end marker of the error they belong to (a root that
        // is a traced error has its own marker first: what is left of the outer error goes next).
        for (;;) {
            // npos is the largest value, so min() yields whichever of the two is found first, and
            // npos only when both are missing.
            const auto start = std::min(said.find(form.root), said.find(form.trace));
            if (start == std::string::npos) {
                break;
            }
            // For "outer" with traced root "inner", the first pass erases from the root header
            // through inner's marker. The second starts at outer's own trace header and erases
            // through its marker, leaving "Error Message: outer".
            auto end = said.find(form.end, start);
            // A text cut off before its marker loses everything from `start` on. `end` is then the
            // size, which compare() below accepts as a position.
            end = end == std::string::npos ? said.size() : end + form.end.size();
            if (said.compare(end, 1, "\n") == 0) {
                end += 1;
            } else if (said.compare(end, 2, "\\n") == 0) {
                end += 2;
            }
            said.erase(start, end - start);
        }
    }
    // Headers can also stand in the middle, as in "Flushing failed: Error Message: x", which
    // becomes "Flushing failed: x".
    for (auto header = said.find(messageHeader); header != std::string::npos; header = said.find(messageHeader)) {
        said.erase(header, messageHeader.size());
    }
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ' || said.back() == '\t')) {
        said.pop_back();
    }
    return said;
}

}  // namespace tolvan::error_handling
