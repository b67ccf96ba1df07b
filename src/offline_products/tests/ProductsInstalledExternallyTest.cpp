/*
 * Tests how a game folder is stored as an installed product or as one still to be installed, and
 * when storing is refused. The tests write app bundles with mini-manifests, call the adding
 * functions, and compare the returned result with the database rows and the installed-products
 * record. The result depends on whether the product is already known and, for an installed one, on
 * whether the folder is the recorded one. A refused call must write nothing, which the tests check
 * through the database's change count as well as its rows. The last test covers the names and
 * numbers of the result enum.
 */
#include "offline_products/ProductsInstalledExternally.h"
#include "offline_products/MiniManifestContents.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductModificationTarget.h"
#include "service_library/LogCapture.h"
#include "test_support/LogicErrorOf.h"

#include "offline_products/tests/OfflineProductsTestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tolvan::offline_products {
namespace {

using fundamentals::ProductId;
using testing_support::baseManifest;
using testing_support::dlcManifest;
using testing_support::writeBundle;
using R = AddOfflineProductResult;

// Each test works with product 1 and differs in the folder, the build or the state it starts from.
// The database is reopened between steps, so later checks look at what was stored.
class ProductsInstalledExternallyTest : public testing_support::OfflineProductsDatabaseTest {
protected:
    // Whatever the bundle is called, it holds product 1 with DLC 2, so two calls with different
    // names make two copies of one game. buildId goes into the JSON unquoted and must therefore be
    // a number: "6" gives {"buildId": 6}. A bundleName with a slash, such as "a/G.app", makes a
    // subfolder.
    std::filesystem::path game(const std::string& bundleName, const std::string& buildId = "5")
    {
        return writeBundle(m_games.path(), bundleName,
                           {{"qovgame-1.info", baseManifest("1", "G")},
                            {"qovgame-2.info", dlcManifest("2", "1", "D")},
                            {"qovgame-1.id", R"({"buildId": )" + buildId + "}"}},
                           {{"bin/g", "game"}});
    }

