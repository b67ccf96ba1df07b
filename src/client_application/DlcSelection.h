#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <set>

namespace tolvan::product_management {
class InstallationConfiguration;
class ProductConfiguration;
}  // namespace tolvan::product_management
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

// Which DLCs to install together with a game: the inputs of the product-management rule for an
// installation from scratch and for an update. Both run on the caller's thread; database and
// configuration errors pass to the caller.
namespace tolvan::client_application {

// The installation rules of the game for an update: the override of "config.json", else the
// configuration stored for the game, else none.
fundamentals::Optional<product_management::InstallationConfiguration>
installationConfigurationFor(const fundamentals::ProductId& baseId, sql_fundamentals::DatabaseSession& session);

// The available DLCs that the product's installation configuration allows (all without one); DLCs
// the user uninstalled by hand are selected again.
std::set<fundamentals::ProductId>
selectDlcsDuringInstallation(const fundamentals::ProductId& base,
                             const std::set<fundamentals::ProductId>& availableDlcs,
                             const product_management::ProductConfiguration& configuration);

// The current DLCs that the target build still offers, whatever the rule says, and the available
// ones the rule selects: not uninstalled by hand (main database) and allowed by the configuration,
// from the local override of "config.json", else the one stored in the main database, else none.
// `base` is a key of the store's own platform.
std::set<fundamentals::ProductId> selectDlcsDuringUpdate(const fundamentals::GameReleaseKey& base,
                                                         const std::set<fundamentals::ProductId>& currentDlcs,
                                                         const std::set<fundamentals::ProductId>& availableDlcs);

}  // namespace tolvan::client_application
