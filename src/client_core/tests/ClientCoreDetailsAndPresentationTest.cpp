/*
 * Tests how the client core passes product data on: details in batches to the pages and the
 * overlay, presentation bundles of installed games, and installation data to the installation
 * screen. The details tests replace the store look-up with a lambda before the proxy starts and
 * read the outcome from log lines and overlay messages. The presentation tests work on the
 * process-wide cache of installed products, which their fixture resets on both sides, and those
 * about bundles store a game before starting the proxy. Answers may arrive later than the call, so
 * tests wait with pump() before they check.
 */
#include "client_core/ClientCore.h"
#include "client_core/ClientCoreProxy.h"
#include "client_core/tasks/InstallationDataProvider.h"
#include "frontend_communication/OverlaysMessenger.h"
#include "offline_products/MiniManifestContents.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/ProductFamily.h"
#include "ui/InstallationDataMonitor.h"
#include "ui/ProductPresentationData.h"
#include "website_data_content/InstallationData.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsUpdate.h"

#include "offline_products/tests/OfflineProductsTestSupport.h"

#include "ProxyTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace TolvanClient {
namespace {

using proxy_test::ProxyFixture;
using tolvan::fundamentals::ProductId;
using tolvan::website_data_legacy::ProductDetails;

// One language for the overlay request and the stored build; its code also has to match the
// 'en-US' row chosen in the SQL below.
const tolvan::fundamentals::language::Language detailsEnglish{"en-US"};

// Never handed to the core: constructing it is enough to receive the answers, so a test must
// create it before it triggers an update.
class InstallationDataRecorder final : public tolvan::ui::InstallationDataMonitor {
public:
    void handleInstallationDataAvailable(const tolvan::website_data::InstallationData& data) override
    {
        // Keeps the result alone, in order of arrival, so the size of the list tells a test how
        // many answers have come.
        received.push_back(data.result());
    }
    std::vector<tolvan::website_data::InstallationData::Result> received;
};

// The lines the proxy logs for each record it sends to the pages, in order.
std::vector<std::string> sentToPages(const tolvan::service_library::LogCapture& capture)
{
    std::vector<std::string> sent;
    for (const auto& line : capture.lines()) {
        // From "ProductDetails fetched for game '10'" the search finds the prefix, idStart points
        // just behind the opening quote, and the text up to the next quote gives "10". Lines
        // without the prefix are passed over.
        const auto start = line.find("ProductDetails fetched for game '");
        if (start != std::string::npos) {
            const auto idStart = start + std::string("ProductDetails fetched for game '").size();
            sent.push_back(line.substr(idStart, line.find('\'', idStart) - idStart));
        }
    }
    return sent;
}

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class ClientCoreDetailsTest : public ProxyFixture {};

TEST_F(ClientCoreDetailsTest, AFailedBatchAnswersEveryRequestedProductWithAnEmptyRecordInIdOrder)
{
    startProxy({}, {}, [](ClientCoreProxyParts& parts) {
        // The parts can only be changed here, before the core is built from them. The lambda
        // throws for the whole batch, so no product gets a record from the store.
        parts.coreParts.manyProductDetails =
            [](const std::set<ProductId>&, const tolvan::fundamentals::language::Language&, bool,
               const std::string&) -> std::deque<ProductDetails> { throw std::runtime_error("the store is away"); };
    });
    const tolvan::service_library::LogCapture capture;
    proxy->handleFetchProductDetailsForFrontend({ProductId("9"), ProductId("10"), ProductId("100")}, false);
    // Waits for all three records, since checking the order earlier could see only part of them.
    ASSERT_TRUE(pump([&capture] { return sentToPages(capture).size() == 3; }));
    // IDs are ordered as text, not as numbers: "10" comes before "100", and both before "9".
    EXPECT_EQ(sentToPages(capture), (std::vector<std::string>{"10", "100", "9"}));
    // One failed batch makes one error line, however many products were asked for, while each of
    // the three gets its own record.
    EXPECT_EQ(capture.count("Error occurred while fetching ProductDetails for frontend: the store is away"), 1u);
    EXPECT_EQ(capture.count("Sending to frontend (force: true)."), 3u);

    // The overlay gets one empty answer to its request.
    core().fetchProductDetailsForFrontendRequest({ProductId("9")}, detailsEnglish, true, true, 42u);
    // The answer is matched by the 42 given with the request, and its text by building the update
    // from an empty list in the same way.
    ASSERT_TRUE(pump([this] {
        using Send = tolvan::service_message_interchange::CommServiceInterface::OverlaySend;
        // Only the first response counts: if its number or text is wrong, the condition stays
        // false and the wait fails, even if a right one follows.
        for (const auto& message : commService.overlaySends()) {
            if (message.kind == Send::Kind::Response) {
                return message.sequenceNumber == 42u &&
                       message.text == tolvan::website_data_legacy::buildProductDetailsUpdate(
                                           std::deque<tolvan::website_data_legacy::ProductDetails>());
            }
        }
        return false;
    }));
    EXPECT_EQ(capture.count("Error occurred while fetching ProductDetails for overlay: the store is away"), 1u);
}

TEST_F(ClientCoreDetailsTest, ABatchAnswersWhatTheStoreGaveAndNothingForTheRest)
{
    // Filled by the lambda through a reference, so it has to live as long as the look-up can be
    // called.
    std::vector<std::string> labels;
    startProxy({}, {}, [&labels](ClientCoreProxyParts& parts) {
        parts.coreParts.manyProductDetails = [&labels](const std::set<ProductId>& ids,
                                                       const tolvan::fundamentals::language::Language& language, bool,
                                                       const std::string& label) {
            labels.push_back(label);
            std::deque<ProductDetails> found;
            for (const auto& id : ids) {
                // Leaves out "9" without throwing: the batch succeeds, and a product the store
                // does not know gets no record, unlike the empty ones after a failure.
                if (id != ProductId("9")) {
                    found.emplace_back(id, language, std::chrono::system_clock::now());
                }
            }
            return found;
        };
    });
    const tolvan::service_library::LogCapture capture;
    proxy->handleFetchProductDetailsForFrontend({ProductId("9"), ProductId("10"), ProductId("100")}, false);
    ASSERT_TRUE(pump([&capture] { return sentToPages(capture).size() == 2; }));
    EXPECT_EQ(sentToPages(capture), (std::vector<std::string>{"10", "100"}));
    // A single entry shows that the three IDs went to the store in one call.
    EXPECT_EQ(labels, std::vector<std::string>{"fetchProductDetailsForFrontendRequest"});
}

class ClientCorePresentationTest : public ProxyFixture {
protected:
    // The installed products are cached for the whole process; games other tests stored would
    // otherwise join the bundles.
    ClientCorePresentationTest() { tolvan::product_management::InstalledProducts::Instance().resetForTesting(); }
    ~ClientCorePresentationTest() override
    {
        // Cleared again at the end, so that game "1" does not turn up in later tests of the
        // process.
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
    }