    // For tests that need only the result: the contents are dropped, and the database is reopened
    // even after a refusal. A test that looks at the contents calls addProductInstalledExternally
    // directly.
    AddOfflineProductResult add(const std::filesystem::path& folder)
    {
        MiniManifestContents contents;
        const R result = addProductInstalledExternally(ProductId("1"), folder.string(), contents, session());
        reopenDatabase();
        return result;
    }
};

TEST_F(ProductsInstalledExternallyTest, ANewFolderIsStoredAsAnInstalledProduct)
{
    const auto folder = game("G.app");
    MiniManifestContents contents;
    EXPECT_EQ(addProductInstalledExternally(ProductId("1"), folder.string(), contents, session()), R::OK);
    EXPECT_EQ(contents.name, "G") << "the caller's contents are filled";
    reopenDatabase();
    // Rows come back as text with columns joined by "|" and a null as <NULL>, so the DLC's parent
    // shows as 1 and the game's as <NULL>. The extra parentheses around the expected list are
    // needed because the preprocessor would split the macro's arguments at the comma inside the
    // braces.
    EXPECT_EQ(rows("SELECT id, name, parentId FROM Products ORDER BY id"),
              (std::vector<std::string>{"1|G|<NULL>", "2|D|1"}));
    // Only the game gets a state row. DLC 2 has a product row and a language row, and is otherwise
    // listed in the game's record.
    EXPECT_EQ(rows("SELECT productId, installation, operation FROM ProductStates"), std::vector<std::string>{"1|1|0"});
    EXPECT_EQ(rows("SELECT a.productId, a.buildId, l.code FROM AvailableLanguages a JOIN Languages l ON l.id = "
                   "a.languageId ORDER BY a.productId"),
              (std::vector<std::string>{"1|5|en-US", "2|5|en-US"}));
    // "order" is an SQL keyword, so the column name has to be quoted.
    EXPECT_EQ(rows("SELECT gameReleaseKey, userId, \"order\", isPrimary FROM PlayTasks"),
              std::vector<std::string>{"qov_1|<NULL>|1|true"});
    EXPECT_EQ(rows("SELECT productId, generation, installationPath, buildId FROM InstalledBaseProducts"),
              std::vector<std::string>{"1|2|" + folder.string() + "|5"});
    const auto record = installedProducts().product(ProductId("1"));
    EXPECT_EQ(record.installPath(), folder.string());
    EXPECT_EQ(record.generation(), 2U);
    EXPECT_EQ(record.buildIdentification.dlcs, std::set<ProductId>{ProductId("2")});
}

// A known product keeps its record whatever folder the report names: a second copy elsewhere is
// no folder of the library (the game's uninstall removes the one the record names), and nothing of
// the record, its build or its state changes.
TEST_F(ProductsInstalledExternallyTest, AKnownProductIsLeftAloneAtItsFolderAndAtAnotherOne)
{
    const auto folder = game("G.app");
    ASSERT_EQ(add(folder), R::OK);
    const long long before = totalChanges();
    service_library::LogCapture capture;
    EXPECT_EQ(add(folder), R::ProductAlreadyAdded);
    EXPECT_EQ(capture.count("Product 1 will not be stored. Check result: ProductAlreadyAdded, allowOverwrite: false."),
              1U);
    EXPECT_EQ(totalChanges(), before);

    // Gives the state a value that a fresh add does not write: a new product gets operation 0. If
    // the state were written again, the final check for 1|3 would fail.
    execute("UPDATE ProductStates SET operation = 3");
    reopenDatabase();
    // Without this, the contents cached for product 1 would answer for the copy with build 5, and
    // the test would not offer the differing build 6 at all.
    MiniManifestContents::removeFromCache(ProductId("1"));
    const auto moved = game("Moved.app", "6");
    execute("INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT 1, 6, id FROM Languages WHERE "
            "code = 'en-US'");
    reopenDatabase();
    const long long beforeCopy = totalChanges();
    capture.clear();
    // OverwriteOldProduct says what was found, not what was done: the folder differs from the
    // recorded one, but overwriting is not allowed here. The record therefore keeps the first
    // folder and build 5.
    EXPECT_EQ(add(moved), R::OverwriteOldProduct);
    EXPECT_EQ(capture.count("Product 1 will not be stored. Check result: OverwriteOldProduct, allowOverwrite: false."),
              1U);
    EXPECT_EQ(totalChanges(), beforeCopy);
    EXPECT_EQ(installedProducts().product(ProductId("1")).installPath(), folder.string());
    EXPECT_EQ(installedProducts().product(ProductId("1")).buildIdentification.buildId,
              fundamentals::Optional<unsigned long long>(5ULL));
    EXPECT_EQ(rows("SELECT installationPath, buildId FROM InstalledBaseProducts"),
              std::vector<std::string>{folder.string() + "|5"});
    EXPECT_EQ(rows("SELECT installation, operation FROM ProductStates"), std::vector<std::string>{"1|3"})
        << "the state is untouched";
}

// Each other spelling names a folder that holds the game (a copy where the folder differs), so
// only the comparison of the paths decides.
TEST_F(ProductsInstalledExternallyTest, PathsDifferingInCaseOrTrailingSeparatorAreOtherFolders)
{
    const auto folder = game("a/G.app");
    ASSERT_EQ(add(folder), R::OK);
    const std::string text = folder.string();
    // On a file system that tells case apart this is a second folder, and on one that does not it
    // is the same folder spelled differently. The result is the same, as the spelling is what gets
    // compared.
    const std::string otherCase = game("a/g.app").string();
    service_library::LogCapture capture;
    MiniManifestContents contents;
    for (const std::string& other : {text + "/", otherCase}) {
        const auto check = checkIfCanAddProductInstalledExternally(ProductId("1"), other, contents, session());
        EXPECT_EQ(check.status(), R::OverwriteOldProduct) << other;
    }
    // On a POSIX system a backslash is an ordinary character, so this makes one folder called
    // "a\G.app" directly under the games folder. For a recorded path <games>/a/G.app, the text up
    // to the last slash is <games>/a, and adding "\G.app" gives <games>/a\G.app. The next line
    // makes sure that both spellings agree, and the check then treats the backslash as a slash and
    // finds the recorded folder.
    const std::string backslashed = game("a\\G.app").string();
    ASSERT_EQ(backslashed, text.substr(0, text.rfind('/')) + "\\G.app");
    EXPECT_EQ(checkIfCanAddProductInstalledExternally(ProductId("1"), backslashed, contents, session()).status(),
              R::ProductAlreadyAdded);
}

TEST_F(ProductsInstalledExternallyTest, ALockHeldElsewhereOrNoManifestStoresNothing)
{
    const auto folder = game("G.app");
    {
        // Held only within this block, so that the checks after it run with product 1 unlocked.
        const auto lock = product_management::ProductLocker::Instance().lock(ProductId("1"), "installation");
        service_library::LogCapture capture;
        EXPECT_EQ(add(folder), R::UnknownError);
        EXPECT_TRUE(capture.contains("Failed to serialize product 1 while adding from external source."));
    }
    EXPECT_TRUE(rows("SELECT id FROM Products").empty());
    EXPECT_FALSE(installedProducts().hasProduct(ProductId("1")));

    // The contents cache answers by product id, whatever the folder.
    MiniManifestContents::removeFromCache(ProductId("1"));
    service_library::LogCapture capture;
    const auto empty = writeBundle(m_games.path(), "Empty.app", {});
    MiniManifestContents contents;
    // Even when nothing is found, the result carries a new product with the requested id, while
    // its product state is empty. Callers have to test the state before using it.
    const auto check = checkIfCanAddProductInstalledExternally(ProductId("1"), empty.string(), contents, session());
    EXPECT_EQ(check.status(), R::NoProductAtPath);
    EXPECT_FALSE(check.productState().hasValue());
    EXPECT_EQ(check.newProduct().productId(), ProductId("1"));
    EXPECT_TRUE(capture.contains("Failed to create new Product from game at '" + empty.string() +
                                 "' due to missing mini-manifest."));
    // A lone brace is not valid JSON, so the manifest is present but unreadable. The result is the
    // same as for a missing one, and only the log message tells them apart. The cache is not
    // cleared in between, so the failed read of Empty.app must have left no contents for product
    // 1.
    const auto broken = writeBundle(m_games.path(), "Broken.app", {{"qovgame-1.info", "{"}});
    EXPECT_EQ(add(broken), R::NoProductAtPath);
    EXPECT_TRUE(capture.contains("Failed to create new Product from game at '" + broken.string() +
                                 "' due to mini-manifest error. Failed parsing mini-manifest "));
    EXPECT_TRUE(rows("SELECT id FROM Products").empty());
}

// The folder's manifests say build 5, but the stored target has build 0. Nothing is installed yet,
// so there is a state and a target but no installed-products record.
TEST_F(ProductsInstalledExternallyTest, AProductToInstallTargetsTheLatestBuild)
{
    const auto folder = game("G.app");
    const MiniManifestContents contents(folder.string(), ProductId("1"), false);
    EXPECT_EQ(addProductToInstall(contents, std::string("beta"), std::string("pw"), session()), R::OK);
    reopenDatabase();
    EXPECT_EQ(rows("SELECT productId, installation, operation FROM ProductStates"), std::vector<std::string>{"1|9|1"});
    // Languages are stored for both builds, 0 from the target and 5 from the manifests, and for
    // the DLC as well as the game: two products times two builds gives four rows.
    EXPECT_EQ(rows("SELECT DISTINCT productId, buildId FROM AvailableLanguages ORDER BY productId, buildId"),
              (std::vector<std::string>{"1|0", "1|5", "2|0", "2|5"}));
    // Built with the id alone, which selects the row; reading from the session fills in the build,
    // folder and branch.
    product_management::ProductModificationTarget target(ProductId("1"));
    session() >> target;
    EXPECT_EQ(target.buildIdentification.buildId, fundamentals::Optional<unsigned long long>(0ULL));
    EXPECT_EQ(target.installationPath, folder.string());
    EXPECT_EQ(target.buildIdentification.branch, fundamentals::Optional<std::string>("beta"));
    EXPECT_FALSE(installedProducts().hasProduct(ProductId("1")));
}

// A product that waits for its install, or is installed, is not stored for an install again:
// nothing is written, its state and settings stay, and the folder first asked for stays the one.
TEST_F(ProductsInstalledExternallyTest, AProductWaitingOrInstalledIsNotStoredForAnInstallAgain)
{
    const auto first = game("G.app");
    const auto second = game("Other.app");
    ASSERT_EQ(addProductToInstall(MiniManifestContents(first.string(), ProductId("1"), false), std::string("beta"),
                                  fundamentals::nullOpt, session()),
              R::OK);
    reopenDatabase();
    long long before = totalChanges();
    // Both the folder and the branch differ from the waiting install, yet the answer is
    // ProductAlreadyAdded. While a product waits, another folder does not lead to
    // OverwriteOldProduct as it does for an installed one.
    EXPECT_EQ(addProductToInstall(MiniManifestContents(second.string(), ProductId("1"), false), std::string("alpha"),
                                  fundamentals::nullOpt, session()),
              R::ProductAlreadyAdded);
    // Both counts are read without reopening the database in between, so a row written by the
    // refused call would show as a difference.
    EXPECT_EQ(totalChanges(), before);
    reopenDatabase();
    product_management::ProductModificationTarget target(ProductId("1"));
    session() >> target;
    EXPECT_EQ(target.installationPath, first.string());
    EXPECT_EQ(target.buildIdentification.branch, fundamentals::Optional<std::string>("beta"));

    // Installed: its state is not turned back into a pending install.
    execute("DELETE FROM BaseModificationTargets");
    // With its target and its state gone, the product no longer counts as waiting, and the add
    // below can return OK. Other rows, such as its languages, stay.
    execute("DELETE FROM ProductStates");
    reopenDatabase();
    ASSERT_EQ(add(first), R::OK);
    // Kept from before the two refused calls and compared as a whole at the end, so the test does
    // not depend on the particular numbers.
    const auto state = rows("SELECT productId, installation, operation FROM ProductStates");
    before = totalChanges();
    EXPECT_EQ(addProductToInstall(MiniManifestContents(first.string(), ProductId("1"), false), fundamentals::nullOpt,
                                  fundamentals::nullOpt, session()),
              R::ProductAlreadyAdded);
    // The same call with the other folder: the record now names the first one, so the paths are
    // compared and the result changes.
    EXPECT_EQ(addProductToInstall(MiniManifestContents(second.string(), ProductId("1"), false), fundamentals::nullOpt,
                                  fundamentals::nullOpt, session()),
              R::OverwriteOldProduct);
    EXPECT_EQ(totalChanges(), before);
    reopenDatabase();
    EXPECT_EQ(rows("SELECT productId, installation, operation FROM ProductStates"), state);
}

// Streaming and fmt give the number of a value, while the two conversion functions give its name.
// Code that wants a readable result in a log has to convert it first.
TEST(AddOfflineProductResultTest, NamesAndNumbers)
{
    const std::vector<std::pair<R, std::string>> names = {{R::OK, "OK"},
                                                          {R::NoProductAtPath, "NoProductAtPath"},
                                                          {R::ProductAlreadyAdded, "ProductAlreadyAdded"},
                                                          {R::OverwriteOldProduct, "OverwriteOldProduct"},
                                                          {R::UnknownError, "UnknownError"},
                                                          {R::ProductBusy, "ProductBusy"}};
    for (const auto& [value, name] : names) {
        EXPECT_EQ(AddOfflineProductResultToString(value), name);
        EXPECT_EQ(fundamentals::enum_traits::EnumTraits<R>::toValueName(value), name);
        std::ostringstream stream;
        stream << value;
        EXPECT_EQ(stream.str(), std::to_string(static_cast<int>(value)));
        EXPECT_EQ(fmt::format("{}", value), std::to_string(static_cast<int>(value)));
    }
    // 7 belongs to none of the values listed above. Both conversions report it as a logic error
    // instead of returning a made-up name, each with its own message.
    EXPECT_EQ(test_support::logicErrorOf([] { AddOfflineProductResultToString(static_cast<R>(7)); }),
              "unknown AddOfflineProductResult");
    EXPECT_EQ(
        test_support::logicErrorOf([] { fundamentals::enum_traits::EnumTraits<R>::toValueName(static_cast<R>(7)); }),
        "Unrecognised conversion of the strong enumeration type AddOfflineProductResult(7) to its weak type "
        "mapping.");
}

}  // namespace
}  // namespace tolvan::offline_products
