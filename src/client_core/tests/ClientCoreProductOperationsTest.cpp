/*
 * Checks that a fully built client core carries out the product operations called on it. Each test
 * builds the core, pumps until it is initialised and only then starts capturing the log, so
 * start-up lines do not count. The effects are read from recorded calls, return values and log
 * lines.
 */
#include "client_application/CommandDecision.h"
#include "client_application/ExternalEvents.h"
#include "client_core/ClientCore.h"
#include "client_core/job_list/StorageDBSerializer.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_management/ProductLocker.h"
#include "scheduling/JobRecords.h"
#include "service_library/LogCapture.h"
#include "website_data_legacy/ProductDetails.h"

#include "ClientCoreTestSupport.h"

#include <gtest/gtest.h>

// The real client core passes its product operations on to the object that serves them.
namespace TolvanClient {
namespace {

using tolvan::fundamentals::ProductId;
using tolvan::product_management::UpdateCheckMode;

class ClientCoreProductOperationsTest : public core_test::ClientCoreFixture {};

TEST_F(ClientCoreProductOperationsTest, TheCoreServesItsProductOperations)
{
    makeCore(tolvan::connectivity::ApiStatus::Online, recordingParts());
    ASSERT_TRUE(pumpUntilInitialized());
    tolvan::service_library::LogCapture capture;

    // The requester, the product and the mode must all arrive unchanged, and exactly once.
    core->scheduleSingleProductCheckTask("x", ProductId("7"), UpdateCheckMode::ForceUpdate);
    EXPECT_EQ(singleChecks(), (std::vector<SingleCheck>{{"x", "7", UpdateCheckMode::ForceUpdate}}));

    // Product 9 was never installed, so the command ends in the "not known" line; a
    // default-constructed sink is enough for it.
    core->handleExternalCommand(
        {ProductId("9"), tolvan::client_application::ExternalCommand::Type::UninstallationStarted},
        tolvan::client_application::CommandDecisionSink());
    EXPECT_EQ(capture.count("Received external command 'uninstallStarted' for product '9' but it is not known."), 1U);
    EXPECT_TRUE(core->installedProductDetailsList().empty());
    // The call takes a lock on the same product, obtained here under the name "test". Even with
    // the lock held, the result is false for a product that is not installed.
    EXPECT_FALSE(core->forgetProduct(
        ProductId("9"), tolvan::product_management::ProductLocker::Instance().lock(ProductId("9"), "test")));
    // The capture has been open since before the first operation, so this zero covers all the
    // calls above.
    EXPECT_EQ(capture.count("is not served by this client"), 0U);
}

TEST_F(ClientCoreProductOperationsTest, AnUpdateInSingleGameModeNeverReachesTheQueue)
{
    // Set before the core is built, so the mode is already on during initialisation.
    singleGameMode.enabled = true;
    makeCore(tolvan::connectivity::ApiStatus::Online, recordingParts());
    ASSERT_TRUE(pumpUntilInitialized());
    tolvan::service_library::LogCapture capture;
    const auto added = core->addUpdateProductJob(tolvan::product_management::ProductBuildIdentification(
                                                     ProductId("7"), tolvan::fundamentals::nullOpt, {},
                                                     tolvan::fundamentals::language::Language("en-US"),
                                                     tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt),
                                                 false);
    // The refusal comes back to the caller as a code and is also logged once.
    EXPECT_EQ(added.code, tolvan::scheduling::JobAddingCode::ErrorSingleGameMode);
    EXPECT_EQ(capture.count("Attempted to add an update project during single game mode. This should not happen."), 1U);
}

}  // namespace
}  // namespace TolvanClient
