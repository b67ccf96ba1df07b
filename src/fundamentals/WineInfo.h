#pragma once

#include <mutex>
#include <string>

namespace tolvan::fundamentals::platform {

// Whether the client runs under the Wine compatibility layer, and which Wine version. Nothing in
// this client fills it: a new record is not detected and has an empty version.
class WineInfo {
public:
    WineInfo() = default;

    bool isDetected() const { return m_detected; }
    const std::string& version() const { return m_version; }

private:
    std::mutex m_mutex;
    bool m_detected = false;
    std::string m_version;
};

}  // namespace tolvan::fundamentals::platform
