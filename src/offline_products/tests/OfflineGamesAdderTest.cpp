/*
 * Runs OfflineGamesAdder over real folders of game bundles and checks what it stores, counts, logs
 * and announces. Each test writes bundles below a temporary folder, and scan() then drives the
 * adder and reopens the database. The adder's callback notes each announced game in m_added, and
 * two flags let a test abort the scan or refuse a game from inside that callback. Results are read
 * back through SQL rows, the installed-products set and captured log lines, so the stored data and
 * the set in memory are both checked.
 */
#include "offline_products/OfflineGamesAdder.h"
#include "fundamentals/AbortSignal.h"
#include "offline_products/MiniManifestContents.h"
#include "product_management/ProductLocker.h"
#include "service_library/LogCapture.h"

#include "offline_products/tests/OfflineProductsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::offline_products {
namespace {

using fundamentals::ProductId;
using testing_support::baseManifest;
using testing_support::dlcManifest;
using testing_support::writeBundle;

class OfflineGamesAdderTest : public testing_support::OfflineProductsDatabaseTest {
protected:
    // A bundle of game `id` with a DLC `id`0 in the folder `root`.
    std::filesystem::path gameBundle(const std::filesystem::path& root, const std::string& id)
    {
        // The id goes unquoted into the JSON, so it must be a plain number. The DLC id is made by
        // appending a zero to the text: "3" gives DLC "30" with root game 3.
        return writeBundle(root, "Game" + id + ".app",
                           {{"qovgame-" + id + ".info", baseManifest(id, "Game " + id)},
                            {"qovgame-" + id + "0.info", dlcManifest(id + "0", id, "DLC " + id)}},
                           {{"bin/g", "game"}});
    }

    OfflineGamesAdder::ImportingResult scan(const std::filesystem::path& folder)
    {
        OfflineGamesAdder adder(
            m_abort, [this](const product_management::InstalledProduct& product, const MiniManifestContents& contents) {
                // Noted before the flags are looked at, so a refused game or the one that triggers
                // the abort is listed too.
                m_added.push_back(product.productId().str() + "|" + contents.name);
                // Signalling from inside the callback makes the abort arrive in the middle of the
                // scan, after the first game.
                if (m_abortAfterFirst) {
                    m_abort.signal(fundamentals::AbortReason::UserRequestedSuspend);
                }
                return m_callbackResult;
            });
        const auto result = adder.scanDirectory(folder.string(), 7);
        reopenDatabase();
        return result;
    }

