/*
 * Supplies the surroundings that available-operations checks read, with public members that a test
 * sets directly. Getters and returned functions look at those members when they are called, so a
 * change between two checks takes effect without building a new environment. Services that the
 * checks have no business with throw as soon as they are requested.
 */
#pragma once

#include "error_handling/TracedError.h"
#include "product_management/InstalledProduct.h"
#include "test_support/UnusedRequestSender.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/tests/PullerEnvironmentFakes.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tolvan::user_library::environment_test {

// A job queue's answer per product, as the test set it.
class SettableJobStateMonitor : public scheduling::JobStateMonitorInterface {
public:
    // Locked like the setter, so the question may come from another thread than the one that
    // prepares the answer. Products are kept by their text form, and a product once scheduled
    // stays scheduled.
    bool scheduledJobChangesProduct(const fundamentals::ProductId& productId) const override
    {
        const std::lock_guard lock(m_mutex);
        return m_products.count(productId.str()) != 0;
    }
    void setScheduled(const fundamentals::ProductId& productId)
    {
        const std::lock_guard lock(m_mutex);
        m_products.insert(productId.str());
    }

private:
    mutable std::mutex m_mutex;
    std::set<std::string> m_products;
};

// The puller environment of the available-operations checks: installed products, ownership, the
// game tracker, cloud saves and jobs as the test set them; requests are counted, never sent.
class AvailableOperationsTestEnvironment : public PullerEnvironmentInterface {
public:
    http::AuthenticatedRequestSender& sender() override { return requests; }
    authentication::UserOnlineState& onlineState() override { return online; }
    LanguageProvider clientLanguage() const override { return {}; }
    StoreLocaleProvider storeLocaleProvider() const override { return {}; }
    scheduling::SubSystemControllerInterface& subSystemController() override { return subSystems; }
    fundamentals::Optional<external_platforms::ExternalPlatformsControllerInterface&>
    externalPlatformsController() const override
    {
        // Read at each call, so a test can take the controller away between two pulls of the same
        // puller.
        if (!hasController) {
            return {};
        }
        return controller;
    }
    InstalledProductsFiller installedProductsFiller() override
    {
        // The function refers to this environment and reads the list when it runs. Products added
        // later are seen, but the function must not be used after the environment is gone.
        return [this] { return installed; };
    }
    fundamentals::Optional<product_management::InstalledProduct>
    installedProduct(const fundamentals::ProductId& productId) override
    {
        const auto found = std::find_if(installed.begin(), installed.end(),
                                        [&productId](const auto& product) { return product.productId() == productId; });
        // An unknown product gives an empty optional, not an error; with duplicates in the list
        // the first one wins.
        if (found == installed.end()) {
            return {};
        }
        return *found;
    }
    AutoUpdatesEnabledFiller autoUpdatesEnabledFiller() override
    {
        return [this] { return autoUpdates; };
    }
    const game_tracking::GameTrackerInterface& gameTracker() const override { return tracker; }
    website_data::ProductImagesManager& productImages() override
    {
        // Throwing spares building a real manager and makes a check that reaches for images fail
        // visibly.
        throw error_handling::TracedError("The checks use no product images.");
    }
    cloud_storage::CloudSavesSynchronizerInterface& cloudSavesSynchronizer() override { return cloudSaves; }
    UserIdProvider userIdProvider() override
    {
        return [] { return 77ULL; };
    }
    OwnedProductsFiller ownedProductsFiller() override
    {
        // Must agree with userIdProvider(): a request for another user than 77 gets an empty list,
        // so a check that mixes up users sees nothing owned.
        return [this](unsigned long long userId) {
            return userId == 77 ? owned : std::vector<fundamentals::GameReleaseKey>();
        };
    }
    const scheduling::JobStateMonitorInterface& jobStateMonitor() override { return jobs; }
    internals::GamePieceSynthesizerInterface& gamePieceSynthesizer() override
    {
        throw error_handling::TracedError("The checks synthesise no pieces.");
    }

    test_support::UnusedRequestSender requests;
    FakeOnlineState online;
    FakeSubSystemController subSystems;
    // Mutable because the const getter hands out a reference through which the controller can be
    // changed.
    mutable FakeExternalPlatformsController controller;
    bool hasController = true;
    std::vector<product_management::InstalledProduct> installed;
    bool autoUpdates = true;
    FakeGameTracker tracker;
    FakeCloudSavesSynchronizer cloudSaves;
    SettableJobStateMonitor jobs;
    std::vector<fundamentals::GameReleaseKey> owned;
};

}  // namespace tolvan::user_library::environment_test
