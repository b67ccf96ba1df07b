/*
 * Tests how a game folder that another program put on disk becomes a known product, and how later
 * reports of changes to it are handled. The import tests describe a build on a local CDN, write a
 * folder, and compare the outcome with the database rows. A folder is accepted through its
 * mini-manifests or, without them, through the number of the build's file names found in it. The
 * second fixture starts from a stored product and sends it patch and DLC commands. Locks and
 * cached manifest contents go by product id across calls, so releasing and clearing them in time
 * matters.
 */
#include "offline_products/ProductImportation.h"
#include "content_system/InstalledFilesStore.h"
#include "offline_products/MiniManifestContents.h"
#include "product_management/ProductLocker.h"
#include "service_library/LogCapture.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/TestBuild.h"
#include "website_data_legacy/ProductDetails.h"

#include "content_system/tests/CdnTestSupport.h"
#include "offline_products/tests/OfflineProductsTestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace tolvan::offline_products {
namespace {

using fundamentals::ProductId;
using testing_support::baseManifest;
using testing_support::dlcManifest;
using testing_support::writeBundle;
using testing_support::writeTestFile;
using R = AddOfflineProductResult;

// A steady clock that moves a second further every time it is read.
class AdvancingImportClock : public fundamentals::SimpleClock<std::chrono::steady_clock> {
public:
    std::chrono::steady_clock::time_point now() const override
    {
        // The counter goes up before it is used, so the first read gives 1 s and the 61st gives 61
        // s, 60 s later. It is mutable because now() is const, and atomic so that reads from
        // several threads would each get their own value.
        return std::chrono::steady_clock::time_point(std::chrono::seconds(++m_reads));
    }

private:
    mutable std::atomic<long long> m_reads{0};
};

// Product 1 (build 5117) with six files, served by the local CDN: its builds list, manifests and
// secure links.
class ProductImportationTest : public testing_support::OfflineProductsDatabaseTest {
protected:
    // Member initialisers have run before this body starts, so m_listed and m_cdn can be used
    // here. The description must be complete before the build is made from it, and the build must
    // exist before its path is served.
    ProductImportationTest()
    {
        m_description.baseProductId = "1";
        m_description.products = {{"1", "G", "", ""}};
        std::vector<test_support::TestFile> files;
        for (const std::string& name : m_listed) {
            files.push_back({name, "bytes of " + name});
        }
        m_description.depots = {test_support::TestDepot{"1", {"*"}, files, {}}};
        m_build = std::make_unique<test_support::TestBuild>(m_cdn, m_description);
        content_system::testing_support::serveOneGeneration2Build(m_cdn, "1", 5117, m_build->path());
    }

    // Writes a folder without mini-manifests that holds the first listedFiles names: folderWith(4)
    // has a.bin, data/b.pak, c.txt and d.dat. The count must not exceed 6, the size of m_listed,
    // as the index is not checked. It is also part of the folder's name, which keeps folders of
    // different counts apart within a test.
    std::filesystem::path folderWith(std::size_t listedFiles)
    {
        std::map<std::string, std::string> files;
        for (std::size_t index = 0; index < listedFiles; ++index) {
            // The build has other content for the same file, such as "bytes of a.bin", so an
            // import that succeeds with this text has matched names and not contents.
            files[m_listed[index]] = "on disk";
        }
        return writeBundle(m_games.path(), "Imported" + std::to_string(listedFiles), {}, files);
    }

    // Each call makes a new ProductImportation, but m_abort is shared, so a signal given by a test
    // also reaches the calls after it. "Title" ends up as the product's name only when the folder
    // brings no name of its own.
    ProductInstalledExternally importFrom(const std::filesystem::path& folder, MiniManifestContents& contents)
    {
        return ProductImportation(m_sender, m_abort)
            .singleProduct(folder.string(), ProductId("1"), m_english, "Title", contents, session());
    }

