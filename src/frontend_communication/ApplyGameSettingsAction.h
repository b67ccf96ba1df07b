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

    // Collects the changes of one command; a new builder has user id 0 and every change absent.
    // Each setter takes the change over as it is given, both levels of a three-state one included.
    class Builder {
    public:
        explicit Builder(fundamentals::GameReleaseKey key) : m_key(std::move(key)) {}

        Builder& setUserId(unsigned long long userId)
        {
            m_settings.userId = userId;
            return *this;
        }
        Builder& setBuildId(Change<std::uint64_t> buildId)
        {
            m_settings.selectedBuild = std::move(buildId);
            return *this;
        }
        Builder& setBranch(Change<std::string> branch)
        {
            m_settings.branch = std::move(branch);
            return *this;
        }
        Builder& setBranchPassword(Change<std::string> branchPassword)
        {
            m_settings.branchPassword = std::move(branchPassword);
            return *this;
        }
        Builder& setOverlayEnabled(fundamentals::Optional<bool> enabled)
        {
            m_settings.overlayEnabled = std::move(enabled);
            return *this;
        }
        Builder& setCloudStorageEnabled(fundamentals::Optional<bool> enabled)
        {
            m_settings.cloudStorageEnabled = std::move(enabled);
            return *this;
        }
        Builder& setAutoUpdatesEnabled(fundamentals::Optional<bool> enabled)
        {
            m_settings.autoUpdatesEnabled = std::move(enabled);
            return *this;
        }
        Builder& setPlayTasksEnabled(fundamentals::Optional<bool> enabled)
        {
            m_settings.playTasksEnabled = std::move(enabled);
            return *this;
        }
        Builder& setLanguage(fundamentals::Optional<fundamentals::language::Language> language)
        {
            m_settings.language = std::move(language);
            return *this;
        }
        Builder& setDlcs(fundamentals::Optional<std::vector<fundamentals::GameReleaseKey>> dlcs)
        {
            m_settings.dlcs = std::move(dlcs);
            return *this;
        }
        Builder& setPlayTasks(fundamentals::Optional<PlayTasks> playTasks)
        {
            m_settings.playTasks = std::move(playTasks);
            return *this;
        }

        ApplyGameSettingsAction build() const& { return ApplyGameSettingsAction(m_key, m_settings); }
        ApplyGameSettingsAction build() && { return ApplyGameSettingsAction(std::move(m_key), std::move(m_settings)); }

    private:
        fundamentals::GameReleaseKey m_key;
        Settings m_settings;
    };

    static Builder newBuilder(fundamentals::GameReleaseKey key) { return Builder(std::move(key)); }

    ApplyGameSettingsAction(fundamentals::GameReleaseKey key, Settings settings)
        : GameAction(std::move(key)), m_settings(std::move(settings))
    {
    }
    ApplyGameSettingsAction(const ApplyGameSettingsAction&) = default;
    ApplyGameSettingsAction(ApplyGameSettingsAction&&) = default;

    unsigned long long userId() const { return m_settings.userId; }
    const Change<std::uint64_t>& selectedBuild() const { return m_settings.selectedBuild; }
    const Change<std::uint64_t>& buildId() const { return m_settings.selectedBuild; }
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
