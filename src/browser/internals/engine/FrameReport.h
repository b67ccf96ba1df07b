#pragma once

#include <optional>
#include <string>

namespace tolvan::browser::internals::engine {

// What the frame reporter of a page tells of one of its frames. Every frame's document gets a
// token of its own when it is created; the page's top document learns the tokens of the frames
// inside it and names each report's parent.
struct FrameReport {
    enum class Kind {
        // The frame's document was created (its load started).
        Started,
        // The frame's document finished loading.
        Loaded,
        // The frame's document went away.
        Gone,
        // An iframe element of the frame is about to load a document: `name` is the element's name,
        // `url` the absolute address of its source.
        Child,
    };

    Kind kind = Kind::Started;
    std::string token;
    std::string parentToken;
    std::string name;
    std::string url;
    // The report is of the top document itself.
    bool isMain = false;

    bool operator==(const FrameReport&) const = default;
};

// The kind under which a page's bridge passes its frames' reports, one JSON object each:
// {"kind": "start"|"end"|"gone"|"child", "token", "parent", "name", "url": texts, "main": bool}.
inline constexpr const char* frameReportKind = "frameReport";

// The report of such a text; empty when it is not one: not JSON, another kind, a member missing or
// of another type, a token that is not 1 to 64 letters and digits, a parent token that is neither
// empty nor such a token, a name longer than 4 KiB or an address longer than 64 KiB.
std::optional<FrameReport> frameReportFromPage(const std::string& json);

}  // namespace tolvan::browser::internals::engine
