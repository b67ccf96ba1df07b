#pragma once

// Header only, like the game settings actions: the actions are records without behaviour.

#include "communication/Action.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/GameReleaseKey.h"

#include <memory>
#include <utility>

// What the pages ask of the installation of another platform's game. Immutable values.
namespace tolvan::external_platforms {

// Asks the game's platform to uninstall it.
class ExternalUninstallGameAction final : public communication::GameAction {
public:
    explicit ExternalUninstallGameAction(fundamentals::GameReleaseKey key) : GameAction(std::move(key)) {}

    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ExternalUninstallGameAction>(*this);
    }
    // Held back by platform: one waiting action of the kind per platform.
    friend bool operator==(const ExternalUninstallGameAction& left, const ExternalUninstallGameAction& right)
    {
        return communication::samePlatform(left, right);
    }
};

// Asks the game's platform to start installing it.
class ExternalStartInstallationFlowAction final : public communication::GameAction {
public:
    explicit ExternalStartInstallationFlowAction(fundamentals::GameReleaseKey key) : GameAction(std::move(key)) {}

    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ExternalStartInstallationFlowAction>(*this);
    }
    // Held back by platform: one waiting action of the kind per platform.
    friend bool operator==(const ExternalStartInstallationFlowAction& left,
                           const ExternalStartInstallationFlowAction& right)
    {
        return communication::samePlatform(left, right);
    }
};

}  // namespace tolvan::external_platforms