    // Game "1" in its own folder with content "2", whose row has no name; the folder's
    // mini-manifests name both.
    void storeGameWithUnnamedContent()
    {
        namespace pm = tolvan::product_management;
        const ProductId id("1");
        // The file names carry the IDs, and the second manifest names "1" as the base game of
        // content "2". This is the only place where the name "Extra Pack" is given.
        const auto folder = tolvan::offline_products::testing_support::writeBundle(
            m_folder.path(), "Game.app",
            {{"qovgame-1.info", tolvan::offline_products::testing_support::baseManifest("1", "Tolvan Quest")},
             {"qovgame-2.info", tolvan::offline_products::testing_support::dlcManifest("2", "1", "Extra Pack")}},
            {{"bin/g", "the game"}});
        // The cache outlives a test, and an entry for the same ID from an earlier one would hide
        // the files just written.
        tolvan::offline_products::MiniManifestContents::removeFromCache(id);
        // The state is stored apart from the product itself; the bundle's installation state is
        // later expected to be this Installed.
        session() << tolvan::product_modification::ProductState(
            id, tolvan::product_modification::ProductInstallationState::Installed,
            tolvan::product_modification::ProductOperationState::Nothing);
        // Build 5117 and en-US are the same as in the product below. The SELECT adds one row per
        // matching language, hence none if the code is unknown, and OR IGNORE lets an existing row
        // stand.
        execute("INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT 1, 5117, id FROM "
                "Languages WHERE code = 'en-US'");
        // Content "2" is given by its ID alone, which is what leaves its row without a name.
        const pm::InstalledProduct product(pm::ProductBuildIdentification(id, 5117ULL, {ProductId("2")}, detailsEnglish,
                                                                          tolvan::fundamentals::nullOpt,
                                                                          tolvan::fundamentals::nullOpt),
                                           pm::InstalledProduct::latestGeneration, folder.string(),
                                           pm::ProductSettings{tolvan::fundamentals::GameReleaseKey(id)},
                                           pm::ProductConfiguration(id), tolvan::fundamentals::nullOpt);
        // The store takes the lock as proof that the product is held, so it must be acquired
        // first; it stays held until the function returns.
        const auto lock = pm::ProductLocker::Instance().lock(id, "test");
        pm::InstalledProducts::Instance().store(product, lock, session());
        reopenDatabase();
    }

    // The bundles of game "1", the game these tests store.
    static std::vector<std::shared_ptr<tolvan::ui::ProductPresentationData>>
    bundlesOfGame(const std::vector<std::shared_ptr<tolvan::ui::ProductPresentationData>>& bundles)
    {
        std::vector<std::shared_ptr<tolvan::ui::ProductPresentationData>> found;
        for (const auto& bundle : bundles) {
            // Other tests' games may be in the list as well, so a size of 1 is only meaningful
            // after this filter.
            if (bundle->productId() == ProductId("1")) {
                found.push_back(bundle);
            }
        }
        return found;
    }

