#pragma once

#include "browser/internals/engine/BrowserHandle.h"
#include "browser/internals/engine/Client.h"
#include "communication/Action.h"
#include "communication/ActionMonitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "http/RequestSender.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace tolvan::browser::testing_support {

// A browser without a page: it records what is sent through it, to either side.
// Closed, it tells its client as the engine does.
class RecordingBrowser : public internals::engine::BrowserHandle,
                         public std::enable_shared_from_this<RecordingBrowser> {
public:
    explicit RecordingBrowser(int identifier = 7) : m_identifier(identifier) {}

    int identifier() const override { return m_identifier; }
    std::string mainFrameUrl() const override { return url; }
    void reload() override { ++reloads; }
    void close() override
    {
        ++closes;
        if (client != nullptr) {
            client->OnBeforeClose(shared_from_this());
        }
    }
    void loadUrl(const std::string& loaded) override { loads.push_back(loaded); }
    void loadHtml(const std::string& html, const std::string& baseUrl) override
    {
        loads.push_back("html:" + html + "@" + baseUrl);
    }
    bool sendProcessMessage(internals::engine::ProcessId target,
                            const internals::engine::ProcessMessage& message) override
    {
        (target == internals::engine::ProcessId::Renderer ? toPage : toClient).push_back(message);
        return true;
    }

    std::vector<internals::engine::ProcessMessage> toPage;
    std::vector<internals::engine::ProcessMessage> toClient;
    std::string url = "file:///web/main.html";
    int reloads = 0;
    int closes = 0;
    internals::engine::Client* client = nullptr;
    std::vector<std::string> loads;

private:
    int m_identifier;
};

// Every action type published, in order.
class PublishedBrowserActions : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override { names.push_back(typeid(action).name()); }
    template <typename ActionType>
    int count() const
    {
        return static_cast<int>(std::count(names.begin(), names.end(), typeid(ActionType).name()));
    }
    std::vector<std::string> names;
};

// Nobody is signed in.
class SignedOutToken : public http::AuthenticatedToken {
public:
    bool isSignedIn() const override { return false; }
    bool isAccessTokenValid() const override { return false; }
    std::string refreshToken() const override { return {}; }
    std::string accessToken() const override { return {}; }
    http::TokenState accessTokenState() const override { return {}; }
};

inline void serviceBrowserCalls()
{
    communication::ClientMonitorRegistry::Instance().serviceCalls();
}

// Writes a settings file, its folders first.
inline void writeSettingsFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << text;
}

}  // namespace tolvan::browser::testing_support
