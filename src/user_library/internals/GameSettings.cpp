/*
 * Turns a request from a game's page into stored settings and, where needed, a build to update to.
 * prepareGameSettings merges the request into the current settings without writing; its result
 * then goes to applyGameSettings together with the raw changes, because the merged settings no
 * longer show which values the request mentioned. applyGameSettings checks the play tasks first
 * and then writes inside one runAllOrNothing block. That block takes one of two paths: an
 * installed store game gets its product record, DLC marks and update decision handled under the
 * product lock, while any other game just gets its play tasks and settings rows.
 */
#include "user_library/internals/GameSettings.h"

#include "error_handling/TracedError.h"
#include "fundamentals/Join.h"
#include "fundamentals/QovGameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"
#include "message_queues/GameDataChangedPush.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ManuallyUninstalledDlc.h"
#include "product_management/ProductLocker.h"
#include "product_update_delaying/DelayedAutoUpdate.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/UserPlayTasks.h"
#include "user_library/internals/LinkedExecutables.h"
#include "user_library/internals/SynchronizerOperations.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace tolvan::user_library::internals {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using fundamentals::ProductId;
using product_management::InstalledProduct;
using product_management::ProductBuildIdentification;
using product_management::ProductSettings;
using service_library::Logger;

namespace {

// Only store games are installed products; the product id of any other key does not exist.
Optional<InstalledProduct> installedGameSettingsProduct(const GameReleaseKey& key)
{
    if (key.platform() != fundamentals::known_platform::Qov) {
        return fundamentals::nullOpt;
    }
    return product_management::InstalledProducts::Instance().tryProduct(ProductId(key));
}

// Assigning the inner optional covers both clearing and setting. With a field holding 7, an absent
// change keeps 7, a present but empty change leaves the field without a value, and a present 9
// makes it 9.
template <typename T>
void applySettingChange(Optional<T>& field, const SettingChange<T>& change)
{
    if (change) {
        field = *change;
    }
}

// The separator closes one quote and opens the next, and the log formats supply the outer pair:
// ids 1 and 2 inside '{}' read as '1', '2'.
std::string joinedProductIds(const std::set<ProductId>& ids)
{
    return fundamentals::string_algorithms::join(ids.begin(), ids.end(), "', '", &ProductId::str);
}

// The tasks come from a page: they must be this user's tasks of this game, and a custom task must
// start a file the user may run, as a linked executable must.
void verifyRequestedPlayTasks(const sql_fundamentals::UserPlayTasks& tasks)
{
    for (const sql_fundamentals::PlayTask& task : tasks.playTasks()) {
        tasks.verifyPlayTask(task);
        // Tasks of other types have been checked by verifyPlayTask and start no file chosen on the
        // page, so the file check is skipped for them.
        if (task.type() != sql_fundamentals::PlayTaskType::Custom) {
            continue;
        }
        // A custom task without a path goes through the same check as one with a path instead of
        // being passed over.
        const std::string path = task.executablePath().valueOr(std::string());
        if (checkLinkedExecutable(path) != LinkedExecutableCheck::Runnable) {
            throw error_handling::TracedError(
                fmt::format("The custom play task {} of '{}' names no file that can be run: '{}'.", task.order(),
                            tasks.key().str(), path));
        }
    }
}

// Brings the marks in line with the selection. With A and B installed and B and C selected, the
// marks of B and C are deleted and A is marked; a DLC that is neither installed nor selected keeps
// whatever mark it has.
void updateManuallyUninstalledDlcs(const GameReleaseKey& key, const InstalledProduct& installed,
                                   const std::set<ProductId>& selected, sql_fundamentals::DatabaseSession& session)
{
    const fundamentals::QovGameReleaseKey base(key);
    Logger::Info("User selected {} DLCs of '{}': '{}'. They will be unmarked as manually uninstalled.", selected.size(),
                 key.str(), joinedProductIds(selected));
    for (const ProductId& dlc : selected) {
        sql_fundamentals::deleteEntry(session, product_management::ManuallyUninstalledDlc(
                                                   base, fundamentals::QovGameReleaseKey(GameReleaseKey(dlc))));
    }
    std::set<ProductId> deselected;
    const auto& installedDlcs = installed.buildIdentification.dlcs;
    // std::set_difference needs both ranges sorted by the same order. The std::set of selected
    // DLCs is, so the installed DLCs must be kept in that order too.
    std::set_difference(installedDlcs.begin(), installedDlcs.end(), selected.begin(), selected.end(),
                        std::inserter(deselected, deselected.end()));
    Logger::Info("User deselected {} DLCs of '{}': '{}'. They will be marked as manually uninstalled.",
                 deselected.size(), key.str(), joinedProductIds(deselected));
    for (const ProductId& dlc : deselected) {
        session << product_management::ManuallyUninstalledDlc(base,
                                                              fundamentals::QovGameReleaseKey(GameReleaseKey(dlc)));
    }
}

// Takes the installed product by value: the copy receives the new settings and is stored, while
// the caller's object stays as it was. The changes arrive next to the merged settings because the
// update decision depends on what the request mentioned.
Optional<ProductBuildIdentification> applyInstalledGameSettings(
    const GameReleaseKey& key, InstalledProduct installed, const ProductSettings& settings,
    const SettingChange<std::uint64_t>& selectedBuild, const SettingChange<std::string>& branch,
    const Optional<bool>& autoUpdatesEnabled, const Optional<fundamentals::language::Language>& language,
    const Optional<std::set<ProductId>>& dlcs, bool automaticGameUpdates,
    const Optional<sql_fundamentals::UserPlayTasks>& playTasks, sql_fundamentals::DatabaseSession& session)
{
    const ProductId productId = installed.productId();
    // Taken before the first write: no other operation changes the game while its settings change.
    const product_management::ProductLock lock =
        product_management::ProductLocker::Instance().lock(productId, "storeGameSettings");
    if (playTasks) {
        session << *playTasks;
    }
    if (dlcs) {
        updateManuallyUninstalledDlcs(key, installed, *dlcs, session);
    } else {
        Logger::Info("Selected DLCs haven't changed for '{}'. Will not update manually uninstalled DLCs.", key.str());
    }

    // Clearing the selected build does not ask for an update by itself: the outer value is then
    // present but the inner one is empty, so this is false.
    const bool buildIdChangedToNonNull = selectedBuild && selectedBuild->hasValue();
    // For branch, language and DLCs, being present in the request is what counts, not a difference
    // from the installed state. Clearing the branch, or naming the one already in use, gives true.
    const bool branchChanged = branch.hasValue();
    const bool languageChanged = language.hasValue();
    const bool dlcChanged = dlcs.hasValue();
    const bool autoUpdateSettingReEnabled = autoUpdatesEnabled && *autoUpdatesEnabled;
    // Reads the merged settings, so it reflects the state after this request, combined with the
    // setting for all games passed in automaticGameUpdates.
    const bool autoUpdatesEnabledForProduct =
        product_management::isAutoUpdateEnabled(settings.autoUpdateEnabled, automaticGameUpdates);
    // Turning automatic updates on asks for an update only if they are then in effect for the
    // product. A request that does nothing but switch them on returns nothing when
    // isAutoUpdateEnabled still answers false.
    const bool updateRequired = buildIdChangedToNonNull || branchChanged || languageChanged || dlcChanged ||
                                (autoUpdateSettingReEnabled && autoUpdatesEnabledForProduct);
    Logger::Info("Update required={} after applying game settings for game '{}': build ID changed to non-null={}, "
                 "branch changed={}, language changed={}, DLC changed={}, auto-update product setting re-enabled={}, "
                 "and auto-updates enabled for product={}.",
                 updateRequired, productId.str(), buildIdChangedToNonNull, branchChanged, languageChanged, dlcChanged,
                 autoUpdateSettingReEnabled, autoUpdatesEnabledForProduct);
    // A postponed automatic update must not stay stored for a product that no longer updates
    // automatically. This runs whether or not an update is required now.
    if (!autoUpdatesEnabledForProduct) {
        sql_fundamentals::deleteEntry(session, product_update_delaying::DelayedAutoUpdate(productId));
    }

    // Only the settings of the record are replaced. Its build identification still describes what
    // is installed, and the wanted state leaves through the return value.
    const ProductBuildIdentification current = installed.buildIdentification;
    installed.settings = settings;
    product_management::InstalledProducts::Instance().store(installed, lock, session);
    if (!updateRequired) {
        return fundamentals::nullOpt;
    }
    // The build comes from the merged settings and not from the request, so a build that
    // prepareGameSettings dropped stays absent here. The value is converted by hand because
    // std::uint64_t and unsigned long long can be different types.
    Optional<unsigned long long> buildId;
    if (settings.selectedBuildId) {
        buildId = static_cast<unsigned long long>(*settings.selectedBuildId);
    }
    // DLCs and language fall back to the installed ones, while build and branch come from the
    // settings as they are. A request that only changes the language thus gives the current DLCs,
    // the new language and the stored build and branch.
    return ProductBuildIdentification(productId, buildId, dlcs ? *dlcs : current.dlcs,
                                      language ? *language : current.language, settings.selectedBranch,
                                      current.latestBuildId);
}

}  // namespace

