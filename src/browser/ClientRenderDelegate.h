#pragma once

#include "browser/InitialRendererInformation.h"
#include "browser/internals/engine/PageDelegate.h"
#include "fundamentals/Optional.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan::preferences {
class Preferences;
}

namespace tolvan::browser {

// What a page's start-up scripts read from the settings and services when they are built, beside
// the page's start data: the same for every frame of one document.
struct PageScriptValues {
    std::string os;
    std::string osVersion;
    std::string environment;
    std::uint32_t loggingLevel = 6;
    // The settings object of the pages, as JSON text.
    std::string settingsDataJson = "{}";
    std::uint64_t userId = 0;
    std::string username;
    std::string avatar;
    std::string presence = "online";
    std::string installationSource;
    fundamentals::Optional<std::string> campaignParamsForLogin;
    std::string clientId;
    // Where the client's own pages and services are: the configured service hosts (with their port
    // where one is named) and the environment's own domains.
    std::set<std::string> ownHosts;
    std::vector<std::string> ownDomains;
};

// The stored user id as a number: 0 when none is stored, and 0 with an Error line when the text is
// not a decimal number.
std::uint64_t currentUserId(const preferences::Preferences& preferences);

// The values of the settings and services now. Reads the preferences and the user data monitor.
PageScriptValues currentPageScriptValues(preferences::Preferences& preferences);

// The client's delegate of one page: it holds the page's start data for the page's life and builds
// the script that gives each new document its init object ("window.tolvanInitData", or the window
// name and "window.loginInitData" on the login page), and follows the page's focus between
// editable and other elements. One thread (the page's).
class ClientRenderDelegate : public internals::engine::PageDelegate {
public:
    explicit ClientRenderDelegate(InitialRendererInformation information);

    const InitialRendererInformation& information() const { return m_information; }

    // "window.tolvanInitData = {...};", one member per line.
    std::string tolvanInitDataJs(const PageScriptValues& values) const;
    // "window.name = ...; window.loginInitData = {...};".
    std::string loginInitDataJs(const PageScriptValues& values) const;
    // The script of every new document of the page, run before the page's own: only a document of
    // the client's own pages or services gets an init object; the top document of "login.html" the
    // login one, any other the page one.
    std::string documentStartScript(const PageScriptValues& values) const;
    std::string documentStartScript() const override;

    // Whether the focus went onto an editable element, or off one: the value to tell the client, or
    // nothing when it did not change since the last report (the first editable focus reports true).
    std::optional<bool> OnFocusedNodeChanged(bool editable) override;

private:
    bool m_lastFocusedEditable = false;
    InitialRendererInformation m_information;
};

// Adds one delegate of the start data to the page's delegates.
void createRenderDelegates(std::vector<std::shared_ptr<ClientRenderDelegate>>& delegates,
                           const InitialRendererInformation& information);

}  // namespace tolvan::browser
