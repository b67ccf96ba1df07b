// The readers of what pages send and what the client shows of its messages to them: the masked
// log copy of a message to a page, a page's call on its bridge (kind and payload) and its report of
// draggable regions.

#include "support/FuzzEnvironment.h"
#include "support/FuzzInput.h"

#include "browser/TCefIPC.h"
#include "browser/internals/CefPluginAuthHandler.h"
#include "browser/internals/engine/PageChannel.h"
#include "error_handling/TracedError.h"
#include "ui/internals/BrowserManager.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::fuzzing {
namespace {

// The whole payload is the text of the message; the log copy is the text itself or valid JSON.
void readPageMessageLog(std::string_view payload)
{
    const std::string text(payload);
    OnlyErrors<>::run("page-message-log", [&] {
        const std::optional<std::string> masked = browser::internals::maskedPageMessage(text);
        if (masked && *masked != text) {
            try {
                Poco::JSON::Parser().parse(*masked);
            } catch (const Poco::Exception& error) {
                failProperty("a masked copy is JSON", *masked + ": " + error.displayText());
            }
        }
        return true;
    });
}

// The kind, a line "--", then the payload: only the page's own kinds become messages, each with
// the payload unchanged at index 2.
void readPagePost(std::string_view payload)
{
    const std::vector<std::string> parts = splitDocuments(payload, 2);
    const std::string kind = parts.empty() ? std::string() : parts[0];
    const std::string text = parts.size() > 1 ? parts[1] : std::string();
    OnlyErrors<>::run("page-post", [&] {
        const auto message = browser::internals::engine::messageFromPage(9, kind, text);
        if (message) {
            if (kind != "documentReady" && kind != "messageClient") {
                failProperty("only the page's kinds", kind);
            }
            if (message->getString(2) != text || message->getString(1) != kind || message->getInt(0) != 9) {
                failProperty("the payload passes unchanged", text);
            }
        }
        return true;
    });
}

// A region report: at most the client's limit of regions, none of negative size.
void readDraggableRegions(std::string_view payload)
{
    const std::string text(payload);
    OnlyErrors<>::run("draggable-regions", [&] {
        const auto regions = browser::internals::engine::draggableRegionsFromPage(text);
        if (regions) {
            if (regions->size() > 1024) {
                failProperty("at most the limit of regions", std::to_string(regions->size()));
            }
            for (const auto& region : *regions) {
                if (region.width < 0 || region.height < 0) {
                    failProperty("no region of negative size", text);
                }
            }
        }
        return true;
    });
}

// A page text as the browser manager logs a message it cannot route: a command name taken from the
// text (never longer than it), or the fixed placeholder.
void readCommandNameForLog(std::string_view payload)
{
    const std::string text(payload);
    OnlyErrors<>::run("page-command-name", [&] {
        const std::string name = ui::internals::BrowserManager::commandNameForLog(text);
        if (name != "<not a page command>" && name.size() > text.size()) {
            failProperty("the name comes from the text", name);
        }
        return true;
    });
}

// A plug-in's login pattern, a line "--", then an address: a bad pattern is a TracedError, an
// address above 8 KiB never matches.
void readPluginLoginUrl(std::string_view payload)
{
    const std::vector<std::string> parts = splitDocuments(payload, 2);
    const std::string pattern = parts.empty() ? std::string() : parts[0];
    const std::string url = parts.size() > 1 ? parts[1] : std::string();
    OnlyErrors<error_handling::TracedError>::run("plugin-login-url", [&] {
        const fundamentals::SupportedPlatform platform("steam");
        const QRegularExpression compiled =
            browser::internals::CefPluginAuthHandler::compilePattern(platform, pattern, "end address");
        const bool matched = browser::internals::CefPluginAuthHandler::urlMatches(platform, compiled, url);
        if (matched && url.size() > browser::internals::CefPluginAuthHandler::longestMatchedUrl) {
            failProperty("a long address matches nothing", std::to_string(url.size()));
        }
        return true;
    });
}

const std::vector<FuzzReader>& pageReaders()
{
    static const std::vector<FuzzReader> readers = {
        {"page-message-log", readPageMessageLog},    {"page-post", readPagePost},
        {"draggable-regions", readDraggableRegions}, {"page-command-name", readCommandNameForLog},
        {"plugin-login-url", readPluginLoginUrl},
    };
    return readers;
}

}  // namespace
}  // namespace tolvan::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    tolvan::fuzzing::enterIsolatedEnvironment(*argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tolvan::fuzzing::runNamedReader(tolvan::fuzzing::pageReaders(), data, size);
    return 0;
}
