#pragma once

#include "communication/Action.h"
#include "external_platforms_fundamentals/GameRecords.h"
#include "external_platforms_fundamentals/SubscriptionName.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"

#include <memory>
#include <vector>

// The actions with which other platforms' imports reach the library, and the library's answer when
// it has applied one platform's subscription games. Immutable values; any thread may publish them.
namespace tolvan::external_platforms {

// Every game the user owns on the platform.
class OwnedGamesImportedAction : public communication::PlatformAction {
public:
    OwnedGamesImportedAction(fundamentals::SupportedPlatform platform,
                             std::vector<external_platforms_fundamentals::ImportedGame> games);

    const std::vector<external_platforms_fundamentals::ImportedGame>& games() const { return m_games; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;
    // Held back by platform: one waiting action of the kind per platform.
    friend bool operator==(const OwnedGamesImportedAction& left, const OwnedGamesImportedAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    std::vector<external_platforms_fundamentals::ImportedGame> m_games;
};

// One game added on the platform.
class ExternalGameAddedAction : public communication::PlatformAction {
public:
    ExternalGameAddedAction(fundamentals::SupportedPlatform platform,
                            external_platforms_fundamentals::ImportedGame game);

    const external_platforms_fundamentals::ImportedGame& game() const { return m_game; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;
    // Held back by platform: one waiting action of the kind per platform.
    friend bool operator==(const ExternalGameAddedAction& left, const ExternalGameAddedAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    external_platforms_fundamentals::ImportedGame m_game;
};

// One game whose ownership changed.
class GameOwnershipUpdatedAction : public communication::Action {
public:
    explicit GameOwnershipUpdatedAction(external_platforms_fundamentals::ImportedGame game);

    const external_platforms_fundamentals::ImportedGame& game() const { return m_game; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    external_platforms_fundamentals::ImportedGame m_game;
};

// A release the user no longer owns.
class GameOwnershipRemovedAction : public communication::GameAction {
public:
    explicit GameOwnershipRemovedAction(fundamentals::GameReleaseKey key);

    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;
};

// The games one subscription of the platform offers the user.
class ImportedSubscriptionGamesAction : public communication::PlatformAction {
public:
    ImportedSubscriptionGamesAction(fundamentals::SupportedPlatform platform,
                                    external_platforms_fundamentals::SubscriptionName name,
                                    std::vector<external_platforms_fundamentals::SubscriptionGame> games);

    const external_platforms_fundamentals::SubscriptionName& subscriptionName() const { return m_name; }
    const std::vector<external_platforms_fundamentals::SubscriptionGame>& importedReleases() const { return m_games; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;
    // Held back by platform: one waiting action of the kind per platform.
    friend bool operator==(const ImportedSubscriptionGamesAction& left, const ImportedSubscriptionGamesAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    external_platforms_fundamentals::SubscriptionName m_name;
    std::vector<external_platforms_fundamentals::SubscriptionGame> m_games;
};

// The games of one subscription could not be imported.
class ImportingSubscriptionsFailedAction : public communication::PlatformAction {
public:
    ImportingSubscriptionsFailedAction(fundamentals::SupportedPlatform platform,
                                       external_platforms_fundamentals::SubscriptionName name);

    const external_platforms_fundamentals::SubscriptionName& subscriptionName() const { return m_name; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    external_platforms_fundamentals::SubscriptionName m_name;
};

// The steps of one platform's subscription import, and the library's end of applying it: each names
// the platform only.
#define TOLVAN_PLATFORM_ONLY_ACTION(Name)                                                                              \
    class Name : public communication::PlatformAction {                                                                \
    public:                                                                                                            \
        explicit Name(fundamentals::SupportedPlatform platform);                                                       \
        void execute(communication::ActionVisitor& visitor) const override;                                            \
        std::unique_ptr<communication::Action> clone() const override;                                                 \
        friend bool operator==(const Name& left, const Name& right)                                                    \
        {                                                                                                              \
            return communication::samePlatform(left, right);                                                           \
        }                                                                                                              \
    };
TOLVAN_PLATFORM_ONLY_ACTION(ImportingSubscriptionsStartedAction)
TOLVAN_PLATFORM_ONLY_ACTION(ImportingSubscriptionsFinishedAction)
TOLVAN_PLATFORM_ONLY_ACTION(ImportingSubscriptionsNotStartedAction)
TOLVAN_PLATFORM_ONLY_ACTION(ImportingSubscriptionsNotSupportedAction)
TOLVAN_PLATFORM_ONLY_ACTION(SubscriptionLibraryOperationsFinishedAction)
#undef TOLVAN_PLATFORM_ONLY_ACTION

}  // namespace tolvan::external_platforms
