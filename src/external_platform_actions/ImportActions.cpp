#include "external_platform_actions/ImportActions.h"

#include "communication/ActionVisitor.h"

#include <utility>

namespace tolvan::external_platforms {

using external_platforms_fundamentals::ImportedGame;
using external_platforms_fundamentals::SubscriptionGame;
using external_platforms_fundamentals::SubscriptionName;

#define TOLVAN_IMPORT_ACTION_DISPATCH(Name)                                                                            \
    void Name::execute(communication::ActionVisitor& visitor) const                                                    \
    {                                                                                                                  \
        visitor.visit(*this);                                                                                          \
    }                                                                                                                  \
    std::unique_ptr<communication::Action> Name::clone() const                                                         \
    {                                                                                                                  \
        return std::make_unique<Name>(*this);                                                                          \
    }

OwnedGamesImportedAction::OwnedGamesImportedAction(fundamentals::SupportedPlatform platform,
                                                   std::vector<ImportedGame> games)
    : PlatformAction(std::move(platform)), m_games(std::move(games))
{
}
TOLVAN_IMPORT_ACTION_DISPATCH(OwnedGamesImportedAction)

ExternalGameAddedAction::ExternalGameAddedAction(fundamentals::SupportedPlatform platform, ImportedGame game)
    : PlatformAction(std::move(platform)), m_game(std::move(game))
{
}
TOLVAN_IMPORT_ACTION_DISPATCH(ExternalGameAddedAction)

GameOwnershipUpdatedAction::GameOwnershipUpdatedAction(ImportedGame game) : m_game(std::move(game)) {}
TOLVAN_IMPORT_ACTION_DISPATCH(GameOwnershipUpdatedAction)

GameOwnershipRemovedAction::GameOwnershipRemovedAction(fundamentals::GameReleaseKey key) : GameAction(std::move(key)) {}
TOLVAN_IMPORT_ACTION_DISPATCH(GameOwnershipRemovedAction)

ImportedSubscriptionGamesAction::ImportedSubscriptionGamesAction(fundamentals::SupportedPlatform platform,
                                                                 SubscriptionName name,
                                                                 std::vector<SubscriptionGame> games)
    : PlatformAction(std::move(platform)), m_name(std::move(name)), m_games(std::move(games))
{
}
TOLVAN_IMPORT_ACTION_DISPATCH(ImportedSubscriptionGamesAction)

ImportingSubscriptionsFailedAction::ImportingSubscriptionsFailedAction(fundamentals::SupportedPlatform platform,
                                                                       SubscriptionName name)
    : PlatformAction(std::move(platform)), m_name(std::move(name))
{
}
TOLVAN_IMPORT_ACTION_DISPATCH(ImportingSubscriptionsFailedAction)

#define TOLVAN_PLATFORM_ONLY_ACTION_DEFINITION(Name)                                                                   \
    Name::Name(fundamentals::SupportedPlatform platform) : PlatformAction(std::move(platform)) {}                      \
    TOLVAN_IMPORT_ACTION_DISPATCH(Name)
TOLVAN_PLATFORM_ONLY_ACTION_DEFINITION(ImportingSubscriptionsStartedAction)
TOLVAN_PLATFORM_ONLY_ACTION_DEFINITION(ImportingSubscriptionsFinishedAction)
TOLVAN_PLATFORM_ONLY_ACTION_DEFINITION(ImportingSubscriptionsNotStartedAction)
TOLVAN_PLATFORM_ONLY_ACTION_DEFINITION(ImportingSubscriptionsNotSupportedAction)
TOLVAN_PLATFORM_ONLY_ACTION_DEFINITION(SubscriptionLibraryOperationsFinishedAction)
#undef TOLVAN_PLATFORM_ONLY_ACTION_DEFINITION
#undef TOLVAN_IMPORT_ACTION_DISPATCH

}  // namespace tolvan::external_platforms
