#include "error_handling/TracedError.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/EntryOperations.h"
#include "test_support/ManualClock.h"
#include "user_library/RecentClientLanguage.h"
#include "user_library/RecentClientLanguagesPruning.h"
#include "user_library/UserRecentClientLanguage.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <fmt/chrono.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::user_library {
namespace {

using fundamentals::language::Language;
using sql_fundamentals::DatabaseOperationResult;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

using RecentLanguageTime = UserRecentClientLanguage::TimePoint;

// A fixed "now" of the tests, in whole seconds.
const RecentLanguageTime recentLanguagesNow{std::chrono::seconds(1'800'000'000)};
constexpr std::chrono::seconds recentLanguagesDay{86400};
constexpr std::chrono::seconds recentLanguagesLatestAge{604800};
constexpr std::chrono::seconds recentLanguagesOtherAge{2419200};

// One user's use of a language, `ago` before the tests' now.
struct RecentLanguageUse {
    std::string code;
    unsigned long long userId;
    std::chrono::seconds ago;
};

class RecentClientLanguagesTest : public testing_support::UserDataDatabaseTest {
protected:
    RecentClientLanguagesTest()
    {
        execute("INSERT INTO ReleaseKeys ([key]) VALUES ('qov_1207')");
        execute("INSERT INTO GamePieceTypes (type) VALUES ('title')");
        execute("INSERT INTO Achievements (gameReleaseKey, apikey, isVisible) VALUES ('qov_1207', 'a1', 1)");
    }

    void storeUse(const RecentLanguageUse& use)
    {
        session() << UserRecentClientLanguage(Language(use.code), use.userId, recentLanguagesNow - use.ago);
    }

    // A cached game piece and a localised achievement in the language, as the caches keep them.
    void cacheLocalizedRows(const std::string& code)
    {
        const std::string language = "(SELECT id FROM Languages WHERE code = '" + code + "')";
        execute("INSERT INTO GamePieces (releaseKey, gamePieceTypeId, userId, value, languageId) VALUES ('qov_1207', "
                "(SELECT id FROM GamePieceTypes WHERE type = 'title'), NULL, '\"" +
                code + "\"', " + language + ")");
        execute("INSERT INTO LocalizedAchievements (gameReleaseKey, apikey, name, languageId, isLocalized) VALUES "
                "('qov_1207', 'a1', 'name " +
                code + "', " + language + ", 1)");
    }

    // The codes of the registered languages, of the cached pieces and of the localised achievements.
    std::vector<std::string> registeredCodes()
    {
        return rows("SELECT l.code FROM RecentClientLanguages r JOIN Languages l ON l.id = r.languageId ORDER BY "
                    "l.code");
    }
    std::vector<std::string> cachedCodes()
    {
        return rows("SELECT l.code FROM GamePieces p JOIN Languages l ON l.id = p.languageId UNION ALL SELECT "
                    "'a:' || l.code FROM LocalizedAchievements a JOIN Languages l ON l.id = a.languageId ORDER BY 1");
    }

    unsigned prune(const Language& current)
    {
        return pruneRecentClientLanguagesLastUsedBefore(session(), recentLanguagesNow - recentLanguagesLatestAge,
                                                        recentLanguagesNow - recentLanguagesOtherAge, current);
    }
};

struct RecentLanguagesPruneCase {
    std::string name;
    std::vector<RecentLanguageUse> uses;
    std::string current;
    unsigned expectedCount;
    std::vector<std::string> expectedRegistered;
    std::string expectedLine;
};

TEST_F(RecentClientLanguagesTest, PruneRemovesLanguagesNobodyUsedRecentlyWithTheirCachedRows)
{
    const auto days = [](int count) { return recentLanguagesDay * count; };
    const std::vector<RecentLanguagesPruneCase> cases = {
        {"latest language older than a week goes, other one younger than four weeks stays",
         {{"de-DE", 31, days(10)}, {"fr-FR", 31, days(20)}},
         "en-US",
         1,
         {"fr-FR"},
         "Removing 1 out of 2 recent client languages."},
        {"the client's current language is never removed",
         {{"de-DE", 31, days(10)}, {"fr-FR", 31, days(20)}},
         "de-DE",
         0,
         {"de-DE", "fr-FR"},
         "Keeping all 2 recent client languages."},
        {"no entries", {}, "en-US", 0, {}, "Keeping all 0 recent client languages."},
        {"used exactly at the thresholds",
         {{"de-DE", 31, recentLanguagesLatestAge}, {"fr-FR", 31, recentLanguagesOtherAge}},
         "en-US",
         0,
         {"de-DE", "fr-FR"},
         "Keeping all 2 recent client languages."},
        {"one second before the thresholds",
         {{"de-DE", 31, recentLanguagesLatestAge + std::chrono::seconds(1)},
          {"fr-FR", 31, recentLanguagesOtherAge + std::chrono::seconds(1)}},
         "en-US",
         2,
         {},
         "Removing 2 out of 2 recent client languages."},
        {"one user's latest language is a latest language, its time the newest of all users",
         {{"de-DE", 31, days(10)}, {"fr-FR", 32, days(1)}, {"de-DE", 32, days(9)}},
         "en-US",
         1,
         {"fr-FR"},
         "Removing 1 out of 2 recent client languages."},
        {"two entries at a user's latest second are both latest",
         {{"de-DE", 31, days(10)}, {"fr-FR", 31, days(10)}},
         "en-US",
         2,
         {},
         "Removing 2 out of 2 recent client languages."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        execute("DELETE FROM RecentClientLanguages");
        std::vector<std::string> expectedCached;
        for (const auto& use : row.uses) {
            storeUse(use);
        }
        for (const auto& code : registeredCodes()) {
            cacheLocalizedRows(code);
        }
        for (const auto& code : row.expectedRegistered) {
            expectedCached.push_back(code);
            expectedCached.push_back("a:" + code);
        }
        std::sort(expectedCached.begin(), expectedCached.end());
        service_library::LogCapture capture;
        EXPECT_EQ(prune(Language(row.current)), row.expectedCount);
        EXPECT_TRUE(capture.contains(row.expectedLine)) << ::testing::PrintToString(capture.lines());
        EXPECT_EQ(capture.count("Will remove language "), row.expectedCount);
        m_database->release();
        m_database->reacquire();
        EXPECT_THAT(registeredCodes(), ElementsAreArray(row.expectedRegistered));
        EXPECT_THAT(cachedCodes(), ElementsAreArray(expectedCached));
    }
}

TEST_F(RecentClientLanguagesTest, PruneLogsWhyEachLanguageGoesAndLeavesLanguagesWithoutUsers)
{
    session() << RecentClientLanguage(Language("en-US"));
    storeUse({"de-DE", 31, recentLanguagesDay * 10});
    storeUse({"fr-FR", 32, recentLanguagesDay * 30});
    service_library::LogCapture capture;
    EXPECT_EQ(prune(Language("it-IT")), 2u);
    EXPECT_TRUE(capture.contains(fmt::format("Will remove language {} last used by a user at {}. The language is a "
                                             "most recent language used by a user.",
                                             Language("de-DE"), recentLanguagesNow - recentLanguagesDay * 10)));
    EXPECT_TRUE(capture.contains(fmt::format("Will remove language {} last used by a user at {}. The language is a "
                                             "most recent language used by a user.",
                                             Language("fr-FR"), recentLanguagesNow - recentLanguagesDay * 30)));
    EXPECT_THAT(registeredCodes(), ElementsAre("en-US"));
}

TEST_F(RecentClientLanguagesTest, PruneSkipsAStoredRowThatMakesNoEntryAndPrunesTheOthers)
{
    storeUse({"de-DE", 31, recentLanguagesDay * 10});
    storeUse({"fr-FR", 31, recentLanguagesDay * 20});
    storeUse({"it-IT", 32, recentLanguagesDay * 40});
    execute("UPDATE Languages SET code = 'xx-XX' WHERE code = 'it-IT'");
    service_library::LogCapture capture;
    EXPECT_EQ(prune(Language("en-US")), 1u);
    EXPECT_TRUE(capture.contains("Skipping a stored user recent client language that makes no valid entry"));
    EXPECT_TRUE(capture.contains("Removing 1 out of 2 recent client languages."));
    EXPECT_THAT(registeredCodes(), ElementsAre("fr-FR", "xx-XX"));
}

TEST_F(RecentClientLanguagesTest, UserEntryStoresRegisterTheLanguageAndCompareTheSecond)
{
    const UserRecentClientLanguage first(Language("de-DE"), 31, recentLanguagesNow);
    EXPECT_FALSE(RecentClientLanguage(Language("de-DE")).exists(session()));
    EXPECT_EQ(storeOutcome(first).first, DatabaseOperationResult::Inserted);
    EXPECT_TRUE(RecentClientLanguage(Language("de-DE")).exists(session()));
    EXPECT_TRUE(first.exists(session()));
    EXPECT_EQ(storeOutcome(first).first, DatabaseOperationResult::AlreadyUpToDate);
    const UserRecentClientLanguage later(Language("de-DE"), 31, recentLanguagesNow + std::chrono::seconds(1));
    EXPECT_EQ(storeOutcome(later).first, DatabaseOperationResult::Updated);
    EXPECT_THAT(committedRows("SELECT userId, lastUsed, STRFTIME('%s', lastUsed) FROM UserRecentClientLanguages"),
                ElementsAre("31|2027-01-15 08:00:01|1800000001"));

    UserRecentClientLanguage read(Language("de-DE"), 31, RecentLanguageTime{});
    EXPECT_EQ(read.retrieve(session()).first, DatabaseOperationResult::Retrieved);
    EXPECT_EQ(read.lastUsed(), later.lastUsed());
    UserRecentClientLanguage missing(Language("de-DE"), 32, RecentLanguageTime{});
    const auto outcome = missing.retrieve(session());
    EXPECT_EQ(outcome.first, DatabaseOperationResult::MissingEntity);
    EXPECT_EQ(outcome.second, fmt::format("Failed to retrieve user recent client language for language '{}' and "
                                          "user '32'.",
                                          Language("de-DE")));
    EXPECT_FALSE(missing.exists(session()));
}

TEST_F(RecentClientLanguagesTest, RemovingTheLastUsersEntryUnregistersTheLanguageAndDropsItsCache)
{
    storeUse({"de-DE", 31, recentLanguagesDay});
    storeUse({"de-DE", 32, recentLanguagesDay});
    cacheLocalizedRows("de-DE");
    sql_fundamentals::deleteEntry(session(), UserRecentClientLanguage(Language("de-DE"), 31, recentLanguagesNow));
    EXPECT_THAT(registeredCodes(), ElementsAre("de-DE"));
    EXPECT_THAT(cachedCodes(), ElementsAre("a:de-DE", "de-DE"));
    EXPECT_THAT(rows("SELECT userId FROM UserRecentClientLanguages"), ElementsAre("32"));

    sql_fundamentals::deleteEntry(session(), UserRecentClientLanguage(Language("de-DE"), 32, recentLanguagesNow));
    EXPECT_TRUE(registeredCodes().empty());
    EXPECT_TRUE(cachedCodes().empty());
}

TEST_F(RecentClientLanguagesTest, AllEntriesReadTheWholeTable)
{
    storeUse({"de-DE", 31, recentLanguagesDay});
    storeUse({"fr-FR", 32, recentLanguagesDay * 2});
    const auto entries = sql_fundamentals::allEntries<UserRecentClientLanguage>(session());
    std::vector<std::string> texts;
    for (const auto& entry : entries) {
        std::ostringstream stream;
        stream << entry;
        EXPECT_EQ(stream.str(), fmt::format("{}", entry));
        texts.push_back(stream.str());
    }
    EXPECT_THAT(texts, ::testing::UnorderedElementsAre(
                           fmt::format("language={}, user ID=31, last used=(2027-01-14 08:00:00)", Language("de-DE")),
                           fmt::format("language={}, user ID=32, last used=(2027-01-13 08:00:00)", Language("fr-FR"))));
}

TEST(RecentClientLanguageEntities, RefuseWhatIsNoClientLanguageOrUser)
{
    struct Refusal {
        std::function<void()> construct;
        std::string message;
    };
    const Language neutral = Language::NeutralLanguage;
    const std::vector<Refusal> refusals = {
        {[neutral] { RecentClientLanguage{neutral}; },
         fmt::format("Cannot construct a RecentClientLanguage from an unsupported Client language ({})", neutral)},
        {[neutral] { UserRecentClientLanguage(neutral, 31, recentLanguagesNow); },
         fmt::format("Cannot construct a UserRecentClientLanguage from an unsupported Client language ({})", neutral)},
        {[neutral] { UserRecentClientLanguage(neutral, 31); },
         fmt::format("Cannot construct a UserRecentClientLanguage from an unsupported Client language ({})", neutral)},
        {[] { UserRecentClientLanguage(Language("de-DE"), 0, recentLanguagesNow); },
         "Cannot construct a UserRecentClientLanguage with an empty user ID"},
    };
    for (std::size_t index = 0; index < refusals.size(); ++index) {
        try {
            refusals[index].construct();
            ADD_FAILURE() << "row " << index << " was accepted";
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error_handling::shortErrorMessage(error), refusals[index].message) << "row " << index;
        }
    }
}

}  // namespace
}  // namespace tolvan::user_library