    // GoogleTest builds a new fixture for every test, so a signalled abort or a changed flag does
    // not reach the next one.
    fundamentals::AbortSignal m_abort;
    std::vector<std::string> m_added;
    bool m_abortAfterFirst = false;
    bool m_callbackResult = true;
};

TEST_F(OfflineGamesAdderTest, AddsEveryGameOfTheChosenFolder)
{
    const auto library = m_games / "library";
    gameBundle(library, "1");
    gameBundle(library / "more" / "deeper", "3");
    writeBundle(library, "Broken.app", {{"qovgame-9.info", "not json"}});
    // Lies inside the first game's bundle, next to its manifests; the scan must not descend there,
    // so id 7 appears in no result.
    gameBundle(library / "Game1.app" / "Contents" / "Resources", "7");
    service_library::LogCapture capture;
    const auto result = scan(library);
    EXPECT_TRUE(result.isSuccess());
    // Two, although four products are stored: DLCs go in with their base game and are not counted.
    EXPECT_EQ(result.getCount(), 2U);
    EXPECT_EQ(capture.count("OfflineGameAdder finished scan of directory " + library.string() +
                            " with success - found 2 games"),
              1U);
    // Its only mini-manifest is no JSON: set aside, and the folder holds no game.
    EXPECT_EQ(capture.count("The mini-manifest '" + (library / "Broken.app").string()), 1U);
    EXPECT_EQ(capture.count("No valid mini-manifest for path " + (library / "Broken.app").string()), 1U);
    EXPECT_EQ(m_added, (std::vector<std::string>{"1|Game 1", "3|Game 3"})) << "not below a folder with manifests";
    // The ids sort as numbers; sorted as text, 10 would come before 3.
    EXPECT_EQ(rows("SELECT id, name, parentId FROM Products ORDER BY id"),
              (std::vector<std::string>{"1|Game 1|<NULL>", "3|Game 3|<NULL>", "10|DLC 1|1", "30|DLC 3|3"}));
    // Base games alone get a state; DLCs 10 and 30 have none.
    EXPECT_EQ(rows("SELECT productId, installation, operation FROM ProductStates ORDER BY productId"),
              (std::vector<std::string>{"1|1|0", "3|1|0"}));
    // One for each base game, as the DLC manifests carry no play task.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM PlayTasks"), std::vector<std::string>{"2"});
    EXPECT_EQ(installedProducts().product(ProductId("3")).installPath(),
              (library / "more" / "deeper" / "Game3.app").string());

    capture.clear();
    // m_added grows across scans of one test, so it must be emptied to show that the second scan
    // announces nothing.
    m_added.clear();
    const auto again = scan(library);
    EXPECT_EQ(again.getCount(), 0U);
    EXPECT_EQ(capture.count("Product 1 present in the database."), 1U);
    EXPECT_TRUE(m_added.empty());
}

TEST_F(OfflineGamesAdderTest, ABundleChosenItselfIsNoGameOfTheScan)
{
    const auto bundle = gameBundle(m_games.path(), "1");
    const auto result = scan(bundle);
    EXPECT_TRUE(result.isSuccess());
    EXPECT_EQ(result.getCount(), 0U);
    EXPECT_TRUE(rows("SELECT id FROM Products").empty());
    // The test never creates this folder; scanning it still counts as a success.
    const auto empty = scan(m_games / "nothing-here");
    EXPECT_TRUE(empty.isSuccess());
}

TEST_F(OfflineGamesAdderTest, AnAbortEndsTheScanWithoutCountButKeepsWhatWasAdded)
{
    const auto library = m_games / "library";
    for (const std::string id : {"1", "2", "3"}) {
        gameBundle(library, id);
    }
    m_abortAfterFirst = true;
    service_library::LogCapture capture;
    const auto result = scan(library);
    EXPECT_FALSE(result.isSuccess());
    // Zero even though one game was stored: an aborted scan reports no partial count.
    EXPECT_EQ(result.getCount(), 0U);
    EXPECT_EQ(capture.count("OfflineGameAdder finished scan of directory " + library.string() +
                            " with failure - found 0 games"),
              1U);
    // Which of the three games comes first is left open, so the size is checked and not the id.
    ASSERT_EQ(m_added.size(), 1U);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM ProductStates"), std::vector<std::string>{"1"});
    EXPECT_EQ(installedProducts().products().size(), 1U);
}

TEST_F(OfflineGamesAdderTest, LockedOrRefusedGamesAreNotCounted)
{
    const auto library = m_games / "library";
    gameBundle(library, "1");
    gameBundle(library, "2");
    // Held in a local so that it lasts through the scan below.
    const auto lock = product_management::ProductLocker::Instance().lock(ProductId("1"), "installation");
    m_callbackResult = false;
    service_library::LogCapture capture;
    const auto result = scan(library);
    EXPECT_EQ(result.getCount(), 0U);
    // The two games fail on different paths: the locked one while being stored, the refused one
    // after storing, when the callback returns false.
    EXPECT_EQ(capture.count("Failed adding offline product: "), 1U);
    EXPECT_EQ(capture.count("Error during adding offline game 2 to the database."), 1U);
    EXPECT_EQ(rows("SELECT productId FROM ProductStates"), std::vector<std::string>{"2"})
        << "the refused game stays stored, the locked one is not written";
    EXPECT_FALSE(installedProducts().hasProduct(ProductId("1")));
}

TEST_F(OfflineGamesAdderTest, AFailedStoreTakesBackTheStateAndTheLanguages)
{
    // The database refuses the installed record, after the rows, the state and the languages of the
    // game were written in the same session.
    execute("CREATE TRIGGER RefuseInstalledRecord BEFORE INSERT ON InstalledBaseProducts BEGIN SELECT "
            "RAISE(ABORT, 'refused by the test'); END");
    reopenDatabase();
    const auto library = m_games / "library";
    gameBundle(library, "1");
    service_library::LogCapture capture;
    const auto result = scan(library);
    EXPECT_EQ(result.getCount(), 0U);
    EXPECT_EQ(capture.count("Failed adding offline product: "), 1U);
    // In SQLite, RAISE(ABORT) undoes just the failing statement, so empty tables here show that
    // the earlier writes of the session were rolled back too.
    EXPECT_TRUE(rows("SELECT productId FROM ProductStates").empty());
    EXPECT_TRUE(rows("SELECT productId FROM AvailableLanguages").empty());
    EXPECT_EQ(rows("SELECT id FROM Products ORDER BY id"), (std::vector<std::string>{"1", "10"}))
        << "committed before the failure";
    EXPECT_EQ(rows("SELECT COUNT(*) FROM PlayTasks"), std::vector<std::string>{"1"});
    EXPECT_FALSE(installedProducts().hasProduct(ProductId("1")));
    // The callback is reached after a successful store, so a failed one announces nothing.
    EXPECT_TRUE(m_added.empty());
}

}  // namespace
}  // namespace tolvan::offline_products
