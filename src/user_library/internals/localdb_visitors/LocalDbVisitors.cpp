/*
 * Fills pieces from maps that are complete before the first visit. The usual path is to stamp the
 * piece with the current user id where an environment is held, look up the release, product or
 * user-and-release pair, and turn the row found into the piece's value. The visitors differ in
 * what a missing row means: play time, achievements, tags and disk size then set no value, while
 * added dates, subscriptions and delayed updates set an explicit empty answer. Constructors that
 * take a list index it by key with the first row winning, except for subscriptions, where the last
 * one wins.
 */
#include "user_library/internals/localdb_visitors/LocalDbVisitors.h"

#include "fundamentals/Tribool.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/JsonGamePieceInputs.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/MyAchievementsGamePiece.h"
#include "user_library/internals/SimpleGamePieceValues.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "website_data/ProductImagesManager.h"
#include "website_data/WebCachePaths.h"
#include "website_data/WebCacheResources.h"

#include <chrono>
#include <string>
#include <utility>

namespace tolvan::user_library::internals::localdb_visitors {

namespace {

// Turns a list of rows into a lookup map, with keyOf computing the key of a row. Map appears in no
// parameter, so the caller has to name it; Rows and KeyOf are deduced.
template <typename Map, typename Rows, typename KeyOf>
Map localDbFirstRowPerKey(const Rows& rows, const KeyOf& keyOf)
{
    Map result;
    // The row count is an upper bound for the number of keys, so the loop never rehashes;
    // duplicates just leave some room unused.
    result.reserve(rows.size());
    for (const auto& row : rows) {
        // emplace leaves an existing entry alone, so the order of the rows decides. Rows (A, 5),
        // (B, 7), (A, 9) give A 5 and B 7.
        result.emplace(keyOf(row), row);
    }
    return result;
}

// The provider is a callable that is asked anew at each visit, so a visitor does not hold on to
// the id from its construction.
unsigned long long localDbCurrentUser(PullerEnvironmentInterface& environment)
{
    return environment.userIdProvider()();
}

}  // namespace

GameTimeVisitor::GameTimeVisitor(Map times, PullerEnvironmentInterface& environment)
    : LocalDbVisitor(std::move(times)), m_environment(environment)
{
}

GameTimeVisitor::GameTimeVisitor(const std::vector<game_tracking::GameTime>& times,
                                 PullerEnvironmentInterface& environment)
    : GameTimeVisitor(localDbFirstRowPerKey<Map>(times,
                                                 [](const game_tracking::GameTime& time) {
                                                     // The same pair, in the same order, is built from
                                                     // the piece in visit; the two must stay alike or
                                                     // lookups miss.
                                                     return GameTimeVisitorIdType(time.userId(), time.grk());
                                                 }),
                      environment)
{
}

void GameTimeVisitor::visit(MyPlayTimeGamePiece& piece)
{
    // Has to come before the lookup, which reads the id back from the piece to build its key.
    piece.setUserId(localDbCurrentUser(m_environment));
    const auto* const time = find(GameTimeVisitorIdType(piece.userId(), piece.key()));
    // No row means unknown, not zero minutes: the piece keeps the user id but gets no value here.
    if (time == nullptr) {
        return;
    }
    // The stored number is taken as minutes, so 90 becomes an hour and a half.
    piece.setValue(MyPlayTimeGamePieceValue(std::chrono::minutes(time->time())));
}

LastPlayedDateVisitor::LastPlayedDateVisitor(Map dates, PullerEnvironmentInterface& environment)
    : LocalDbVisitor(std::move(dates)), m_environment(environment)
{
}

LastPlayedDateVisitor::LastPlayedDateVisitor(const std::vector<game_tracking::LastPlayedDateEntity>& dates,
                                             PullerEnvironmentInterface& environment)
    : LastPlayedDateVisitor(localDbFirstRowPerKey<Map>(dates,
                                                       [](const game_tracking::LastPlayedDateEntity& date) {
                                                           return LastPlayedDateVisitorIdType(date.userId(),
                                                                                              date.grk());
                                                       }),
                            environment)
{
}

void LastPlayedDateVisitor::visit(MyLastPlayedDateGamePiece& piece)
{
    // As for play time, the id must be on the piece before the key is made from it.
    piece.setUserId(localDbCurrentUser(m_environment));
    const auto* const date = find(LastPlayedDateVisitorIdType(piece.userId(), piece.key()));
    if (date == nullptr) {
        return;
    }
    // The cast to seconds truncates and does not round: a time 10.9 seconds after the epoch
    // becomes 10 seconds.
    piece.setValue(
        MyLastPlayedDateGamePieceValue(std::chrono::time_point_cast<std::chrono::seconds>(date->lastPlayedDate())));
}

ProductStateVisitor::ProductStateVisitor(Map states) : LocalDbVisitor(std::move(states)) {}

// Tells two absences apart: a key without a product id leaves the piece untouched, while a product
// id without a row gets an explicit answer.
void ProductStateVisitor::visit(LocalStateGamePiece& piece)
{
    // Tested before a product id is made: only keys of the store's own platform have one.
    const auto productId = fundamentals::tryToProductId(piece.key());
    if (!productId.hasValue()) {
        return;
    }
    const auto* const state = find(*productId);
    if (state == nullptr) {
        // The store's own product with no recorded state counts as not installed and with nothing
        // running, so the piece is answered and not left open.
        piece.setValue(product_modification::ProductInstallationState::None,
                       product_modification::ProductOperationState::Nothing);
        return;
    }
    piece.setValue(state->installationState(), state->operationState());
}

AchievementsVisitor::AchievementsVisitor(Map achievements, PullerEnvironmentInterface& environment)
    : LocalDbVisitor(std::move(achievements)), m_environment(environment)
{
}

void AchievementsVisitor::visit(MyAchievementsGamePiece& piece)
{
    piece.setUserId(localDbCurrentUser(m_environment));
    // The key is the release alone; the user id set above plays no part in the lookup.
    const auto* const achievements = find(piece.key());
    if (achievements == nullptr) {
        return;
    }
    piece.setValue(*achievements);
    // Sealing needs the value set one line earlier, and marks the list from the table as complete.
    // With no row the method has already returned, so nothing is sealed.
    piece.value()->seal();
}

AddedDatesVisitor::AddedDatesVisitor(const std::vector<sql_fundamentals::ProductPurchaseDate>& dates,
                                     PullerEnvironmentInterface& environment)
    : LocalDbVisitor(localDbFirstRowPerKey<Map>(
          dates, [](const sql_fundamentals::ProductPurchaseDate& date) { return date.key(); })),
      m_environment(environment)
{
}

// A release without a row is still answered, with both dates empty. A row passes on its two dates
// as they are, purchase date first.
void AddedDatesVisitor::visit(AddedToLibraryDatesGamePiece& piece)
{
    piece.setUserId(localDbCurrentUser(m_environment));
    const auto* const dates = find(piece.key());
    if (dates == nullptr) {
        piece.setValue(fundamentals::nullOpt, fundamentals::nullOpt);
        return;
    }
    piece.setValue(dates->purchaseDate(), dates->addedDate());
}

ImagesVisitor::ImagesVisitor(Map resources, PullerEnvironmentInterface& environment)
    : LocalDbVisitor(std::move(resources)), m_environment(environment)
{
}

// Does the lookup first, so a release without cached resources costs no path building and its
// piece gets neither a user id nor images.
void ImagesVisitor::visit(ImagesGamePiece& piece)
{
    const auto* const resources = find(piece.key());
    if (resources == nullptr) {
        return;
    }
    website_data::ProductImagesManager& images = m_environment.productImages();
    // Read once and used for both the folder and the piece, so the two cannot name different users
    // if the current user changes in between.
    const unsigned long long userId = localDbCurrentUser(m_environment);
    const std::string folder = website_data::webCachePathForProduct(images.webCacheRootPath(), userId, piece.key());
    const auto files = website_data::ProductWebCacheResources::FilePathUrls(folder, *resources);
    piece.setUserId(userId);
    // Images that the piece already has are kept; those from the cache only fill in when none are
    // defined.
    piece.setImagesIfNotDefinedAlready(addEmptyImages(files));
    // Checks the same file list that the piece was built from, after the piece has been given its
    // images.
    images.verifyCacheIntegrity(piece.key(), files);
}

ReleasePropertiesVisitor::ReleasePropertiesVisitor(const std::vector<games_db_data::ReleaseProperties>& properties)
    : LocalDbVisitor(localDbFirstRowPerKey<Map>(
          properties, [](const games_db_data::ReleaseProperties& property) { return property.game(); }))
{
}

void ReleasePropertiesVisitor::visit(IsDlcGamePiece& piece)
{
    // The three visits share one row per release, and each tests its own field: a row may answer
    // one piece and leave another without a value.
    const auto* const properties = find(piece.key());
    if (properties == nullptr || !properties->isDlc().hasValue()) {
        return;
    }
    // Reading through isDlc() is allowed only after the hasValue test above, which has returned
    // for an absent value.
    piece.setValue(fundamentals::toOptional(properties->isDlc()->value));
}

void ReleasePropertiesVisitor::visit(IsVisibleInLibraryGamePiece& piece)
{
    const auto* const properties = find(piece.key());
    if (properties == nullptr || !properties->isVisibleInLibrary().hasValue()) {
        return;
    }
    piece.setValue(fundamentals::toOptional(properties->isVisibleInLibrary()->value));
}

void ReleasePropertiesVisitor::visit(OriginalGameLinkGamePiece& piece)
{
    const auto* const properties = find(piece.key());
    if (properties == nullptr || !properties->gameId().hasValue()) {
        return;
    }
    piece.setValue(properties->gameId());
}

MyIsHiddenVisitor::MyIsHiddenVisitor(Map flags, PullerEnvironmentInterface& environment)
    : LocalDbVisitor(std::move(flags)), m_environment(environment)
{
}

void MyIsHiddenVisitor::visit(MyIsHiddenGamePiece& piece)
{
    piece.setUserId(localDbCurrentUser(m_environment));
    const auto* const flag = find(MyIsHiddenVisitorIdType(piece.userId(), piece.key()));
    if (flag == nullptr) {
        return;
    }
    // A stored false is an answer too: it gives an optional that holds false, unlike the missing
    // row, which sets no value.
    piece.setValue(fundamentals::Optional<bool>(flag->isHidden()));
}

MyTagsVisitor::MyTagsVisitor(Map tags, PullerEnvironmentInterface& environment)
    : LocalDbVisitor(std::move(tags)), m_environment(environment)
{
}

void MyTagsVisitor::visit(MyTagsGamePiece& piece)
{
    piece.setUserId(localDbCurrentUser(m_environment));
    const auto* const tags = find(MyTagsVisitorIdType(piece.userId(), piece.key()));
    if (tags == nullptr) {
        return;
    }
    // A row with no tags sets an empty list, which differs from the unset value of a release
    // without a row.
    piece.setValue(fundamentals::Optional<std::vector<std::string>>(
        std::vector<std::string>(tags->tags().begin(), tags->tags().end())));
}

SubscriptionsVisitor::SubscriptionsVisitor(const std::vector<SubscriptionRelease>& releases,
                                           PullerEnvironmentInterface& environment)
    : LocalDbVisitor(Map{}), m_environment(environment)
{
    // The base starts with an empty map that is filled here, because the shared helper keeps the
    // first row and this visitor needs the last.
    m_data.reserve(releases.size());
    for (const auto& release : releases) {
        // insert_or_assign overwrites, so two rows for one release, first with list P and then
        // with list Q, leave Q. The lists are not merged.
        m_data.insert_or_assign(release.key(), release);
    }
}

void SubscriptionsVisitor::visit(SubscriptionsGamePiece& piece)
{
    piece.setUserId(localDbCurrentUser(m_environment));
    const auto* const release = find(piece.key());
    // No row means the release is in no subscription, so the piece gets an empty set and counts as
    // answered.
    piece.setValue(release == nullptr ? SubscriptionRelease::Subscriptions{} : release->subscriptions());
}

FeatureSettingsVisitor::FeatureSettingsVisitor(SettingsMap settings, PlayTasksMap playTasks,
                                               PullerEnvironmentInterface& environment)
    : m_settings(std::move(settings)), m_playTasks(std::move(playTasks)), m_environment(environment)
{
}

void FeatureSettingsVisitor::visit(FeatureSettingsGamePiece& piece)
{
    piece.setUserId(localDbCurrentUser(m_environment));
    const auto found = m_settings.find(piece.key());
    // Mixing a temporary and a map element makes this a copy, so it stays valid whichever side is
    // chosen. A release without stored settings gets the defaults of a ProductSettings made for
    // its key.
    const product_management::ProductSettings settings =
        found == m_settings.end() ? product_management::ProductSettings(piece.key()) : found->second;
    // operator[] adds an empty set for a release without play tasks, so a visit may change the map
    // and the reference is always valid.
    const auto& playTasks = m_playTasks[piece.key()];
    // The arguments are matched by position, so their order must follow the constructor of Value.
    piece.setValue(FeatureSettingsGamePiece::Value(settings.selectedBuildId, settings.selectedBranch,
                                                   settings.branchPassword, settings.customLaunchParameters,
                                                   settings.autoUpdateEnabled, settings.cloudStorageEnabled,
                                                   settings.overlayEnabled, settings.desktopShortcut, playTasks));
}

DiskSizeVisitor::DiskSizeVisitor(Map sizes) : LocalDbVisitor(std::move(sizes)) {}

void DiskSizeVisitor::visit(DiskSizeGamePiece& piece)
{
    const auto* const size = find(piece.key());
    if (size == nullptr) {
        return;
    }
    // A row in the table stands for a finished measurement, hence the fixed Success state.
    piece.setValue(DiskSizeGamePieceValue(DiskSizeImportState::Success, size->diskSize(), size->diskDrive()));
}

DelayedAutoUpdateVisitor::DelayedAutoUpdateVisitor(
    const std::vector<product_update_delaying::DelayedAutoUpdate>& updates)
    : LocalDbVisitor(localDbFirstRowPerKey<Map>(
          updates, [](const product_update_delaying::DelayedAutoUpdate& update) { return update.productId(); }))
{
}

void DelayedAutoUpdateVisitor::visit(DelayedUpdateGamePiece& piece)
{
    // Tested before a product id is made: another platform has no postponed updates.
    const auto productId = fundamentals::tryToProductId(piece.key());
    // The product id is dereferenced only when it exists; a foreign key and a missing row both end
    // as null and share the answer below.
    const auto* const update = productId.hasValue() ? find(*productId) : nullptr;
    if (update == nullptr) {
        piece.setValue(fundamentals::nullOpt);
        return;
    }
    piece.setValue(*update);
}

}  // namespace tolvan::user_library::internals::localdb_visitors
