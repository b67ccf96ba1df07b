/*
 * Declares visitors that are loaded with one batch of rows and then passed to pieces, whose accept
 * call selects the matching visit. Most derive from LocalDbVisitor and differ in key and row type;
 * the feature settings visitor joins two maps and so derives from GamePieceVisitor directly. The
 * choice of key matters: with a user-and-release key a row of another user cannot match, while
 * with a release or product key the caller must supply rows that fit the current user. Visitors
 * that need the user id keep a reference to the environment, which must outlive them.
 */
#pragma once

#include "client_base/Achievement.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/ProductId.h"
#include "game_tracking/GameTime.h"
#include "game_tracking/LastPlayedDateEntity.h"
#include "games_db_data/ReleaseProperties.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/DiskSizeEntity.h"
#include "product_update_delaying/DelayedAutoUpdate.h"
#include "sql_fundamentals/PlayTask.h"
#include "sql_fundamentals/ProductPurchaseDate.h"
#include "user_library/MyIsHidden.h"
#include "user_library/SubscriptionRelease.h"
#include "user_library/UserReleaseVisitorId.h"
#include "user_library/internals/MyTags.h"
#include "user_library/internals/localdb_visitors/LocalDbVisitor.h"
#include "website_data/WebCacheResource.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tolvan::user_library {
// A forward declaration is enough here, as the visitors only keep and take references.
class PullerEnvironmentInterface;
}