// Keeps the old settings in base and edits a copy, so that the rules at the end can still see what
// was in force before the request.
ProductSettings prepareGameSettings(const GameReleaseKey& key, const SettingChange<std::uint64_t>& selectedBuild,
                                    const SettingChange<std::string>& branch,
                                    const SettingChange<std::string>& branchPassword, const Optional<bool>& overlay,
                                    const Optional<bool>& playTasksEnabled, const Optional<bool>& cloudStorage,
                                    const Optional<bool>& autoUpdate, sql_fundamentals::DatabaseSession& session)
{
    const Optional<InstalledProduct> installed = installedGameSettingsProduct(key);
    const ProductSettings base =
        installed ? installed->settings : ProductSettings::storedSettingsOrDefault(key, session);
    ProductSettings settings(base);
    settings.overlayEnabled = overlay.valueOr(base.overlayEnabled);
    settings.customLaunchParameters = playTasksEnabled.valueOr(base.customLaunchParameters);
    settings.cloudStorageEnabled = cloudStorage.valueOr(base.cloudStorageEnabled);
    settings.autoUpdateEnabled = autoUpdate.valueOr(base.autoUpdateEnabled);
    applySettingChange(settings.selectedBuildId, selectedBuild);
    applySettingChange(settings.selectedBranch, branch);
    applySettingChange(settings.branchPassword, branchPassword);

    // With automatic updates on and a request that only chooses build 42, the result keeps build
    // 42 and turns them off; otherwise the next automatic update could move the game off the
    // chosen build.
    if (selectedBuild && selectedBuild->hasValue() && !autoUpdate && base.autoUpdateEnabled) {
        Logger::Info("Build ID has changed to non-null while auto-updates are enabled and unchanged for game '{}'. "
                     "Disabling per-game auto-updates.",
                     key.str());
        settings.autoUpdateEnabled = false;
        return settings;
    }
    // Runs after the build has been merged, so it drops a build chosen earlier as well as one in
    // the same request: build 42 together with automatic updates on gives no selected build. A
    // request that does not mention automatic updates leaves a stored build alone.
    if (autoUpdate && settings.selectedBuildId && settings.autoUpdateEnabled) {
        Logger::Info("The game '{}' has a selected build ID and has enabled auto-updates, removing the selected build "
                     "ID.",
                     key.str());
        settings.selectedBuildId = fundamentals::nullOpt;
    }
    return settings;
}

