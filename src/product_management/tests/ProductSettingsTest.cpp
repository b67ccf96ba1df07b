/*
 * Exercises product settings as stored rows, as plain values and as formatted text, and runs the
 * cloud-save workaround against real folders. The database tests store a value through the
 * fixture's session, then compare both the raw row and the value read back. Their steps build on
 * the rows left by earlier steps, so moving one changes what the later ones see. The value test
 * needs no database, and the folder test rebuilds its directory for each case.
 */
#include "product_management/ProductSettings.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/StringAlgorithms.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"

#include "test_support/MainDatabaseTest.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tolvan::product_management {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;

class ProductSettingsTest : public test_support::MainDatabaseTest {};

// Shared by the database tests and the value test; its text form is qov_1207, which the expected
// rows and messages below contain.
const GameReleaseKey settingsKey{ProductId("1207")};

TEST_F(ProductSettingsTest, DefaultsAndStores)
{
    // No row exists yet, so this yields defaults built in memory. The exists() check below shows
    // that reading them did not create a row.
    const ProductSettings defaults = ProductSettings::storedSettingsOrDefault(settingsKey, session());
    EXPECT_EQ(fmt::format("{}", defaults),
              "key: qov_1207; selectedBuildId: <NULL>; selectedBranch: <NULL>; branchPassword: <NULL>; "
              "autoUpdateEnabled: true; cloudStorageEnabled: true; overlayEnabled: true; desktopShortcut: false; "
              "customLaunchParameters: false");
    EXPECT_FALSE(defaults.exists(session()));

    ProductSettings changed = defaults;
    changed.autoUpdateEnabled = false;
    changed.selectedBuildId = 55ULL;
    changed.selectedBranch = std::string("beta");
    EXPECT_EQ(storeLocked(changed), sql_fundamentals::DatabaseOperationResult::Inserted);
    changed.desktopShortcut = true;
    session() << changed;
    // One row after two stores shows that the second replaced the first: autoUpdate false comes
    // from the first store, desktopShortcut true from the second. The query has no WHERE clause,
    // so a duplicate row would fail the comparison too.
    EXPECT_EQ(rows("SELECT gameReleaseKey, selectedBuildId, branch, autoUpdate, desktopShortcut FROM ProductSettings"),
              std::vector<std::string>{"qov_1207|55|beta|false|true"});
    EXPECT_EQ(ProductSettings::storedSettingsOrDefault(settingsKey, session()), changed);
    EXPECT_EQ(mappedProductSettings(session()).at(settingsKey), changed);

    changed.remove(session());
    // The row is already gone, so the second removal has to throw. A try block is used instead of
    // EXPECT_THROW because the message is compared as well, and ADD_FAILURE catches the case where
    // nothing is thrown.
    try {
        changed.remove(session());
        ADD_FAILURE() << "a missing row was removed";
    } catch (const sql_fundamentals::GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), "No product settings record found to delete under the release key 'qov_1207'");
    }
    // A key without a product is refused. The table is then empty because the earlier row was
    // removed and this store left nothing behind.
    EXPECT_THROW(session() << ProductSettings(GameReleaseKey()), sql_fundamentals::GeneralDatabaseError);
    EXPECT_TRUE(rows("SELECT * FROM ProductSettings").empty());
}

