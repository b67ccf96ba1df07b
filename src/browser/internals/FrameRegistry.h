#pragma once

#include "browser/internals/engine/FrameReport.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::browser::internals {

// One frame of a page as its frame reporter described it.
struct RegisteredFrame {
    // Unique in the process: the browser's identifier in the upper half, the frame's number (0 for
    // the main frame, then in order of arrival) in the lower.
    std::int64_t identifier = 0;
    std::string token;
    std::string parentToken;
    std::string name;
    std::string url;
    bool isMain = false;
    bool loaded = false;

    bool operator==(const RegisteredFrame&) const = default;
};

// The frames of one browser's current document, and the documents its iframe elements are about
// to load with the names those elements give them: the request checks ask it which frame a
// request is for. It knows only what the page's reporter told it (a frame whose report has not
// arrived yet is unknown). Filled on the main thread, read from any thread.
class FrameRegistry {
public:
    // What a report changed: the frame it describes, and whether it started or ended a load.
    struct Change {
        RegisteredFrame frame;
        bool loadStarted = false;
        bool loadEnded = false;
    };

    explicit FrameRegistry(int browserId);

    // Empty for a report that names no frame known (an end or gone of an unknown token) or that
    // changes nothing the client tells of (a child element's report).
    std::optional<Change> apply(const engine::FrameReport& report);
    // The main frame's document changed: every frame and expectation goes.
    void clear();

    std::vector<RegisteredFrame> frames() const;
    std::optional<RegisteredFrame> frameByToken(const std::string& token) const;
    // The name of the frame about to load that document: an iframe element that named it as its
    // source (the newest), else a frame that shows it now (a reload). Empty when unknown.
    std::optional<std::string> nameOfFrameLoading(const std::string& url) const;

    // More frames or expectations than any page of the client has: the oldest go first.
    static constexpr std::size_t frameLimit = 256;

private:
    struct ExpectedDocument {
        std::string parentToken;
        std::string name;
        std::string url;
    };

    const int m_browserId;
    mutable std::mutex m_lock;
    std::int64_t m_nextFrameNumber = 1;
    std::deque<RegisteredFrame> m_frames;
    std::deque<ExpectedDocument> m_expected;
};

}  // namespace tolvan::browser::internals