// Both paths hand their result out through update, which the lambda captures by reference. It
// stays empty for a game that is not installed, where language and DLCs are not used at all.
Optional<ProductBuildIdentification>
applyGameSettings(const GameReleaseKey& key, unsigned long long userId, const ProductSettings& settings,
                  const SettingChange<std::uint64_t>& selectedBuild, const SettingChange<std::string>& branch,
                  const Optional<bool>& autoUpdatesEnabled, const Optional<fundamentals::language::Language>& language,
                  const Optional<std::set<ProductId>>& dlcs, bool automaticGameUpdates,
                  const Optional<PlayTaskSet>& playTasks, sql_fundamentals::DatabaseSession& session)
{
    Optional<sql_fundamentals::UserPlayTasks> userPlayTasks;
    if (playTasks) {
        userPlayTasks = sql_fundamentals::UserPlayTasks(key, userId, *playTasks);
        // Has to stay ahead of the write block, so that a refused task stops the request while the
        // database is still untouched.
        verifyRequestedPlayTasks(*userPlayTasks);
    }
    const Optional<InstalledProduct> installed = installedGameSettingsProduct(key);
    Optional<ProductBuildIdentification> update;
    runAllOrNothing(session, "Applying game settings", [&] {
        if (installed) {
            update = applyInstalledGameSettings(key, *installed, settings, selectedBuild, branch, autoUpdatesEnabled,
                                                language, dlcs, automaticGameUpdates, userPlayTasks, session);
            return;
        }
        if (userPlayTasks) {
            session << *userPlayTasks;
        }
        // Without an installed record the settings live in a row of their own, and
        // prepareGameSettings starts from the stored settings the next time.
        session << settings;
        Logger::Info("Skipping checking if update is needed after game settings change for '{}' because the game is "
                     "not installed.",
                     key.str());
    });
    // Generic games always take the path without an installed product, as the lookup accepts only
    // store keys. A present but empty task set still sends the push, since it too is a change of
    // the tasks.
    if (playTasks && key.platform() == fundamentals::known_platform::Generic) {
        communication::message_queues::pushGenericGameDataChangedForGrk(key);
    }
    return update;
}

}  // namespace tolvan::user_library::internals
