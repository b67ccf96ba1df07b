#include "content_system/BuildSelectionStrategy.h"
#include "content_system/LatestProductInfo.h"
#include "content_system/ProductRetrieval.h"
#include "content_system/RepositoryManifest.h"
#include "data_migration/internals/DatabaseMigrationSteps.h"
#include "data_migration/internals/MigrationHttpClient.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Join.h"
#include "fundamentals/QovGameReleaseKey.h"
#include "http/HttpClientManager.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ManuallyUninstalledDlc.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/SleepController.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/WriteStatement.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::data_migration::internals {

namespace {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using service_library::Logger;
using namespace Poco::Data::Keywords;

using BaseAndDlc = std::pair<GameReleaseKey, GameReleaseKey>;

std::string stringifySecond(const BaseAndDlc& pair)
{
    return pair.second.str();
}

void noteNotInstalledDlcs(http::HttpClientManager& client, const product_management::InstalledProduct& product,
                          std::vector<BaseAndDlc>& notInstalled)
{
    const ProductId& productId = product.productId();
    content_system::RepositoryManifest manifest(productId, "", "");
    const content_system::LatestProductInfo info = content_system::ProductRetrieval::latestProductInfo(
        productId, content_system::BuildSelectionStrategy{}, product.buildIdentification.branch,
        product.settings.branchPassword,
        product.buildIdentification.buildId.map([](unsigned long long id) { return std::uint64_t{id}; }),
        fundamentals::AbortSignal::nonAbortable_, client, manifest);
    for (const ProductId& dlc : info.dlcs) {
        if (product.buildIdentification.dlcs.contains(dlc)) {
            Logger::Debug("DLC '{}' of product '{}' is installed. Will not be marked as manually uninstalled.",
                          dlc.str(), productId.str());
            continue;
        }
        notInstalled.emplace_back(GameReleaseKey(productId), GameReleaseKey(dlc));
    }
}

// The DLC's product row with the base as its parent; a row already there takes that parent and
// loses its name. An update in place keeps the rows that refer to the product.
void storeDlcProduct(sql_fundamentals::DatabaseSession& session, const BaseAndDlc& pair)
{
    const std::uint64_t dlc = ProductId(pair.second.platformProductId()).asNumber();
    const std::uint64_t base = ProductId(pair.first.platformProductId()).asNumber();
    sql_fundamentals::WriteStatement statement(session);
    statement << "INSERT INTO Products (id, parentId, name) VALUES (:id, :parentId, NULL) ON CONFLICT (id) DO UPDATE "
                 "SET parentId = excluded.parentId, name = NULL;",
        bind(dlc), bind(base), sql_fundamentals::now;
}

}  // namespace

void markNotInstalledDlcsAsUninstalled()
{
    Logger::Info("Performing migration for automatic DLC installation to mark not installed DLCs as uninstalled.");
    product_storage::tolvan_db::TolvanDb database("markNotInstalledDlcsAsUninstalled");
    sql_fundamentals::DatabaseSession& session = database.session();
    std::vector<BaseAndDlc> notInstalled;
    {
        // Never told of a sleep, so it never sleeps.
        const scheduling::SleepController sleepController;
        const std::unique_ptr<http::HttpClientManager> client = makeMigrationHttpClient(sleepController);
        for (const product_management::InstalledProduct& product :
             product_management::InstalledProducts::Instance().products()) {
            try {
                noteNotInstalledDlcs(*client, product, notInstalled);
            } catch (const std::exception& error) {
                Logger::Error("Failed to retrieve not installed DLCs for product '{}': {}", product.productId().str(),
                              error_handling::shortErrorMessage(error));
            }
        }
    }
    Logger::Info(
        "Found {} not installed DLCs: '{}'.", notInstalled.size(),
        fundamentals::string_algorithms::join(notInstalled.begin(), notInstalled.end(), "', '", stringifySecond));
    sql_fundamentals::DatabaseSessionLockGuard guard("markNotInstalledDlcsAsUninstalled", session);
    for (const BaseAndDlc& pair : notInstalled) {
        storeDlcProduct(session, pair);
        session << product_management::ManuallyUninstalledDlc(fundamentals::QovGameReleaseKey(pair.first),
                                                              fundamentals::QovGameReleaseKey(pair.second));
    }
    database.release();
    guard.release();
}

}  // namespace tolvan::data_migration::internals
