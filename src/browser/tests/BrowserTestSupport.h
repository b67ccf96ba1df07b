#pragma once

#include "browser/internals/engine/BrowserHandle.h"
#include "communication/ActionMonitor.h"
#include "communication/ClientMonitorRegistry.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace tolvan::browser::testing_support {

// A browser without a page: it records what is sent through it, to either side.
class RecordingBrowser : public internals::engine::BrowserHandle {
public:
    explicit RecordingBrowser(int identifier = 7) : m_identifier(identifier) {}

    int identifier() const override { return m_identifier; }
    std::string mainFrameUrl() const override { return "file:///web/main.html"; }
    void reload() override {}
    void close() override {}
    bool sendProcessMessage(internals::engine::ProcessId target,
                            const internals::engine::ProcessMessage& message) override
    {
        (target == internals::engine::ProcessId::Renderer ? toPage : toClient).push_back(message);
        return true;
    }

    std::vector<internals::engine::ProcessMessage> toPage;
    std::vector<internals::engine::ProcessMessage> toClient;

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
