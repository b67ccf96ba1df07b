/*
 * Describes the bulk reads of local data as five groups for retrieveGroup(), which skips a group
 * without pieces and otherwise calls its loader once. Each loader collects its rows, and the user
 * id where the query needs one, and gives them to a visitor that fills the pieces from memory.
 * Pieces of types not named here stay in the request for the caller to read singly.
 */
#include "user_library/pullers/BatchLocalPiecesRetriever.h"

#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_update_delaying/DelayedAutoUpdate.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/PlayTask.h"
#include "sql_fundamentals/ProductPurchaseDate.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/SubscriptionRelease.h"
#include "user_library/internals/localdb_visitors/LocalDbVisitors.h"

#include <memory>

namespace tolvan::user_library::internals {

namespace lvl = localdb_visitors;

namespace {

// One set for the life of the program, built on first use and shared by reference.
const std::set<std::string>& batchLocalStateTypes()
{
    static const std::set<std::string> types = {"localState"};
    return types;
}

}  // namespace

// Sixty "localState" pieces, for instance, cost one load here instead of sixty single reads.
// Groups run in the written order, and each part is handed over before the next group starts.
void BatchLocalPiecesRetriever::retrieveBatch(GamePiecesCollection& request) const
{
    retrieveGroup(request, batchLocalStateTypes(),
                  {"allProductStateRetrievalTime", "Error while retrieving all product state data from db: {}"},
                  [this] {
                      return std::make_unique<lvl::ProductStateVisitor>(
                          product_modification::allProductStatesByProductId(session()));
                  });
    retrieveGroup(request, {"subscriptions"},
                  {"allSubscriptionsRetrievalTime", "Error while retrieving all subscriptions data from db: {}"},
                  [this] {
                      // Fetched inside the loader, so a failing provider spoils this group only.
                      const unsigned long long userId = currentUserId();
                      return std::make_unique<lvl::SubscriptionsVisitor>(allSubscriptionReleasesFor(session(), userId),
                                                                         environment());
                  });
    // Two reads serve one type, so they share a sample and an error line. If either throws, no
    // visitor is made and the whole part is reported unfilled. The trailing true logs the error's
    // what() text instead of its shorter message.
    retrieveGroup(request, {"featureSettings"},
                  {"allProductSettingsAndAllPlayTasksRetrievalTime",
                   "Error while batch retrieving feature settings game data from db: {}.", true},
                  [this] {
                      const unsigned long long userId = currentUserId();
                      // The settings are read without a user; only the play tasks below depend on
                      // the id.
                      auto settings = product_management::mappedProductSettings(session());
                      auto playTasks = sql_fundamentals::allPlayTasksFor(session(), userId);
                      // Both results are moved, as they can be large and are not used here again.
                      return std::make_unique<lvl::FeatureSettingsVisitor>(std::move(settings), std::move(playTasks),
                                                                           environment());
                  });
    retrieveGroup(request, {"addedToLibraryDates"},
                  {"allPurchaseDatesRetrievalTime", "Error while retrieving all purchase dates data from db: {}"},
                  [this] {
                      const unsigned long long userId = currentUserId();
                      return std::make_unique<lvl::AddedDatesVisitor>(
                          sql_fundamentals::allProductPurchaseDatesFor(session(), userId), environment());
                  });
    // Reads the whole table, since the visitor picks the entries for the pieces at hand. No user
    // id is involved.
    retrieveGroup(
        request, {"delayedUpdate"},
        {"allDelayedAutoUpdateRetrievalTime", "Error while retrieving all delayed auto updates data from db: {}"},
        [this] {
            return std::make_unique<lvl::DelayedAutoUpdateVisitor>(
                sql_fundamentals::allEntries<product_update_delaying::DelayedAutoUpdate>(session()));
        });
}

}  // namespace tolvan::user_library::internals
