#pragma once

#include "communication/Action.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "external_platform_actions/GameSettingsActions.h"
#include "service_library/LogCapture.h"
#include "user_library/PlayTaskActions.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::user_library::testing_support {

// The actions about play tasks that reach the bus, each as one line, in delivery order.
class PlayTaskActionLog : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    void handleAction(const communication::Action& action) override { action.execute(*this); }

    using communication::ActionVisitor::visit;
    void visit(const ExecutableSelectedAction& action) override
    {
        m_lines.push_back(fmt::format("ExecutableSelected({}, {}, {})", action.key().str(), action.playTaskId(),
                                      action.executablePath().valueOr(std::string("none"))));
    }
    void visit(const ExecutableFileLinkedAction& action) override
    {
        m_lines.push_back(fmt::format("ExecutableFileLinked({})", action.key().str()));
    }
    void visit(const communication::NotifyGameInstalledAction& action) override
    {
        std::vector<std::string> keys;
        for (const auto& key : action.allKeys()) {
            keys.push_back(key.str());
        }
        m_lines.push_back(fmt::format("NotifyGameInstalled({}, [{}])", action.key().str(), fmt::join(keys, ", ")));
    }
    void visit(const communication::QovLaunchGameAction& action) override
    {
        m_lines.push_back(fmt::format("QovLaunchGame({}, {}, {})", action.key().str(), action.playTaskId().value(),
                                      action.launchOptions().valueOr(std::string("none"))));
    }
    void visit(const external_platforms::ExternalLaunchGameAction& action) override
    {
        m_lines.push_back(fmt::format("ExternalLaunchGame({})", action.key().str()));
    }

    // The lines delivered since the last call.
    std::vector<std::string> take()
    {
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        return std::exchange(m_lines, {});
    }

private:
    std::vector<std::string> m_lines;
};

// Whether a line of that priority (3 Error, 4 Warning, 6 Info, 7 Debug) holds the text.
inline bool loggedAt(const service_library::LogCapture& capture, int priority, std::string_view text)
{
    for (const auto& record : capture.records()) {
        if (record.priority == priority && record.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A small shell script at the path, with the mode.
inline std::string writeProgram(const std::filesystem::path& path, mode_t mode)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    ::chmod(path.c_str(), mode);
    return path.string();
}

}  // namespace tolvan::user_library::testing_support
