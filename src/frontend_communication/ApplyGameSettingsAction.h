#pragma once

// Header only: the library below this component's layer handles the action, so its users compile
// it themselves.

#include "communication/Action.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "sql_fundamentals/PlayTask.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tolvan::frontend_communication {

// The settings page of a store game. Every field is absent when the page leaves it unchanged; the
// build, branch and branch password hold an empty inner value when the page clears them.
class ApplyGameSettingsAction final : public communication::GameAction {
public:
    template <typename T>
    using Change = fundamentals::Optional<fundamentals::Optional<T>>;
    using PlayTasks = std::unordered_set<sql_fundamentals::PlayTask>;

    struct Settings {
        unsigned long long userId = 0;
        Change<std::uint64_t> selectedBuild;
        Change<std::string> branch;
        Change<std::string> branchPassword;
        fundamentals::Optional<bool> overlayEnabled;
        fundamentals::Optional<bool> cloudStorageEnabled;
        fundamentals::Optional<bool> autoUpdatesEnabled;
        fundamentals::Optional<bool> playTasksEnabled;
        fundamentals::Optional<fundamentals::language::Language> language;
        fundamentals::Optional<std::vector<fundamentals::GameReleaseKey>> dlcs;
        fundamentals::Optional<PlayTasks> playTasks;
    };

    ApplyGameSettingsAction(fundamentals::GameReleaseKey key, Settings settings)
        : GameAction(std::move(key)), m_settings(std::move(settings))
    {
    }

    unsigned long long userId() const { return m_settings.userId; }
    const Change<std::uint64_t>& selectedBuild() const { return m_settings.selectedBuild; }
    const Change<std::string>& branch() const { return m_settings.branch; }
    const Change<std::string>& branchPassword() const { return m_settings.branchPassword; }
    const fundamentals::Optional<bool>& overlayEnabled() const { return m_settings.overlayEnabled; }
    const fundamentals::Optional<bool>& cloudStorageEnabled() const { return m_settings.cloudStorageEnabled; }
    const fundamentals::Optional<bool>& autoUpdatesEnabled() const { return m_settings.autoUpdatesEnabled; }
    const fundamentals::Optional<bool>& playTasksEnabled() const { return m_settings.playTasksEnabled; }
    const fundamentals::Optional<fundamentals::language::Language>& language() const { return m_settings.language; }
    const fundamentals::Optional<std::vector<fundamentals::GameReleaseKey>>& dlcs() const { return m_settings.dlcs; }
    const fundamentals::Optional<PlayTasks>& playTasks() const { return m_settings.playTasks; }

    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ApplyGameSettingsAction>(*this);
    }

private:
    Settings m_settings;
};

}  // namespace tolvan::frontend_communication