    // Tells three cases apart: a name, an empty value for a content that is in the family without
    // a name, and "<missing>" for one that is not there at all.
    static tolvan::fundamentals::Optional<std::string> contentName(const tolvan::ui::ProductPresentationData& data)
    {
        for (const auto& member : data.family().family()) {
            if (member.id() == ProductId("2")) {
                return member.name();
            }
        }
        // Not an empty value on purpose: a content lost from the family would otherwise pass the
        // checks that expect it to be unnamed.
        return std::string("<missing>");
    }
};

TEST_F(ClientCorePresentationTest, AnUnnamedContentIsNamedFromItsMiniManifestForTheNextBundle)
{
    storeGameWithUnnamedContent();
    startProxy();
    // The process's main database may hold other tests' games: only game "1" is looked at.
    const auto first = bundlesOfGame(core().generateInstalledPresentationData());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first.front()->productId(), ProductId("1"));
    EXPECT_EQ(first.front()->miniManifest().name, "Tolvan Quest");
    // The content is present but unnamed: making this bundle is what brings the name in, too late
    // for the bundle itself.
    EXPECT_FALSE(contentName(*first.front()));
    EXPECT_EQ(first.front()->installationState(), tolvan::product_modification::ProductInstallationState::Installed);

    // The same call again, with nothing changed by the test in between, now gives "Extra Pack".
    const auto second = bundlesOfGame(core().generateInstalledPresentationData());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(contentName(*second.front()).valueOr(""), "Extra Pack");
    // The first bundle stays as it was made.
    EXPECT_FALSE(contentName(*first.front()));
}

TEST_F(ClientCorePresentationTest, AMissingMiniManifestIsLoggedAndTheBundleStillMade)
{
    storeGameWithUnnamedContent();
    // The files go after the game was stored, so the database still lists it while its folder is
    // gone.
    std::filesystem::remove_all(m_folder.path() / "Game.app");
    // Without this a manifest read earlier could still be served from the cache, and the failure
    // would not show.
    tolvan::offline_products::MiniManifestContents::removeFromCache(ProductId("1"));
    startProxy();
    const tolvan::service_library::LogCapture capture;
    const auto bundles = bundlesOfGame(core().generateInstalledPresentationData());
    ASSERT_EQ(bundles.size(), 1u);
    EXPECT_TRUE(bundles.front()->miniManifest().name.empty());
    // The product is named in the log once, and the failure costs only the names: the bundle
    // exists with an empty manifest name and an unnamed content.
    EXPECT_EQ(capture.count("Failed to get mini-manifest for product '1' for the product presentation data."), 1u);
    EXPECT_FALSE(contentName(*bundles.front()));
}

TEST_F(ClientCorePresentationTest, OnlyCompleteInstallationDataIsCachedButEveryAnswerReachesTheScreen)
{
    startProxy();
    InstallationDataRecorder recorder;
    tolvan::website_data::InstallationData aborted(ProductId("1"));
    aborted.setResult(tolvan::website_data::InstallationData::Result::Aborted);
    core().handleInstallationDataUpdate(aborted);
    // Waiting for the answer first makes the next check meaningful: the update has been handled by
    // then, so an empty cache means it was not kept.
    ASSERT_TRUE(pump([&recorder] { return recorder.received.size() == 1; }));
    EXPECT_FALSE(core().installationData(ProductId("1")));

    tolvan::website_data::InstallationData complete(ProductId("1"));
    complete.setResult(tolvan::website_data::InstallationData::Result::Success);
    core().handleInstallationDataUpdate(complete);
    ASSERT_TRUE(pump([&recorder] { return recorder.received.size() == 2; }));
    // Asserted, because the clearing below proves nothing unless an entry was there before.
    ASSERT_TRUE(core().installationData(ProductId("1")));

    // Called with no product named, it must drop the entry of game "1" as well.
    core().clearInstallationDataCache(tolvan::fundamentals::nullOpt);
    EXPECT_FALSE(core().installationData(ProductId("1")));
}

// The provider's answers reach the installation screen through the core, which it is connected to.
TEST_F(ClientCorePresentationTest, TheProvidersAnswerReachesTheScreenThroughTheCore)
{
    startProxy();
    InstallationDataRecorder recorder;
    tolvan::website_data::InstallationData complete(ProductId("1"));
    complete.setResult(tolvan::website_data::InstallationData::Result::Success);
    // Gives the provider a complete answer first, so that retrieve() has one to pass on.
    core().installationDataProvider().update(complete);
    core().installationDataProvider().retrieve(ProductId("1"), tolvan::fundamentals::nullOpt,
                                               tolvan::fundamentals::nullOpt, false);
    ASSERT_TRUE(pump([&recorder] { return recorder.received.size() == 1; }));
    // The core's cache holding the data shows that the answer passed through the core and did not
    // go from the provider straight to the screen.
    EXPECT_TRUE(core().installationData(ProductId("1")));
}

}  // namespace
}  // namespace TolvanClient
