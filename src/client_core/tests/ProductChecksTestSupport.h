#pragma once

#include "client_application/ProductEventProvider.h"
#include "client_core/ProductOperationsInterface.h"
#include "client_core/jobs/JobEventHandler.h"
#include "client_core/tests/TasksTestSupport.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SingleGameMode.h"
#include "product_management/ProductBuildIdentification.h"
#include "scheduling/JobRecords.h"
#include "test_support/ManualClock.h"
#include "ui/ProductSyncRequest.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Installed products with stored states and settings in a real main database, latest builds served
// by the content-service stand-in, and recording stand-ins for the client core's side of the checks.
namespace TolvanClient::product_checks_test {

// The core's product operations as calls, "<operation>:<arguments>"; the update targets as given.
class RecordingProductOperations : public tolvan::client::core::ProductOperationsInterface {
public:
    void scheduleUninstallProduct(const tolvan::fundamentals::ProductId& productId, bool launchedExternally,
                                  bool removeSaves) override;
    bool forgetProduct(const tolvan::fundamentals::ProductId& productId,
                       const tolvan::product_management::ProductLock& lock) override;
    void fetchProductDetailsAndScheduleInstallJobAsync(const tolvan::ui::ProductSyncRequest& request) override;
    tolvan::scheduling::JobAddingResult
    addUpdateProductJob(const tolvan::product_management::ProductBuildIdentification& target, bool repair) override;
    void scheduleInstallJobAsync(const tolvan::fundamentals::ProductId& productId,
                                 const tolvan::fundamentals::language::Language& language,
                                 const std::string& installPath) override;
    std::uint64_t fetchBuildIdForScanAndImport(const tolvan::fundamentals::ProductId& productId) override;

    std::vector<std::string> calls() const;
    std::vector<tolvan::product_management::ProductBuildIdentification> updateTargets() const;
    std::vector<tolvan::ui::ProductSyncRequest> syncRequests() const;

    bool forgetAnswer = true;
    // Empty: the look-up throws.
    tolvan::fundamentals::Optional<std::uint64_t> scannedBuildId;

private:
    void record(std::string call);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<tolvan::product_management::ProductBuildIdentification> m_targets;
    std::vector<tolvan::ui::ProductSyncRequest> m_requests;
};

// The core's job event handler as calls: "gameView:<id>:<language>:<flags>", "configuration:<id>".
class RecordingCheckEvents : public JobEventHandler {
public:
    void handleExtrasDownloadResult(const std::string&, const std::string&,
                                    tolvan::product_management::ProductOperationResult) override
    {
    }
    void fetchGameViewInformation(const tolvan::fundamentals::ProductId& productId,
                                  const tolvan::fundamentals::language::Language& language, bool first, bool second,
                                  bool third) override;
    void handleInstallResult(const JobResult<tolvan::fundamentals::ProductId>&) override {}
    void handleUpdateResult(const JobResult<tolvan::fundamentals::ProductId>&) override {}
    void handleNotificationFromJob(CoreNotificationBase notification) override;
    void
    handleProductConfigurationStored(const tolvan::product_management::ProductConfiguration& configuration) override;

    std::vector<std::string> calls() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// What of an installed product a check reads.
struct CheckedInstallation {
    tolvan::fundamentals::Optional<unsigned long long> buildId = 5117ULL;
    tolvan::fundamentals::Optional<unsigned long long> latestBuildId;
    std::set<tolvan::fundamentals::ProductId> dlcs;
    tolvan::fundamentals::language::Language language{"en-US"};
    bool autoUpdate = true;
    tolvan::fundamentals::Optional<tolvan::product_management::InstalledProduct::InstallationDate> installed;
};

// Product 1207 ("Tolvan Game"), installed or not as each test says, with builds 5117 and 5118 on
// the stand-in; the product events and postponements read settable clocks.
class ProductChecksTest : public tasks_test::ProductTaskTest {
protected:
    ProductChecksTest();
    ~ProductChecksTest() override;

    using Installation = CheckedInstallation;

    // Stores the state (and so the product's row) and, unless `installation` is empty, the
    // installed product with its settings; the database is committed afterwards.
    void storeProduct(tolvan::product_modification::ProductInstallationState installationState,
                      tolvan::product_modification::ProductOperationState operationState,
                      const tolvan::fundamentals::Optional<Installation>& installation = Installation{},
                      const std::string& id = "1207");
    // The builds list names these builds of 1207, the last one the latest (its DLCs in the
    // repository of each build as given, the latest build's tags, quoted, as given).
    void publishBuilds(const std::vector<std::uint64_t>& buildIds = {5117, 5118},
                       const std::vector<std::string>& dlcs = {}, const std::string& latestTags = "");
    // Commits the test's transaction, so that it sees what the checks stored and they see its rows.
    void commitDatabase();
    tolvan::product_modification::ProductState storedStateOf(const std::string& id = "1207");
    std::size_t buildsListHits();

    static inline const tolvan::fundamentals::ProductId gameId{"1207"};
    tolvan::test_support::ManualSteadyClock eventClock{std::chrono::steady_clock::time_point(std::chrono::hours(1000))};
    tolvan::test_support::ManualSystemClock systemClock{
        std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))};
    tolvan::content_system::testing_support::CdnTestSender signedOutCdn{cdn};
    tolvan::test_support::PlainAuthenticatedSender signedOut{signedOutCdn};
    tolvan::fundamentals::SingleGameMode singleGameMode;
    tolvan::fundamentals::AbortSignal abortSignal;
    RecordingProductOperations operations;
    RecordingCheckEvents events;
    std::vector<std::unique_ptr<tolvan::test_support::TestBuild>> builds;

private:
    bool m_featureAutoUpdateGames = true;
};

}  // namespace TolvanClient::product_checks_test