    const std::vector<std::string> m_listed = {"a.bin", "data/b.pak", "c.txt", "d.dat", "e.dat", "f.dat"};
    const fundamentals::language::Language m_english{"en-US"};
    test_support::TestRepository m_description;
    // Declared before m_sender, which is initialised with it, and before m_build, so that it
    // outlives both: members are destroyed in reverse order.
    test_support::LocalCdn m_cdn;
    content_system::testing_support::SignedInCdnSender m_sender{m_cdn};
    // A pointer, because the build is made in the constructor body once m_description is filled,
    // and because a test replaces it with a larger one.
    std::unique_ptr<test_support::TestBuild> m_build;
    fundamentals::AbortSignal m_abort;
};

// Five of the six names are enough: f.dat is absent and the import still succeeds. The folder has
// no manifest, so build id 5117 comes from the served build and the name from the title passed in.
TEST_F(ProductImportationTest, FiveListedFilesMakeTheFolderAnImport)
{
    const auto folder = folderWith(5);
    MiniManifestContents contents;
    const auto result = importFrom(folder, contents);
    EXPECT_EQ(result.status(), R::OK);
    EXPECT_EQ(result.newProduct().buildIdentification.buildId, fundamentals::Optional<unsigned long long>(5117ULL));
    EXPECT_EQ(result.newProduct().installPath(), folder.string());
    EXPECT_EQ(result.newProduct().generation(), 2U);
    EXPECT_TRUE(result.newProduct().buildIdentification.dlcs.empty());
    EXPECT_EQ(contents.name, "Title");
    EXPECT_EQ(contents.buildId, fundamentals::Optional<unsigned long long>(5117ULL));
    // On this path the import itself writes the product, its state and its languages. When
    // mini-manifests are found, storing is left to the caller.
    EXPECT_EQ(rows("SELECT id, name FROM Products"), std::vector<std::string>{"1|Title"});
    EXPECT_EQ(rows("SELECT productId, installation, operation FROM ProductStates"), std::vector<std::string>{"1|4|5"});
    EXPECT_EQ(rows("SELECT productId, buildId FROM AvailableLanguages"), std::vector<std::string>{"1|5117"});
}

TEST_F(ProductImportationTest, FourListedFilesOrAnAbortAreNoImport)
{
    const auto four = folderWith(4);
    // This makes f.dat a directory, so five of the listed paths exist but only four are files.
    // Counting directories would bring the folder up to the five that are accepted.
    writeTestFile(four / "f.dat" / "inside", "a folder never counts");
    MiniManifestContents contents;
    EXPECT_EQ(importFrom(four, contents).status(), R::NoProductAtPath);
    EXPECT_TRUE(rows("SELECT id FROM Products").empty());

    fundamentals::Optional<unsigned long long> buildId;
    // Signalled last, because importFrom uses the same signal. The next folder holds all six
    // files, so the refusal is down to the abort, and buildId stays empty although a matching
    // build is served.
    m_abort.signal(fundamentals::AbortReason::UserRequestedSuspend);
    EXPECT_FALSE(SingleProductImport(m_sender, m_abort)
                     .verifyLocation(folderWith(6).string(), ProductId("1"), m_english, buildId));
    EXPECT_FALSE(buildId.hasValue());
}

TEST_F(ProductImportationTest, TheFileNameCheckEndsAfterSixtySeconds)
{
    const AdvancingImportClock clock;
    fundamentals::Optional<unsigned long long> buildId;
    // One object checks both builds, so its second call has to pick up the newly served list. With
    // the six names of the first build it would return false again instead of throwing.
    const SingleProductImport check(m_sender, m_abort, clock);
    // No listed name exists here, so the check cannot end early on enough matches and has to work
    // through the names.
    const std::string empty = folderWith(0).string();
    // Six files are tested at most, each after reading the clock once: 60 s never pass.
    EXPECT_FALSE(check.verifyLocation(empty, ProductId("1"), m_english, buildId));
    m_description.depots[0].files.clear();
    // With one second passing per read, 70 names take the clock beyond 60 s before the list ends.
    // A list well below 60 names would be finished in time and give a plain false.
    for (int index = 0; index < 70; ++index) {
        m_description.depots[0].files.push_back({"many/" + std::to_string(index), "x"});
    }
    m_build = std::make_unique<test_support::TestBuild>(m_cdn, m_description);
    content_system::testing_support::serveOneGeneration2Build(m_cdn, "1", 5118, m_build->path());
    EXPECT_EQ(test_support::errorMessageOf([&] { check.verifyLocation(empty, ProductId("1"), m_english, buildId); }),
              "Import single game file-name check timed-out.");
}

// The first folder has a manifest but no .id file: the manifest gives the name G, and the build id
// comes from the CDN. bin/g is not one of the listed names, so matching files cannot be what lets
// this import pass.
TEST_F(ProductImportationTest, MiniManifestsWithoutBuildTakeTheBuildOfAnInstallation)
{
    const auto folder =
        writeBundle(m_games.path(), "G.app", {{"qovgame-1.info", baseManifest("1", "G")}}, {{"bin/g", "game"}});
    MiniManifestContents contents;
    const auto result = importFrom(folder, contents);
    EXPECT_EQ(result.status(), R::OK);
    EXPECT_EQ(result.newProduct().buildIdentification.buildId, fundamentals::Optional<unsigned long long>(5117ULL));
    EXPECT_EQ(contents.buildId, fundamentals::Optional<unsigned long long>(5117ULL));
    EXPECT_EQ(contents.name, "G");
    EXPECT_EQ(result.productState()->installationState(),
              product_modification::ProductInstallationState::OfflineUnplayable);
    EXPECT_TRUE(rows("SELECT id FROM Products").empty()) << "the caller stores the outcome";

    // Cached contents go by product id. Without this call, what was read from G.app could answer
    // for H.app and hide that its manifest names product 7.
    MiniManifestContents::removeFromCache(ProductId("1"));
    const auto other =
        writeBundle(m_games.path(), "H.app", {{"qovgame-7.info", baseManifest("7", "H")}}, {{"bin/g", "h"}});
    service_library::LogCapture capture;
    EXPECT_EQ(importFrom(other, contents).status(), R::NoProductAtPath) << "the folder of another product";
    EXPECT_TRUE(capture.contains("is different than expected ('1')"));
}

// Product 1 installed (build 5, English) with a DLC 2 in its mini-manifests.
class ProductExternallyChangedTest : public testing_support::OfflineProductsDatabaseTest {
protected:
    // Uses EXPECT because gtest's ASSERT macros contain a return that is not allowed in a
    // constructor.
    ProductExternallyChangedTest()
    {
        m_folder = writeBundle(m_games.path(), "G.app",
                               {{"qovgame-1.info", baseManifest("1", "G")},
                                {"qovgame-2.info", dlcManifest("2", "1", "D")},
                                {"qovgame-1.id", R"({"buildId": 5})"}},
                               {{"bin/g", "game"}});
        MiniManifestContents contents;
        EXPECT_EQ(addProductInstalledExternally(ProductId("1"), m_folder.string(), contents, session()), R::OK);
        reopenDatabase();
        // One row is enough to tell a command that drops the installed files from one that was
        // refused and leaves the count at 1.
        execute("INSERT INTO GameFiles (installPath, productId, hash, fileAttribute) VALUES ('bin/g', 1, 'h', 0)");
        reopenDatabase();
        auto record = installedProducts().product(ProductId("1"));
        // Set so that the patch test can see it cleared. If it had no value to begin with, that
        // check would pass whatever the command did.
        record.settings.selectedBuildId = 5U;
        // Needed as an argument of store. It is local and so released when the constructor ends;
        // if it were still held, commands for product 1 would fail with "Unable to lock product
        // 1".
        const auto lock = product_management::ProductLocker::Instance().lock(ProductId("1"), "test set-up");
        installedProducts().store(record, lock, session());
        reopenDatabase();
    }

