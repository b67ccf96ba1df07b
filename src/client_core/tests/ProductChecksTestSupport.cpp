#include "client_core/tests/ProductChecksTestSupport.h"

#include "client_core/CoreNotification.h"
#include "error_handling/TracedError.h"
#include "fundamentals/StdChronoClock.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProduct.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "test_support/TestBuildGeneration1.h"

#include <fmt/format.h>

namespace TolvanClient::product_checks_test {

// Takes the mutex itself, so callers that also keep a request or a target let go of it first.
void RecordingProductOperations::record(std::string call)
{
    const std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

void RecordingProductOperations::scheduleUninstallProduct(const tolvan::fundamentals::ProductId& productId,
                                                          bool launchedExternally, bool removeSaves)
{
    // Flags are written as words, for example "uninstall:1207:false:true" for an uninstallation
    // not launched externally that removes the saves.
    record(fmt::format("uninstall:{}:{}:{}", productId.str(), launchedExternally, removeSaves));
}

bool RecordingProductOperations::forgetProduct(const tolvan::fundamentals::ProductId& productId,
                                               const tolvan::product_management::ProductLock& lock)
{
    // The lock's name is part of the entry, so a test can tell under which lock the product was
    // forgotten. The answer is whatever the test put into forgetAnswer.
    record(fmt::format("forget:{}:{}", productId.str(), lock.name()));
    return forgetAnswer;
}

void RecordingProductOperations::fetchProductDetailsAndScheduleInstallJobAsync(
    const tolvan::ui::ProductSyncRequest& request)
{
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    record(fmt::format("fetchAndInstall:{}:{}", request.productId().str(), request.installationPath()));
}

tolvan::scheduling::JobAddingResult
RecordingProductOperations::addUpdateProductJob(const tolvan::product_management::ProductBuildIdentification& target,
                                                bool repair)
{
    {
        // Stored before the call is recorded, in a separate locked step: whoever sees the
        // "update:" entry in calls() also finds its target in updateTargets().
        const std::lock_guard lock(m_mutex);
        m_targets.push_back(target);
    }
    // The entry leaves out the build, so "update:1207:false" looks the same for different targets;
    // updateTargets() has the details.
    record(fmt::format("update:{}:{}", target.productId.str(), repair));
    return tolvan::scheduling::JobAddingResult(std::uint32_t{1});
}

void RecordingProductOperations::scheduleInstallJobAsync(const tolvan::fundamentals::ProductId& productId,
                                                         const tolvan::fundamentals::language::Language& language,
                                                         const std::string& installPath)
{
    record(fmt::format("install:{}:{}:{}", productId.str(), language.code(), installPath));
}

std::uint64_t RecordingProductOperations::fetchBuildIdForScanAndImport(const tolvan::fundamentals::ProductId& productId)
{
    // Recorded before the possible throw, so a request that fails shows up in calls() as well.
    record("scanBuildId:" + productId.str());
    if (!scannedBuildId.hasValue()) {
        throw tolvan::error_handling::TracedError("No build found on disk.");
    }
    return *scannedBuildId;
}

std::vector<std::string> RecordingProductOperations::calls() const
{
    const std::lock_guard lock(m_mutex);
    // The copy is made before the guard unlocks, so a call recorded meanwhile cannot disturb it.
    return m_calls;
}

std::vector<tolvan::product_management::ProductBuildIdentification> RecordingProductOperations::updateTargets() const
{
    const std::lock_guard lock(m_mutex);
    return m_targets;
}

std::vector<tolvan::ui::ProductSyncRequest> RecordingProductOperations::syncRequests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

void RecordingCheckEvents::fetchGameViewInformation(const tolvan::fundamentals::ProductId& productId,
                                                    const tolvan::fundamentals::language::Language& language,
                                                    bool first, bool second, bool third)
{
    const std::lock_guard lock(m_mutex);
    m_calls.push_back(fmt::format("gameView:{}:{}:{}:{}:{}", productId.str(), language.code(), first, second, third));
}

// Leaves no trace in calls(), so tests cannot tell from there whether a job sent a notification.
void RecordingCheckEvents::handleNotificationFromJob(CoreNotificationBase /*notification*/) {}

void RecordingCheckEvents::handleProductConfigurationStored(
    const tolvan::product_management::ProductConfiguration& configuration)
{
    const std::lock_guard lock(m_mutex);
    m_calls.push_back("configuration:" + configuration.productId().str());
}

std::vector<std::string> RecordingCheckEvents::calls() const
{
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

ProductChecksTest::ProductChecksTest()
{
    tolvan::client_application::ProductEventProvider::setClock(eventClock);
    tolvan::client_application::ProductEventProvider::clearEventsForAllProducts();
    // Read before it is overwritten, since the destructor puts this value back.
    m_featureAutoUpdateGames = tolvan::preferences::Preferences::Instance().featureAutoUpdateGames();
    tolvan::preferences::Preferences::Instance().setFeatureAutoUpdateGames(true);
}

ProductChecksTest::~ProductChecksTest()
{
    tolvan::preferences::Preferences::Instance().setFeatureAutoUpdateGames(m_featureAutoUpdateGames);
    tolvan::client_application::ProductEventProvider::clearEventsForAllProducts();
    // The clock is set on the class and not on an object, so the test's clock would otherwise stay
    // in place for later tests in the same process.
    tolvan::client_application::ProductEventProvider::setClock(tolvan::fundamentals::stdChronoClock);
}

// The state is stored in every case; settings, language and installed product follow only when an
// installation is given. The language is selected by its code, so a code missing from Languages
// adds no row, and OR IGNORE lets the same installation be stored again without a conflict there.
// An installation without a build id gets NULL.
void ProductChecksTest::storeProduct(tolvan::product_modification::ProductInstallationState installationState,
                                     tolvan::product_modification::ProductOperationState operationState,
                                     const tolvan::fundamentals::Optional<Installation>& installation,
                                     const std::string& id)
{
    namespace pm = tolvan::product_management;
    const tolvan::fundamentals::ProductId productId(id);
    session() << tolvan::product_modification::ProductState(productId, installationState, operationState);
    if (installation.hasValue()) {
        pm::ProductSettings settings(tolvan::fundamentals::GameReleaseKey(productId), installation->autoUpdate);
        // The same settings object goes into the installed product below, so the two agree on
        // automatic updates.
        session() << settings;
        // The installed build's languages, which the installed product's row refers to.
        execute(
            fmt::format("INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT {}, {}, id "
                        "FROM Languages WHERE code = '{}'",
                        id, installation->buildId.hasValue() ? std::to_string(*installation->buildId) : "NULL",
                        installation->language.code()));
        const pm::InstalledProduct product(
            pm::ProductBuildIdentification(productId, installation->buildId, installation->dlcs, installation->language,
                                           tolvan::fundamentals::nullOpt, installation->latestBuildId),
            2, (m_folder / "Games" / id).string(), settings, pm::ProductConfiguration(productId),
            installation->installed);
        // Storing requires the product's lock. It ends with this block, so the fixture does not
        // hold the product when a check or another thread wants it.
        const auto lock = pm::ProductLocker::Instance().lock(productId, "ProductChecksTest");
        pm::InstalledProducts::Instance().store(product, lock, session());
    }
    commitDatabase();
}

// Expects the ids oldest first and lists them newest first: {5116, 5117} is answered as 5117,
// 5116, and only 5117 carries `latestTags`. The tags go by value, so a repeated last id would
// carry them twice. Without ids the loop is skipped and the answer is an empty list. Ids from an
// earlier call are not included.
void ProductChecksTest::publishBuilds(const std::vector<std::uint64_t>& buildIds, const std::vector<std::string>& dlcs,
                                      const std::string& latestTags)
{
    std::vector<std::string> items;
    for (const std::uint64_t buildId : buildIds) {
        // A copy for each build, so the DLCs added below do not pile up from one build to the next
        // or change the fixture's repository.
        tolvan::test_support::TestRepository published = repository;
        published.buildId = std::to_string(buildId);
        for (const std::string& dlc : dlcs) {
            published.products.push_back({dlc, "Tolvan Game DLC " + dlc, "", ""});
            published.depots.push_back(tolvan::test_support::TestDepot{dlc, {"*"}, {{"dlc" + dlc + ".dat", dlc}}, {}});
        }
        builds.push_back(std::make_unique<tolvan::test_support::TestBuild>(cdn, published));
        // Newest first, as the service lists them.
        items.insert(items.begin(),
                     fmt::format(R"({{"product_id": "1207", "build_id": {}, "generation": 2, "version_name": "v{}", )"
                                 R"("public": true, "tags": [{}], "urls": [{}]}})",
                                 buildId, buildId, buildId == buildIds.back() ? latestTags : "",
                                 cdn.cdnEntryJson(0, builds.back()->path(), 1, 3)));
    }
    const std::string answer = tolvan::test_support::TestBuildGeneration1::buildsListJson(items);
    // The answer is captured by copy because the handler runs after this function has returned.
    cdn.contentService().on("/products/1207/os/osx/builds", [answer](const tolvan::test_support::RecordedRequest&) {
        return tolvan::test_support::ScriptedResponse::json(200, answer);
    });
}

void ProductChecksTest::commitDatabase()
{
    // Released and taken again at once, so that what was stored becomes visible to the tasks' own
    // sessions while the fixture still has a session to go on with.
    m_database->release();
    m_database->reacquire();
}

tolvan::product_modification::ProductState ProductChecksTest::storedStateOf(const std::string& id)
{
    // Starts the read on a fresh session, so that it finds what tasks on other threads have stored
    // since.
    commitDatabase();
    tolvan::product_modification::ProductState state{tolvan::fundamentals::ProductId(id)};
    // A product without a row does not throw; the caller gets the state as it was built from the
    // id alone.
    session() >> tolvan::sql_fundamentals::noThrowMissingEntity >> state;
    return state;
}

std::size_t ProductChecksTest::buildsListHits()
{
    // Must be the same path that publishBuilds() answers. It counts requests for product 1207
    // only.
    return cdn.contentService().hits("/products/1207/os/osx/builds");
}

}  // namespace TolvanClient::product_checks_test