TEST_F(ProductSettingsTest, BranchPasswordIsProtectedAtRestAndNeverShown)
{
    // Created before the first store, so the loop at the end also covers what storing, reading and
    // formatting logged.
    service_library::LogCapture capture;
    const std::string secret = "hunter2-branch-secret";
    ProductSettings settings(settingsKey);
    settings.branchPassword = secret;
    session() << settings;
    const std::string stored = rows("SELECT password FROM ProductSettings").front();
    // npos means the plain password does not occur anywhere in the column, not even as part of a
    // longer value.
    EXPECT_EQ(stored.find(secret), std::string::npos);
    EXPECT_EQ(ProductSettings::storedSettingsOrDefault(settingsKey, session()).branchPassword.value(), secret);
    const std::string text = fmt::format("{}", settings);
    EXPECT_EQ(text.find(secret), std::string::npos);
    EXPECT_NE(text.find("branchPassword: ********;"), std::string::npos);
    // A password of 1 character formats exactly like the one of 21 characters, so the mask does
    // not give away the length.
    ProductSettings shortPassword = settings;
    shortPassword.branchPassword = std::string("x");
    EXPECT_EQ(fmt::format("{}", shortPassword), text);

    // A value an older version stored in plain text reads as stored.
    execute("UPDATE ProductSettings SET password = 'legacy-plain'");
    EXPECT_EQ(ProductSettings::storedSettingsOrDefault(settingsKey, session()).branchPassword.value(), "legacy-plain");
    // A protected value that no longer decrypts reads as no password.
    execute("UPDATE ProductSettings SET password = 'protected:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'");
    const auto unreadable = ProductSettings::storedSettingsOrDefault(settingsKey, session()).branchPassword;
    // Should a value come back after all, it is printed as Base64, because badly decrypted bytes
    // need not be printable text.
    EXPECT_FALSE(unreadable.hasValue()) << fundamentals::string_algorithms::toBase64(unreadable.valueOr(""));
    for (const auto& line : capture.lines()) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

TEST(ProductSettingsValueTest, AssignmentKeepsAnOwnKey)
{
    const GameReleaseKey otherKey{ProductId("2")};
    ProductSettings source(otherKey, false, false, false, true, true, 3ULL, std::string("b"), std::string("p"));
    ProductSettings keeps(settingsKey);
    // Assignment copies the values, but a target that already has a key keeps it: 1207 stays
    // although the source belongs to product 2. Code that assigns settings therefore cannot move
    // them to another product this way.
    keeps = source;
    EXPECT_EQ(keeps.key(), settingsKey);
    EXPECT_FALSE(keeps.autoUpdateEnabled);
    EXPECT_EQ(keeps.selectedBranch.value(), "b");
    // With an empty key the target has nothing to keep, so it takes the source's key and becomes
    // equal to the source.
    ProductSettings takes{GameReleaseKey()};
    takes = source;
    EXPECT_EQ(takes.key(), otherKey);
    EXPECT_EQ(takes, source);
    ProductSettings noBranch(otherKey);
    ProductSettings emptyBranch(otherKey);
    EXPECT_EQ(noBranch, emptyBranch);
    // An unset branch and a branch set to an empty string are different values and must not
    // compare equal.
    emptyBranch.selectedBranch = std::string();
    EXPECT_NE(noBranch, emptyBranch);
    EXPECT_TRUE(isAutoUpdateEnabled(true, true));
    EXPECT_FALSE(isAutoUpdateEnabled(true, false));
    EXPECT_FALSE(isAutoUpdateEnabled(false, true));
    EXPECT_FALSE(isAutoUpdateEnabled(false, false));
    // Precision 3 cuts the text to its first three characters, "key", and width 5 with right
    // alignment puts two spaces before it.
    EXPECT_EQ(fmt::format("{:>5.3}", ProductSettings(settingsKey)), "  key");
}

TEST(Halvorn3CloudSaveMergeHackTest, FolderStates)
{
    const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_DOCUMENTS_DIR")) / "The Halvorn 3";
    struct Row {
        std::vector<std::string> entries;
        std::vector<std::string> lines;
        std::vector<std::string> remaining;
    };
    // Each row gives the files present before, the log lines expected and the files left. One
    // entry counts as success, while none or two are refused. Only user.settings is deleted, and
    // only when it is alone: other.sav survives a successful run.
    const Row rows[] = {
        {{"user.settings"}, {"Successfully applied The Halvorn 3 cloud saves workaround."}, {}},
        {{"other.sav"}, {"Successfully applied The Halvorn 3 cloud saves workaround."}, {"other.sav"}},
        {{},
         {"Unexpected state of The Halvorn 3 saves folder. Won't apply the workaround.",
          "The Halvorn 3 saves folder contents: <empty>."},
         {}},
        {{"a.sav", "user.settings"},
         {"Unexpected state of The Halvorn 3 saves folder. Won't apply the workaround.", "a.sav", "user.settings"},
         {"a.sav", "user.settings"}},
    };
    for (const Row& row : rows) {
        // Starting from an empty folder keeps files left by the previous row from changing the
        // number of entries.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const auto& entry : row.entries) {
            // The temporary stream closes at the end of the statement, so the file is complete
            // before the workaround looks at the folder.
            std::ofstream(folder / entry) << "x";
        }
        service_library::LogCapture capture;
        applyHalvorn3CloudSaveMergeHack();
        for (const auto& line : row.lines) {
            EXPECT_TRUE(capture.contains(line)) << line;
        }
        std::vector<std::string> remaining;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            remaining.push_back(entry.path().filename().string());
        }
        // A directory iterator gives no guaranteed order, so the names are sorted to match the
        // expected lists.
        std::sort(remaining.begin(), remaining.end());
        EXPECT_EQ(remaining, row.remaining);
    }
    // A missing folder is logged, never thrown.
    std::filesystem::remove_all(folder);
    service_library::LogCapture capture;
    EXPECT_NO_THROW(applyHalvorn3CloudSaveMergeHack());
    EXPECT_TRUE(capture.contains("The Halvorn 3"));
    EXPECT_EQ(halvorn3CloudSaveMergeHackIds().size(), 3U);
}

}  // namespace
}  // namespace tolvan::product_management
