#include "frontend_communication/MessageFromBrowserDispatcher.h"

#include "error_handling/TracedError.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/SupportedPlatform.h"
#include "logging/Obfuscation.h"
#include "preferences/EnvironmentPreferences.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "service_library/Logger.h"
#include "json/TextBounds.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::frontend_communication {

namespace {

constexpr std::string_view jsDebugChannel = "JsDebug";
constexpr std::size_t receivedLinePrefixLength = 100;

// A page's text as a log or a report may show it: masked whole when it names a secret (a branch
// password, a credential, an authorization code).
std::string dispatcherShownText(std::string_view text)
{
    if (logging::obfuscation::containsSensitiveToken(text)) {
        return fundamentals::string_algorithms::obfuscate(text);
    }
    return std::string(text);
}

// The receive line; nothing is computed while the channel writes nowhere. Only the first bytes of
// a long text reach the line, so only they are tested for secrets: a secret whose name starts
// there has its value past the cut.
void logReceivedMessage(const std::string& text)
{
    using preferences::environment_preferences::LoggerLevel;
    if (!service_library::Logger::IsChannelEnabled(jsDebugChannel)) {
        return;
    }
    if (preferences::environment_preferences::isLoggingChannelOnLevelEnabled(jsDebugChannel, LoggerLevel::Debug)) {
        service_library::Logger::ChannelDebug(jsDebugChannel, "Received message from JS: {}",
                                              dispatcherShownText(text));
    } else {
        service_library::Logger::ChannelInfo(
            jsDebugChannel, "Received message from JS: {}...",
            dispatcherShownText(std::string_view(text).substr(0, receivedLinePrefixLength)));
    }
}

// What an Error line and a report show of a page's text or of an error about it: a text of a page
// may be of any size, the line is not. The cut keeps whole UTF-8 characters.
constexpr std::size_t shownTextLimit = 200;

std::string dispatcherCappedText(const std::string& text)
{
    if (text.size() <= shownTextLimit) {
        return text;
    }
    std::size_t cut = shownTextLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) {
        --cut;
    }
    return fmt::format("{}\u2026", std::string_view(text).substr(0, cut));
}

void reportDispatchFailure(const std::string& shown)
{
    problem_reporter::legacy::ProblemReporter::Instance().frontEndResponseParsingError(
        shown, "MessageFromBrowserDispatcher::dispatch");
}

fundamentals::ProductId dispatchedProductId(const Poco::JSON::Object& message)
{
    if (message.has("GameReleaseKey")) {
        const fundamentals::GameReleaseKey key(message.get("GameReleaseKey").convert<std::string>());
        if (key.platform() == fundamentals::known_platform::Qov) {
            return fundamentals::ProductId(key.platformProductId());
        }
        return {};
    }
    if (message.has("GameId")) {
        return fundamentals::ProductId(message.get("GameId").convert<std::string>());
    }
    return {};
}

}  // namespace

MessageFromBrowserDispatcher::MessageFromBrowserDispatcher() = default;

MessageFromBrowserDispatcher::MessageFromBrowserDispatcher(RepeatedLineLimiter::Clock clock)
    : m_repeats(std::move(clock))
{
}

MessageFromBrowserDispatcher::~MessageFromBrowserDispatcher()
{
    writeCounts(m_repeats.flush(true));
}

void MessageFromBrowserDispatcher::registerPageHandler(CommandHandler& handler)
{
    MessageFromBrowserCallbacks callbacks;
    handler.registerMessageFromBrowserCallbacks(callbacks);
    for (auto& [filter, callback] : callbacks) {
        // A multimap inserts after the entries of an equal key, so earlier handlers are called first.
        m_callbacks.emplace(filter, std::make_pair(std::move(callback), &handler));
    }
}

void MessageFromBrowserDispatcher::unregisterPageHandler(const CommandHandler& handler)
{
    std::vector<decltype(m_callbacks)::iterator> owned;
    for (auto entry = m_callbacks.begin(); entry != m_callbacks.end(); ++entry) {
        if (entry->second.second == &handler) {
            owned.push_back(entry);
        }
    }
    for (const auto& entry : owned) {
        m_callbacks.erase(entry);
    }
}

void MessageFromBrowserDispatcher::clear()
{
    m_callbacks.clear();
}

void MessageFromBrowserDispatcher::dispatch(const std::string& text)
{
    writeCounts(m_repeats.flush());
    logReceivedMessage(text);
    try {
        // Counted before a document is built of it: a page's text of millions of values is refused.
        const Poco::Dynamic::Var parsed =
            json::parseBoundedText(text, json::pageTextBounds, "The message from the page");
        if (parsed.type() != typeid(Poco::JSON::Object::Ptr)) {
            throw error_handling::TracedError("The message from the page is not a JSON object.");
        }
        const auto message = parsed.extract<Poco::JSON::Object::Ptr>();
        if (message.isNull()) {
            throw error_handling::TracedError("The message from the page is a null object.");
        }
        const fundamentals::ProductId productId = dispatchedProductId(*message);
        std::vector<std::string> names;
        message->getNames(names);
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            if (name == "Arguments" || name == "GameId") {
                continue;
            }
            dispatchSingleMessage(name, message->get(name).convert<std::string>(), productId, *message);
        }
    } catch (const Poco::Exception& error) {
        // The exception's text may quote the page's text: it passes the same mask.
        const std::string shown = dispatcherCappedText(dispatcherShownText(text));
        logFailure(fmt::format("MessageFromBrowserDispatcher failed parsing JSON from browser: {} ({}); the text has "
                               "{} bytes",
                               shown, dispatcherCappedText(dispatcherShownText(error.displayText())), text.size()),
                   shown);
    } catch (const std::exception& error) {
        // Traced errors and any other standard exception of a callback: none may unwind the service
        // step that delivered the message.
        logFailure(fmt::format("MessageFromBrowserDispatcher failed parsing JSON from browser. Error: {}",
                               dispatcherCappedText(dispatcherShownText(error_handling::shortErrorMessage(error)))),
                   dispatcherCappedText(dispatcherShownText(text)));
    }
}

void MessageFromBrowserDispatcher::writeCounts(const std::vector<std::string>& counts)
{
    for (const std::string& count : counts) {
        service_library::Logger::Error("{}", count);
    }
}

void MessageFromBrowserDispatcher::logFailure(const std::string& line, const std::string& reported)
{
    // A page that sends the same bad text in a loop gets one line (and one report) a second.
    std::vector<std::string> counts;
    const bool first = m_repeats.admit(line, counts);
    writeCounts(counts);
    if (first) {
        service_library::Logger::Error("{}", line);
        reportDispatchFailure(reported);
    }
}

void MessageFromBrowserDispatcher::dispatchSingleMessage(const std::string& key, const std::string& value,
                                                         const fundamentals::ProductId& productId,
                                                         const Poco::JSON::Object& message)
{
    const auto [first, last] = m_callbacks.equal_range(BrowserMessageFilter(key, value, productId));
    if (first == last) {
        service_library::Logger::Warning("No handler for frontend command {}/{}", key, value);
        return;
    }
    std::vector<MessageFromBrowserCallback> callbacks;
    for (auto entry = first; entry != last; ++entry) {
        callbacks.push_back(entry->second.first);
    }
    const Poco::JSON::Object::Ptr arguments = message.getObject("Arguments");
    for (const auto& callback : callbacks) {
        callback(arguments);
    }
}

}  // namespace tolvan::frontend_communication
