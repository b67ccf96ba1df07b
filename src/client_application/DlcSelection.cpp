/*
 * Gathers the inputs of the automatic DLC selection rule and turns the keys it returns into
 * product ids. A first installation feeds the rule from the given configuration alone, while an
 * update reads the database through callables and adds the DLCs that are kept anyway.
 */
#include "client_application/DlcSelection.h"

#include "fundamentals/QovGameReleaseKey.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/ProductConfigurationOverride.h"
#include "product_management/InstallationConfiguration.h"
#include "product_management/ManuallyUninstalledDlc.h"
#include "product_management/ProductConfiguration.h"
#include "product_storage/TolvanDb.h"
#include "sql_fundamentals/EntryOperations.h"
#include "json/Object.h"

#include <algorithm>
#include <iterator>

namespace tolvan::client_application {

namespace {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using fundamentals::ProductId;
using product_management::InstallationConfiguration;

// Keys that have no product id are left out without an error, and the set drops duplicates.
std::set<ProductId> selectedDlcIds(const std::vector<GameReleaseKey>& keys)
{
    std::set<ProductId> ids;
    for (const GameReleaseKey& key : keys) {
        if (const auto id = fundamentals::tryToProductId(key); id.hasValue()) {
            ids.insert(*id);
        }
    }
    return ids;
}

// The installation configuration on a main-database session of its own.
Optional<InstallationConfiguration> updateInstallationConfiguration(const ProductId& baseId)
{
    // The session lasts only for this call; the configuration is returned by value and does not
    // depend on it.
    product_storage::tolvan_db::TolvanDb database("UpdateProductTask::selectDlcs (installation configuration)");
    return installationConfigurationFor(baseId, database.session());
}

}  // namespace

Optional<InstallationConfiguration> installationConfigurationFor(const ProductId& baseId,
                                                                 sql_fundamentals::DatabaseSession& session)
{
    const preferences::ProductConfigurationOverride localOverride =
        preferences::config_preferences::overrideProductConfiguration(baseId);
    // An override replaces the stored configuration as a whole: nothing is merged, and the session
    // is not used.
    if (localOverride.installation.hasValue()) {
        return InstallationConfiguration::fromJson(baseId, *localOverride.installation);
    }
    // Only the base id is filled in, to serve as the key for the lookup; retrieve() loads the
    // rest. A missing row gives an empty result, which is not the same as a stored configuration
    // without content.
    InstallationConfiguration stored(baseId, fundamentals::nullOpt, {});
    if (!sql_fundamentals::hasEntry(session, stored)) {
        return fundamentals::nullOpt;
    }
    stored.retrieve(session);
    return stored;
}

std::set<ProductId> selectDlcsDuringInstallation(const ProductId& base, const std::set<ProductId>& availableDlcs,
                                                 const product_management::ProductConfiguration& configuration)
{
    const fundamentals::QovGameReleaseKey baseKey{GameReleaseKey(base)};
    const Optional<InstallationConfiguration> installation = configuration.installation;
    // The list of manual uninstallations is deliberately empty here, so the rule cannot leave out
    // a DLC because of an earlier removal.
    return selectedDlcIds(product_management::selectDlcsForAutomaticInstallation(
        baseKey, fundamentals::toGameReleaseKeyVector(availableDlcs),
        [] { return product_management::ManuallyUninstalledDlcs(); }, [installation] { return installation; }));
}

std::set<ProductId> selectDlcsDuringUpdate(const GameReleaseKey& base, const std::set<ProductId>& currentDlcs,
                                           const std::set<ProductId>& availableDlcs)
{
    std::set<ProductId> result;
    // Both sets are sorted the same way, as the algorithm requires. With current DLCs {1, 2, 3}
    // and available {2, 3, 4} this keeps {2, 3}; if the rule then selects {4}, the result is {2,
    // 3, 4}, and 1 is dropped because the target build no longer offers it.
    std::set_intersection(currentDlcs.begin(), currentDlcs.end(), availableDlcs.begin(), availableDlcs.end(),
                          std::inserter(result, result.end()));

    const fundamentals::QovGameReleaseKey baseKey{base};
    const ProductId baseId(base);
    // Each of the two callables opens a database session of its own when it is called, not before.
    const auto manuallyUninstalled = [&baseKey] {
        product_storage::tolvan_db::TolvanDb database("UpdateProductTask::selectDlcs (manually uninstalled DLCs)");
        return product_management::allManuallyUninstalledDlcsFor(database.session(), baseKey);
    };
    const auto installation = [&baseId] { return updateInstallationConfiguration(baseId); };
    const std::set<ProductId> selected = selectedDlcIds(product_management::selectDlcsForAutomaticInstallation(
        baseKey, fundamentals::toGameReleaseKeyVector(availableDlcs), manuallyUninstalled, installation));
    // This is a union, so a DLC kept above stays even when the rule does not select it.
    result.insert(selected.begin(), selected.end());
    return result;
}

}  // namespace tolvan::client_application
