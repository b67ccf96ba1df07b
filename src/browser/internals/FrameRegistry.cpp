#include "browser/internals/FrameRegistry.h"

#include <algorithm>

namespace tolvan::browser::internals {

FrameRegistry::FrameRegistry(int browserId) : m_browserId(browserId) {}

std::optional<FrameRegistry::Change> FrameRegistry::apply(const engine::FrameReport& report)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (report.kind == engine::FrameReport::Kind::Child) {
        m_expected.push_back(ExpectedDocument{report.token, report.name, report.url});
        if (m_expected.size() > frameLimit) {
            m_expected.pop_front();
        }
        return std::nullopt;
    }
    const auto known = std::find_if(m_frames.begin(), m_frames.end(),
                                    [&](const RegisteredFrame& frame) { return frame.token == report.token; });
    if (report.kind == engine::FrameReport::Kind::Started) {
        if (known != m_frames.end()) {
            return std::nullopt;
        }
        RegisteredFrame frame;
        const std::int64_t number = report.isMain ? 0 : m_nextFrameNumber++;
        frame.identifier = (static_cast<std::int64_t>(m_browserId) << 32) | number;
        frame.token = report.token;
        frame.parentToken = report.isMain ? std::string() : report.parentToken;
        frame.name = report.name;
        frame.url = report.url;
        frame.isMain = report.isMain;
        m_frames.push_back(frame);
        if (m_frames.size() > frameLimit) {
            m_frames.pop_front();
        }
        return Change{frame, true, false};
    }
    if (known == m_frames.end()) {
        return std::nullopt;
    }
    if (report.kind == engine::FrameReport::Kind::Loaded) {
        if (known->loaded) {
            return std::nullopt;
        }
        known->loaded = true;
        return Change{*known, false, true};
    }
    const RegisteredFrame gone = *known;
    m_frames.erase(known);
    return Change{gone, false, false};
}

void FrameRegistry::clear()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_frames.clear();
    m_expected.clear();
    m_nextFrameNumber = 1;
}

std::vector<RegisteredFrame> FrameRegistry::frames() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return {m_frames.begin(), m_frames.end()};
}

std::optional<RegisteredFrame> FrameRegistry::frameByToken(const std::string& token) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    for (const RegisteredFrame& frame : m_frames) {
        if (frame.token == token) {
            return frame;
        }
    }
    return std::nullopt;
}

std::optional<std::string> FrameRegistry::nameOfFrameLoading(const std::string& url) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    for (auto expected = m_expected.rbegin(); expected != m_expected.rend(); ++expected) {
        if (expected->url == url) {
            return expected->name;
        }
    }
    for (auto frame = m_frames.rbegin(); frame != m_frames.rend(); ++frame) {
        if (!frame->isMain && frame->url == url) {
            return frame->name;
        }
    }
    return std::nullopt;
}

}  // namespace tolvan::browser::internals