// The visitors that answer pieces from what the client already holds locally, one per kind of
// data. A piece whose release has no entry stays unfilled unless the visitor's rule for a missing
// entry says what the absence means.
namespace tolvan::user_library::internals::localdb_visitors {

using GameTimeVisitorIdType = UserReleaseVisitorId;
using LastPlayedDateVisitorIdType = UserReleaseVisitorId;

// The key pairs user and release, so the table may hold rows of several users and a visit finds
// just those of the current one.
class GameTimeVisitor : public LocalDbVisitor<GameTimeVisitorIdType, game_tracking::GameTime> {
public:
    // Takes a map that is already keyed; the list constructor below builds such a map and
    // delegates to this one.
    GameTimeVisitor(Map times, PullerEnvironmentInterface& environment);
    // Keyed by each row's user and release.
    GameTimeVisitor(const std::vector<game_tracking::GameTime>& times, PullerEnvironmentInterface& environment);
    // Declaring visit here hides the base's other overloads by name, so call it through a
    // GamePieceVisitor reference, as accept does.
    void visit(MyPlayTimeGamePiece& piece) override;

private:
    // Not owned; it is asked for the current user id at each visit.
    PullerEnvironmentInterface& m_environment;
};

class LastPlayedDateVisitor : public LocalDbVisitor<LastPlayedDateVisitorIdType, game_tracking::LastPlayedDateEntity> {
public:
    LastPlayedDateVisitor(Map dates, PullerEnvironmentInterface& environment);
    // Keyed by each row's user and release; when two rows share both, the first counts.
    LastPlayedDateVisitor(const std::vector<game_tracking::LastPlayedDateEntity>& dates,
                          PullerEnvironmentInterface& environment);
    void visit(MyLastPlayedDateGamePiece& piece) override;

private:
    PullerEnvironmentInterface& m_environment;
};

// Serves only the store's own releases: another platform's local state comes from its importer.
class ProductStateVisitor : public LocalDbVisitor<fundamentals::ProductId, product_modification::ProductState> {
public:
    // Takes no environment, because a product's local state is looked up and answered without a
    // user id.
    explicit ProductStateVisitor(Map states);
    void visit(LocalStateGamePiece& piece) override;
};

// The key carries no user, so the lookup cannot tell users apart: the map has to hold the current
// user's achievements.
class AchievementsVisitor : public LocalDbVisitor<fundamentals::GameReleaseKey, std::vector<client_base::Achievement>> {
public:
    AchievementsVisitor(Map achievements, PullerEnvironmentInterface& environment);
    void visit(MyAchievementsGamePiece& piece) override;

private:
    PullerEnvironmentInterface& m_environment;
};

class AddedDatesVisitor : public LocalDbVisitor<fundamentals::GameReleaseKey, sql_fundamentals::ProductPurchaseDate> {
public:
    // The first row of a release counts.
    AddedDatesVisitor(const std::vector<sql_fundamentals::ProductPurchaseDate>& dates,
                      PullerEnvironmentInterface& environment);
    void visit(AddedToLibraryDatesGamePiece& piece) override;

private:
    PullerEnvironmentInterface& m_environment;
};

// Holds cached resources, not finished images: the file paths are worked out at visit time from
// the cache root, the user and the release.
class ImagesVisitor : public LocalDbVisitor<fundamentals::GameReleaseKey, std::vector<website_data::WebCacheResource>> {
public:
    ImagesVisitor(Map resources, PullerEnvironmentInterface& environment);
    void visit(ImagesGamePiece& piece) override;

private:
    PullerEnvironmentInterface& m_environment;
};

// One row serves three kinds of piece. A field that is absent in the row leaves just its own piece
// without a value.
class ReleasePropertiesVisitor : public LocalDbVisitor<fundamentals::GameReleaseKey, games_db_data::ReleaseProperties> {
public:
    // The first row of a release counts.
    explicit ReleasePropertiesVisitor(const std::vector<games_db_data::ReleaseProperties>& properties);
    void visit(IsDlcGamePiece& piece) override;
    void visit(IsVisibleInLibraryGamePiece& piece) override;
    void visit(OriginalGameLinkGamePiece& piece) override;
};

// Keyed by user and release, so one user's hidden flag never answers for another user.
class MyIsHiddenVisitor : public LocalDbVisitor<MyIsHiddenVisitorIdType, MyIsHidden> {
public:
    MyIsHiddenVisitor(Map flags, PullerEnvironmentInterface& environment);
    void visit(MyIsHiddenGamePiece& piece) override;

private:
    PullerEnvironmentInterface& m_environment;
};

// Keyed by user and release like the hidden flag, as two users may tag the same release
// differently.
class MyTagsVisitor : public LocalDbVisitor<MyTagsVisitorIdType, MyTags> {
public:
    MyTagsVisitor(Map tags, PullerEnvironmentInterface& environment);
    void visit(MyTagsGamePiece& piece) override;

private:
    PullerEnvironmentInterface& m_environment;
};

// Answers for every release it visits: one that is not in the table gets an empty set of
// subscriptions.
class SubscriptionsVisitor : public LocalDbVisitor<fundamentals::GameReleaseKey, SubscriptionRelease> {
public:
    // A later row of a release replaces an earlier one.
    SubscriptionsVisitor(const std::vector<SubscriptionRelease>& releases, PullerEnvironmentInterface& environment);
    void visit(SubscriptionsGamePiece& piece) override;

private:
    PullerEnvironmentInterface& m_environment;
};

// Joins two tables by release. Either may lack the release: settings then fall back to defaults
// and play tasks to an empty set, so the piece always gets a value.
class FeatureSettingsVisitor : public GamePieceVisitor {
public:
    using SettingsMap = std::unordered_map<fundamentals::GameReleaseKey, product_management::ProductSettings>;
    using PlayTasksMap =
        std::unordered_map<fundamentals::GameReleaseKey, std::unordered_set<sql_fundamentals::PlayTask>>;

    FeatureSettingsVisitor(SettingsMap settings, PlayTasksMap playTasks, PullerEnvironmentInterface& environment);
    void visit(FeatureSettingsGamePiece& piece) override;

private:
    SettingsMap m_settings;
    // Cannot be const: a visit inserts an empty set for a release that has none.
    PlayTasksMap m_playTasks;
    PullerEnvironmentInterface& m_environment;
};

// Has no rule for a missing row: the piece then gets no value, which differs from a size of 0.
class DiskSizeVisitor : public LocalDbVisitor<fundamentals::GameReleaseKey, product_storage::DiskSizeEntity> {
public:
    explicit DiskSizeVisitor(Map sizes);
    void visit(DiskSizeGamePiece& piece) override;
};

// Serves only the store's own releases; another platform's piece states that nothing is delayed.
class DelayedAutoUpdateVisitor
    : public LocalDbVisitor<fundamentals::ProductId, product_update_delaying::DelayedAutoUpdate> {
public:
    // The first row of a product counts.
    explicit DelayedAutoUpdateVisitor(const std::vector<product_update_delaying::DelayedAutoUpdate>& updates);
    // Sets a value in every case: the update found, or an empty optional.
    void visit(DelayedUpdateGamePiece& piece) override;
};

}  // namespace tolvan::user_library::internals::localdb_visitors
