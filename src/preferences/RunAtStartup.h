#pragma once

#include <string>

namespace tolvan::preferences {

// The start-at-login choice: whether the client starts when the user logs in, and a text that this
// platform leaves empty. A plain value.
struct RunAtStartup {
    bool enabled = false;
    std::string text;

    friend bool operator==(const RunAtStartup&, const RunAtStartup&) = default;
};

// Its flag, "true" or "false", as setting changes log it.
std::string toSettingText(const RunAtStartup& value);

}  // namespace tolvan::preferences
