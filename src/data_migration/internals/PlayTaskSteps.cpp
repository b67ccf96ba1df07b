#include "data_migration/internals/DatabaseMigrationSteps.h"
#include "error_handling/TracedError.h"
#include "external_platforms_fundamentals/plugins/InstalledExternalProduct.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/PathAlgorithms.h"
#include "offline_products/MiniManifestContents.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/PlayTask.h"
#include "sql_fundamentals/UserPlayTasks.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace tolvan::data_migration::internals {

namespace {

using fundamentals::GameReleaseKey;
using product_storage::tolvan_db::TolvanDb;
using service_library::Logger;
using sql_fundamentals::PlayTask;

// The whole text in base 10; anything else (empty, signed, trailing characters, too large) throws.
std::uint64_t parseStoredUserId(const std::string& text)
{
    std::uint64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [position, error] = std::from_chars(text.data(), end, value, 10);
    if (error == std::errc::result_out_of_range) {
        throw std::out_of_range("The user ID '" + text + "' does not fit 64 bits.");
    }
    if (error != std::errc() || position != end) {
        throw std::invalid_argument("The user ID '" + text + "' is not a decimal number.");
    }
    return value;
}

std::uint64_t storedUserId()
{
    std::uint64_t userId = 0;
    try {
        userId = parseStoredUserId(preferences::Preferences::Instance().userId());
    } catch (const std::exception& error) {
        Logger::Error("Couldn't convert user ID from Preferences. Won't migrate user playtasks. Will create built in "
                      "tasks for installed games. Error {}.",
                      error_handling::shortErrorMessage(error));
        return 0;
    }
    if (userId == 0) {
        Logger::Info("Currently saved user ID in Preferences is empty. Won't migrate user playtasks.Will create built "
                     "in tasks for installed games.");
    }
    return userId;
}

void storeBuiltInPlayTasks(sql_fundamentals::DatabaseSession& session,
                           const product_management::InstalledProduct& product)
{
    const offline_products::MiniManifestContents contents(product.installPath(), product.productId(), false);
    for (const PlayTask& task :
         offline_products::convertMiniManifestToPlayTasks(contents, GameReleaseKey(product.productId()))) {
        session << task;
    }
}

// The user's tasks of the game run the game's primary executable; the game's own tasks are added.
// Without a primary task the user's tasks go.
void migrateUserPlayTasks(sql_fundamentals::DatabaseSession& session,
                          const product_management::InstalledProduct& product, std::uint64_t userId)
{
    const GameReleaseKey key(product.productId());
    sql_fundamentals::UserPlayTasks userTasks(key, userId);
    session >> userTasks;
    const offline_products::MiniManifestContents contents(product.installPath(), product.productId(), false);
    const auto primary = contents.primaryPlayTask();
    if (!primary) {
        userTasks.eraseAll();
        session << userTasks;
    } else {
        const std::string executablePath =
            fundamentals::path_algorithms::appendPath(product.installPath(), primary->path);
        const std::unordered_set<PlayTask> copies = userTasks.playTasks();
        userTasks.eraseAll();
        for (const PlayTask& task : copies) {
            userTasks.insert(PlayTask(task.gameReleaseKey(), task.userId(), task.order(), executablePath,
                                      task.commandLineArgs(), task.label(), task.type(), task.isPrimary()));
        }
    }
    for (const PlayTask& task : offline_products::convertMiniManifestToPlayTasks(contents, key)) {
        userTasks.insert(task);
    }
    session << userTasks;
}

void createExternalPrimaryPlayTask(sql_fundamentals::DatabaseSession& session,
                                   const external_platforms_fundamentals::InstalledExternalProduct& product)
{
    session << PlayTask(product.key(), fundamentals::nullOpt, 1, fundamentals::nullOpt, fundamentals::nullOpt,
                        fundamentals::nullOpt, sql_fundamentals::PlayTaskType::BuiltInPrimary, true);
}

}  // namespace

void createPlayTasksForInstalledGames()
{
    fundamentals::Optional<TolvanDb> database;
    try {
        const std::uint64_t userId = storedUserId();
        const std::vector<product_management::InstalledProduct> products =
            product_management::InstalledProducts::Instance().products();
        database.emplace("Create playtasks for installed games (createPlayTasksForInstalledGames migration)");
        sql_fundamentals::DatabaseSession& session = database->session();
        for (const product_management::InstalledProduct& product : products) {
            try {
                if (userId == 0) {
                    storeBuiltInPlayTasks(session, product);
                } else {
                    migrateUserPlayTasks(session, product, userId);
                }
            } catch (const std::exception& error) {
                Logger::Error("Failed to create playtasks from minimanifests for '{}', error {}.",
                              product.productId().str(), error_handling::shortErrorMessage(error));
            }
        }
        for (const auto& external :
             sql_fundamentals::allEntries<external_platforms_fundamentals::InstalledExternalProduct>(session)) {
            try {
                createExternalPrimaryPlayTask(session, external);
            } catch (const std::exception& error) {
                Logger::Error("Failed to create playtasks for external game '{}', error {}.", external.key().str(),
                              error_handling::shortErrorMessage(error));
            }
        }
    } catch (const std::exception& error) {
        Logger::Error("Failed to create PlayTasks for installed games while migrating data. Error {}",
                      error_handling::shortErrorMessage(error));
    }
    if (database) {
        database->release();
    }
}

}  // namespace tolvan::data_migration::internals