    std::filesystem::path m_folder;
};

// The build on disk goes from 5 to 6. The test does not clear the contents cache itself, so the
// command has to arrive at the new build without that help.
TEST_F(ProductExternallyChangedTest, APatchedGameBecomesOfflineWithTheNewBuild)
{
    writeTestFile(m_folder / "Contents" / "Resources" / "qovgame-1.id", R"({"buildId": 6})");
    service_library::LogCapture capture;
    EXPECT_TRUE(processGamePatchedExternallyCommand(ProductId("1")));
    EXPECT_TRUE(capture.contains("Processing command gamePatchedExternally, product ID '1'."));
    reopenDatabase();
    EXPECT_EQ(rows("SELECT installation, operation FROM ProductStates WHERE productId = 1"),
              std::vector<std::string>{"2|0"});
    EXPECT_TRUE(rows("SELECT id FROM GameFiles").empty()) << "the installed files are forgotten";
    EXPECT_EQ(rows("SELECT buildId FROM InstalledBaseProducts"), std::vector<std::string>{"6"});
    const auto record = installedProducts().product(ProductId("1"));
    EXPECT_EQ(record.buildIdentification.buildId, fundamentals::Optional<unsigned long long>(6ULL));
    EXPECT_FALSE(record.settings.selectedBuildId.hasValue());
    EXPECT_FALSE(content_system::hasInstalledProductHashes(ProductId("1")));
}

// Goes through three refusals, a DLC without a manifest, an unknown product and a held lock, then
// a success, which shows that none of them left product 1 blocked.
TEST_F(ProductExternallyChangedTest, FailuresLeaveTheProductAsItWas)
{
    service_library::LogCapture capture;
    EXPECT_FALSE(processDlcInstalledCommand(ProductId("1"), ProductId("9")));
    EXPECT_EQ(capture.count("Mini-manifest parsing error 1. No valid mini-manifest for DLC 9."), 1U);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM GameFiles"), std::vector<std::string>{"1"});

    EXPECT_FALSE(processProductExternallyChanged(ProductId("3"), fundamentals::nullOpt));
    EXPECT_TRUE(capture.contains("Product 3 not found."));
    {
        // The block releases the lock before the DLC command below, which has to succeed. The
        // command inside it must fail rather than wait, since the lock is held by this very
        // thread.
        const auto lock = product_management::ProductLocker::Instance().lock(ProductId("1"), "installation");
        EXPECT_FALSE(processGamePatchedExternallyCommand(ProductId("1")));
        EXPECT_TRUE(capture.contains("Unable to lock product 1. "));
    }
    // DLC 2 was already recorded when the product was added, so reporting it again succeeds and
    // leaves the set at {2}.
    EXPECT_TRUE(processDlcInstalledCommand(ProductId("1"), ProductId("2")));
    EXPECT_EQ(installedProducts().product(ProductId("1")).buildIdentification.dlcs,
              std::set<ProductId>{ProductId("2")});
    EXPECT_TRUE(capture.contains("Processing command=installedDLC, product ID '1', DLC ID '2'."));
}

// A game whose uninstall was taken (its task waiting, or left for the next start by a stop) keeps
// its mark and its record: the uninstall the user was told of is carried out, whatever another
// program says it changed meanwhile, also through a start that finds no client.
TEST_F(ProductExternallyChangedTest, AGameMarkedForItsUninstallKeepsTheMarkAndItsRecord)
{
    execute("UPDATE ProductStates SET operation = 4 WHERE productId = 1");
    reopenDatabase();
    // A real change on disk: without the mark, the patch command would record build 6 and drop the
    // GameFiles row. The checks at the end look for exactly these effects.
    writeTestFile(m_folder / "Contents" / "Resources" / "qovgame-1.id", R"({"buildId": 6})");
    service_library::LogCapture capture;
    EXPECT_FALSE(processGamePatchedExternallyCommand(ProductId("1")));
    EXPECT_FALSE(processDlcInstalledCommand(ProductId("1"), ProductId("2")));
    EXPECT_EQ(capture.count("Product 1 is being uninstalled: the change of its files is not recorded."), 2U);
    reopenDatabase();
    EXPECT_EQ(rows("SELECT operation FROM ProductStates WHERE productId = 1"), std::vector<std::string>{"4"});
    EXPECT_EQ(rows("SELECT buildId FROM InstalledBaseProducts"), std::vector<std::string>{"5"});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM GameFiles"), std::vector<std::string>{"1"});
}

// The compatibility is compared as JSON text, so the order of its keys and the lack of spaces are
// part of what is expected.
TEST_F(ProductExternallyChangedTest, SynthesisedDetailsDescribeAMacGame)
{
    const MiniManifestContents contents(m_folder.string(), ProductId("1"), false);
    const auto details = synthesiseProductDetailsForOfflineProduct(installedProducts().product(ProductId("1")),
                                                                   fundamentals::language::Language("en-US"), contents);
    EXPECT_EQ(details.productId, ProductId("1"));
    EXPECT_EQ(details.title, fundamentals::Optional<std::string>("G"));
    EXPECT_EQ(details.productType, fundamentals::ProductType::Game);
    EXPECT_EQ(details.contentSystemCompatibility,
              fundamentals::Optional<std::string>(R"({"gnu-linux":false,"osx":true,"windows":false})"));
    EXPECT_EQ(details.links, fundamentals::Optional<std::string>("{}"));
}

}  // namespace
}  // namespace tolvan::offline_products
