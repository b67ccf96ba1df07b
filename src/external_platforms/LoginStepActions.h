#pragma once

#include "communication/Action.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/RequestHeaders.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The actions with which a platform's plug-in asks the window layer for one step of its sign-in,
// and with which the end of a plug-in is told. Immutable values; any thread may publish them.
namespace tolvan::external_platforms {

// Show a browser window for one login step: the parameters ("window_title", "window_width",
// "window_height", "start_uri", "end_uri_regex", optional "error_uri_regex"), cookies to set and
// scripts to run in the window.
class ShowLoginStepAction : public communication::PlatformAction {
public:
    ShowLoginStepAction(fundamentals::SupportedPlatform platform, std::map<std::string, std::string> params,
                        std::vector<http::Cookie> cookies, std::unordered_multimap<std::string, std::string> js,
                        bool shouldAddQovHeaders);
    // The same for the named step of the plug-in's login ("login_step" for a backend-held login).
    ShowLoginStepAction(fundamentals::SupportedPlatform platform, std::string step,
                        std::map<std::string, std::string> params, std::vector<http::Cookie> cookies,
                        std::unordered_multimap<std::string, std::string> js, bool shouldAddQovHeaders);

    const std::string& step() const { return m_step; }
    const std::map<std::string, std::string>& params() const { return m_params; }
    const std::vector<http::Cookie>& cookies() const { return m_cookies; }
    const std::unordered_multimap<std::string, std::string>& js() const { return m_js; }
    bool shouldAddQovHeaders() const { return m_shouldAddQovHeaders; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    std::string m_step;
    std::map<std::string, std::string> m_params;
    std::vector<http::Cookie> m_cookies;
    std::unordered_multimap<std::string, std::string> m_js;
    bool m_shouldAddQovHeaders;
};

// A platform's plug-in stopped.
class PlatformStoppedAction : public communication::PlatformAction {
public:
    explicit PlatformStoppedAction(fundamentals::SupportedPlatform platform);

    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;
};

}  // namespace tolvan::external_platforms
