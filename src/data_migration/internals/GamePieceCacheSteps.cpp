/*
 * Removes or converts generically cached game pieces in two migration steps built on the same
 * frame. Each step opens the main database and takes a write lock inside a try block, works
 * through the GenericPieceCache functions, logs what went wrong, and then commits through
 * commitCacheStep outside the try. Those cache functions log their own SQL errors, so the handlers
 * here see failures of opening, locking and JSON reading. The conversion gathers all new states in
 * memory before it writes, and deletes the old types last.
 */
#include "data_migration/internals/DatabaseMigrationSteps.h"
#include "data_migration/internals/GenericPieceCache.h"
#include "error_handling/TracedError.h"
#include "fundamentals/GameReleaseKey.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "website_data/StoreProductState.h"
#include "json/JsonError.h"
#include "json/Object.h"

#include <fmt/format.h>

#include <map>
#include <string>
#include <unordered_set>

namespace tolvan::data_migration::internals {

namespace {

using fundamentals::GameReleaseKey;
using product_storage::tolvan_db::TolvanDb;
using service_library::Logger;

// These strings are matched against the type column of GamePieceTypes, so changing one would make
// the rows already stored under it unfindable.
constexpr const char* productLinksPieceType = "productLinks";
constexpr const char* isPreorderPieceType = "isPreorder";
constexpr const char* isEarlyAccessPieceType = "isEarlyAccess";
constexpr const char* storeProductStatePieceType = "storeProductState";

// The flag member of a cached value: none when missing or null. The JSON layer's own reading
// turns any text into a boolean, so the type is checked here: another type throws JsonError.
bool isFlagSet(const json::Object& value, const std::string& flagName)
{
    // get gives an empty value for a missing key and for null alike, so one test covers both.
    const Poco::Dynamic::Var member = value.underlying().get(flagName);
    if (member.isEmpty()) {
        return false;
    }
    // The type must be exactly bool, which is also what extract<bool> requires. The text "false"
    // and the number 1 both throw.
    if (member.type() != typeid(bool)) {
        // The error leaves findGamesWithOptionalFlagSet too and ends the conversion. Both flag
        // types are read before the first write, so one such value means that no state is added
        // and the old pieces stay.
        throw json::JsonError(
            fmt::format("The value of the field '{}' in 'Object' is not a boolean: {}", flagName, value.stringify()));
    }
    return member.extract<bool>();
}

// The releases whose generic piece of the type is a JSON object with the flag member set to true;
// values that are no JSON object are skipped.
std::unordered_set<GameReleaseKey> findGamesWithOptionalFlagSet(sql_fundamentals::DatabaseSession& session,
                                                                const std::string& pieceType,
                                                                const std::string& flagName)
{
    // For isPreorder, {"isPreorder": true} puts the release in the set, {"isPreorder": false} and
    // {} do not, and [] is skipped as no object.
    std::unordered_set<GameReleaseKey> flagged;
    for (const auto& [key, text] : allGenericallyCachedPiecesOfType(session, pieceType)) {
        const fundamentals::Optional<json::Object> value = json::Object::parse(text);
        if (!value) {
            continue;
        }
        if (isFlagSet(*value, flagName)) {
            flagged.insert(key);
        }
    }
    return flagged;
}

// The text is an object with the single member "state"; the caller builds it once per state and
// reuses it for every release.
std::string storeProductStateText(website_data::StoreProductState state)
{
    json::Object object;
    object.set("state", state);
    return object.stringify();
}

// Commits what the step wrote, after its failures were logged: a failed commit leaves the step as
// the main database's error. The write lock goes after the commit.
void commitCacheStep(fundamentals::Optional<TolvanDb>& database,
                     fundamentals::Optional<sql_fundamentals::DatabaseSessionLockGuard>& guard)
{
    // Either Optional may be empty: both are when opening the database failed, and only the guard
    // is when taking the lock failed.
    if (database) {
        database->release();
    }
    if (guard) {
        guard->release();
    }
}

}  // namespace

void removeProductLinksFromCache()
{
    // Both live outside the try so that they survive a logged failure and can still be committed
    // and released. The guard is declared second because it works on the database's session and so
    // has to be destroyed first.
    fundamentals::Optional<TolvanDb> database;
    fundamentals::Optional<sql_fundamentals::DatabaseSessionLockGuard> guard;
    try {
        database.emplace("removeProductLinksFromCache");
        guard.emplace("removeProductLinksFromCache session unlock", database->session());
        // Deletes the pieces only; the type's own row in GamePieceTypes stays.
        removeGamePiecesFromGenericCache(database->session(), productLinksPieceType);
    } catch (const std::exception& error) {
        Logger::Error("Failed to remove '{}' game pieces from the generic cache: {}", productLinksPieceType,
                      error_handling::shortErrorMessage(error));
    } catch (...) {
        Logger::Error("Failed to remove '{}' game pieces from the generic cache due to unknown error.",
                      productLinksPieceType);
    }
    commitCacheStep(database, guard);
}

void migrateToStoreProductState()
{
    fundamentals::Optional<TolvanDb> database;
    fundamentals::Optional<sql_fundamentals::DatabaseSessionLockGuard> guard;
    try {
        // Both texts are made before the database is opened, so a failure here leaves nothing to
        // commit or unlock.
        const std::string preorder = storeProductStateText(website_data::StoreProductState::Preorder);
        const std::string earlyAccess = storeProductStateText(website_data::StoreProductState::EarlyAccess);
        database.emplace("migrateToStoreProductState");
        sql_fundamentals::DatabaseSession& session = database->session();
        guard.emplace("migrateToStoreProductState session unlock", session);
        // emplace does not replace an existing key, so the order of the two loops sets the
        // priority. With A flagged as preorder and both A and B as early access, the map ends with
        // A as preorder and B as early access.
        std::map<GameReleaseKey, std::string> states;
        for (const GameReleaseKey& key : findGamesWithOptionalFlagSet(session, isPreorderPieceType, "isPreorder")) {
            states.emplace(key, preorder);
        }
        // A game flagged both ways keeps "preorder".
        for (const GameReleaseKey& key :
             findGamesWithOptionalFlagSet(session, isEarlyAccessPieceType, "isEarlyAccess")) {
            states.emplace(key, earlyAccess);
        }
        for (const auto& [key, text] : states) {
            addGamePieceToGenericCache(session, storeProductStatePieceType, key, text);
        }
        // Deleting a type takes its pieces along, and the states are derived from those pieces, so
        // this comes after the reading and writing. A later run finds no flags and adds nothing.
        removeGamePieceType(session, isEarlyAccessPieceType);
        removeGamePieceType(session, isPreorderPieceType);
    } catch (const std::exception& error) {
        Logger::Error("Error while migrating '{}' and '{}' game pieces to '{}': {}", isEarlyAccessPieceType,
                      isPreorderPieceType, storeProductStatePieceType, error_handling::shortErrorMessage(error));
    } catch (...) {
        Logger::Error("Unknown error while migrating '{}' and '{}' game pieces to '{}'.", isEarlyAccessPieceType,
                      isPreorderPieceType, storeProductStatePieceType);
    }
    // Reached after a logged failure too, so rows written before it are committed.
    commitCacheStep(database, guard);
}

}  // namespace tolvan::data_migration::internals
