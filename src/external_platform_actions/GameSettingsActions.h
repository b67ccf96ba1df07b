#pragma once

// Header only: the play tasks these actions carry belong to the storage layer, which every user of
// the actions links and this component's own layer does not.

#include "communication/Action.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "sql_fundamentals/PlayTask.h"

#include <memory>
#include <unordered_set>
#include <utility>

// What the pages ask of a game of another platform: launching it through its platform, and the
// settings the client keeps for it. Immutable values.
namespace tolvan::external_platforms {

// Asks the game's platform to launch it.
class ExternalLaunchGameAction final : public communication::GameAction {
public:
    explicit ExternalLaunchGameAction(fundamentals::GameReleaseKey key) : GameAction(std::move(key)) {}

    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ExternalLaunchGameAction>(*this);
    }
    // Held back by platform: one waiting action of the kind per platform.
    friend bool operator==(const ExternalLaunchGameAction& left, const ExternalLaunchGameAction& right)
    {
        return communication::samePlatform(left, right);
    }
};

// The settings page of another platform's game: whether its play tasks are used and the tasks
// themselves, each absent when unchanged.
class ExternalApplyGameSettingsAction final : public communication::GameAction {
public:
    using PlayTasks = std::unordered_set<sql_fundamentals::PlayTask>;

    ExternalApplyGameSettingsAction(fundamentals::GameReleaseKey key, unsigned long long userId,
                                    fundamentals::Optional<bool> playTasksEnabled,
                                    fundamentals::Optional<PlayTasks> playTasks)
        : GameAction(std::move(key)), m_userId(userId), m_playTasksEnabled(std::move(playTasksEnabled)),
          m_playTasks(std::move(playTasks))
    {
    }

    unsigned long long userId() const { return m_userId; }
    const fundamentals::Optional<bool>& playTasksEnabled() const { return m_playTasksEnabled; }
    const fundamentals::Optional<PlayTasks>& playTasks() const { return m_playTasks; }

    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ExternalApplyGameSettingsAction>(*this);
    }
    // Held back by platform: one waiting action of the kind per platform.
    friend bool operator==(const ExternalApplyGameSettingsAction& left, const ExternalApplyGameSettingsAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    unsigned long long m_userId;
    fundamentals::Optional<bool> m_playTasksEnabled;
    fundamentals::Optional<PlayTasks> m_playTasks;
};

}  // namespace tolvan::external_platforms
