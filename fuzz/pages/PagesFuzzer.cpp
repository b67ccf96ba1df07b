// The readers of what pages send and what the client shows of its messages to them: the masked
// log copy of a message to a page, a page's call on its bridge (kind and payload) and its report of
// draggable regions, and a frame's report of itself.

#include "support/FuzzEnvironment.h"
#include "support/FuzzInput.h"

#include "browser/TCefIPC.h"
#include "browser/internals/FrameRegistry.h"
#include "browser/internals/engine/FrameReport.h"
#include "browser/internals/engine/PageChannel.h"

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

// A frame's report: a token read is 1 to 64 letters and digits, and applying it twice to a
// registry changes nothing the second time but a child element's expectation.
void readFrameReport(std::string_view payload)
{
    const std::string text(payload);
    OnlyErrors<>::run("frame-report", [&] {
        const auto report = browser::internals::engine::frameReportFromPage(text);
        if (report) {
            if (report->token.empty() || report->token.size() > 64) {
                failProperty("a token of 1 to 64 characters", report->token);
            }
            browser::internals::FrameRegistry registry(5);
            registry.apply(*report);
            if (report->kind != browser::internals::engine::FrameReport::Kind::Child &&
                report->kind != browser::internals::engine::FrameReport::Kind::Gone && registry.apply(*report)) {
                failProperty("a second report changes nothing", text);
            }
        }
        return true;
    });
}

const std::vector<FuzzReader>& pageReaders()
{
    static const std::vector<FuzzReader> readers = {
        {"page-message-log", readPageMessageLog},
        {"page-post", readPagePost},
        {"draggable-regions", readDraggableRegions},
        {"frame-report", readFrameReport},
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
