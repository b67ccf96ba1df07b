#include "external_platforms/ExternalAccount.h"
#include "external_platforms/ExternalAccountsUpdatedAction.h"

#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/EntryOperations.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/FileContents.h"
#include "test_support/MainDatabaseTest.h"

#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace tolvan::external_platforms {
namespace {

using external_platforms_fundamentals::ExternalUserId;
using fundamentals::SupportedPlatform;
using LoginDate = ExternalAccount::LoginDate;

const std::string secretAuthData = "auth-secret-7f3a9c";

Poco::JSON::Object objectOf(const std::string& text)
{
    return *Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

ExternalAccount accountOf(unsigned long long user, const std::string& platform, const std::string& id,
                          long long seconds = 1600000000,
                          fundamentals::Optional<std::string> name = fundamentals::nullOpt)
{
    return ExternalAccount(user, ExternalUserId(SupportedPlatform(platform), id),
                           LoginDate(std::chrono::seconds(seconds)), std::move(name),
                           ExternalAccount::AuthData(secretAuthData), ExternalAccount::TrustedAccount(true));
}

TEST(ExternalAccountRecordTest, ReadsTheBackendsObject)
{
    const auto account = ExternalAccount::fromBackendResponse(
        31,
        objectOf(
            R"({"platform":"steam","external_user_id":"9","login_date":1600000000,"username":null,"trusted":false})"));
    EXPECT_EQ(account.userId(), 31u);
    EXPECT_EQ(fmt::format("{}", account.externalUserId()), "u/steam_9");
    EXPECT_EQ(account.loginDate(), LoginDate(std::chrono::seconds(1600000000)));
    EXPECT_FALSE(account.userName().hasValue());
    EXPECT_FALSE(account.authData().hasValue());
    EXPECT_FALSE(account.isTrusted());

    const auto full = ExternalAccount::fromBackendResponse(
        31, objectOf(R"({"platform":"epic","external_user_id":"e","login_date":4294967295,"username":"Ann",)"
                     R"("auth_data":")" +
                     secretAuthData + R"(","trusted":true,"extra":1})"));
    EXPECT_EQ(full.loginDate(), LoginDate(std::chrono::seconds(4294967295LL)));
    EXPECT_EQ(*full.userName(), "Ann");
    EXPECT_EQ(full.authData()->value(), secretAuthData);
    EXPECT_TRUE(full.isTrusted());
}

struct BadBackendObject {
    std::string object;
    std::string messageStart;
};

class ExternalAccountBadObjectTest : public testing::TestWithParam<BadBackendObject> {};

TEST_P(ExternalAccountBadObjectTest, IsRefusedWithTheJsonLayersText)
{
    const auto message = test_support::errorMessageOf(
        [&] { (void)ExternalAccount::fromBackendResponse(31, objectOf(GetParam().object)); });
    EXPECT_EQ(message.rfind(GetParam().messageStart, 0), 0u) << message;
    EXPECT_EQ(message.find(secretAuthData), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ExternalAccountBadObjectTest,
    testing::Values(
        BadBackendObject{
            R"({"platform":"steam","external_user_id":"9","login_date":1,"auth_data":"auth-secret-7f3a9c"})",
            "Failed to locate JSON field 'trusted'. extracting trusted field: "},
        BadBackendObject{
            R"({"platform":"steam","external_user_id":"9","login_date":-1,"trusted":false,"auth_data":"auth-secret-7f3a9c"})",
            "The value of the field 'login_date' cannot be converted to requested type "},
        BadBackendObject{R"({"platform":"steam","external_user_id":"9","login_date":4294967296,"trusted":false})",
                         "The value of the field 'login_date' cannot be converted to requested type "},
        BadBackendObject{R"({"external_user_id":"9","login_date":1,"trusted":false})",
                         "Failed to locate JSON field 'platform'. extracting platform: "},
        BadBackendObject{R"({"platform":"qov","external_user_id":"9","login_date":1,"trusted":false})",
                         "Illegal platform (qov) to cache for an external account."}));

TEST(ExternalAccountRecordTest, ChecksTheUserBeforeThePlatform)
{
    EXPECT_EQ(test_support::errorMessageOf([] { ExternalAccount(0, SupportedPlatform("qov")); }),
              "Illegal user id to cache for an external account.");
    EXPECT_EQ(test_support::errorMessageOf([] { ExternalAccount(31, SupportedPlatform("qov")); }),
              "Illegal platform (qov) to cache for an external account.");
    for (const auto* platform : {"generic", "unknown"}) {
        EXPECT_EQ(test_support::errorMessageOf(
                      [&] { ExternalAccount(31, ExternalUserId(SupportedPlatform(platform), "1")); }),
                  fmt::format("Illegal platform ({}) to cache for an external account.", platform));
    }
}

TEST(ExternalAccountRecordTest, PayloadHoldsExactlyTheFourKeys)
{
    EXPECT_EQ(ExternalAccount::toBackendPayload(accountOf(31, "steam", "9")),
              R"({"external_user_id":"9","login_date":1600000000,"payload":{},"username":null})");
    EXPECT_EQ(ExternalAccount::toBackendPayload(accountOf(31, "steam", "9", 1600000000, std::string("Ann"))),
              R"({"external_user_id":"9","login_date":1600000000,"payload":{},"username":"Ann"})");
}

TEST(ExternalAccountRecordTest, EqualityLeavesOutAuthDataAndTrust)
{
    const auto account = accountOf(31, "steam", "9");
    const ExternalAccount other(31, ExternalUserId(SupportedPlatform("steam"), "9"),
                                LoginDate(std::chrono::seconds(1600000000)), fundamentals::nullOpt,
                                ExternalAccount::AuthData("other"), ExternalAccount::TrustedAccount(false));
    EXPECT_EQ(account, other);
    EXPECT_FALSE(account == accountOf(31, "steam", "9", 1600000001));
    EXPECT_FALSE(account == accountOf(31, "steam", "9", 1600000000, std::string("Ann")));
    EXPECT_FALSE(account == accountOf(32, "steam", "9"));
}

class ExternalAccountTableTest : public test_support::MainDatabaseTest {
protected:
    std::vector<std::string> accountRows()
    {
        return rows("SELECT userId, externalPlatform, externalUserId, loggedInAt, userName FROM ExternalAccounts "
                    "ORDER BY userId, externalPlatform");
    }
};

TEST_F(ExternalAccountTableTest, StoresReadsAndKeepsAuthDataOutOfTheFile)
{
    service_library::LogCapture log;
    EXPECT_EQ(storeLocked(accountOf(31, "steam", "9", 1600000000, std::string("Ann"))),
              sql_fundamentals::DatabaseOperationResult::Inserted);
    EXPECT_EQ(accountRows(), (std::vector<std::string>{"31|steam|9|2020-09-13 12:26:40|Ann"}));

    ExternalAccount read(31, SupportedPlatform("steam"));
    session() >> read;
    EXPECT_EQ(read, accountOf(31, "steam", "9", 1600000000, std::string("Ann")));
    EXPECT_FALSE(read.authData().hasValue());

    EXPECT_EQ(storeLocked(ExternalAccount(
                  31, ExternalUserId(SupportedPlatform("steam"), "9"), LoginDate(std::chrono::seconds(1600000000)),
                  std::string("Ann"), ExternalAccount::AuthData("changed"), ExternalAccount::TrustedAccount(false))),
              sql_fundamentals::DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(storeLocked(accountOf(31, "steam", "10")), sql_fundamentals::DatabaseOperationResult::Updated);
    EXPECT_EQ(accountRows(), (std::vector<std::string>{"31|steam|10|2020-09-13 12:26:40|<NULL>"}));

    reopenDatabase();
    EXPECT_EQ(test_support::readAllFileContentsBelow(m_folder.path()).find(secretAuthData), std::string::npos);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(secretAuthData), std::string::npos) << line;
    }
}

TEST_F(ExternalAccountTableTest, RefusesAccountsWithoutIdOrLoginDate)
{
    const auto noDate = accountOf(31, "steam", "9", 0);
    EXPECT_EQ(noDate.store(session()),
              (sql_fundamentals::DatabaseOperationOutcome{sql_fundamentals::DatabaseOperationResult::InvalidData,
                                                          "Missing login date. Won't serialize."}));
    EXPECT_EQ(accountOf(31, "steam", "").store(session()).second, "Missing external user ID. Won't serialize.");
    EXPECT_TRUE(accountRows().empty());
}

TEST_F(ExternalAccountTableTest, ALoginDateIsUtcWhateverTheTimeZone)
{
    const char* zone = std::getenv("TZ");
    const std::string previous = zone == nullptr ? "" : zone;
    setenv("TZ", "America/New_York", 1);
    tzset();
    session() << accountOf(31, "epic", "e", 4294967295LL);
    const auto stored = allExternalAccounts(31, session());
    setenv("TZ", previous.c_str(), 1);
    tzset();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].loginDate(), LoginDate(std::chrono::seconds(4294967295LL)));
    EXPECT_EQ(accountRows(), (std::vector<std::string>{"31|epic|e|2106-02-07 06:28:15|<NULL>"}));
}

TEST_F(ExternalAccountTableTest, RemovingAMissingRowNamesTheKey)
{
    EXPECT_EQ(test_support::errorMessageOf([&] { ExternalAccount(31, SupportedPlatform("epic")).remove(session()); }),
              "Failed to delete ExternalAccount for user '31' and external user 'u/epic_'.");
    ExternalAccount missing(31, SupportedPlatform("epic"));
    EXPECT_EQ(missing.retrieve(session()).second,
              "Could not retrieve ExternalAccount for user '31' and external user 'u/epic_'.");
}

TEST_F(ExternalAccountTableTest, UpdateMakesTheStoredSetTheListsOwnUserOnly)
{
    session() << accountOf(31, "epic", "e") << accountOf(31, "steam", "9") << accountOf(32, "epic", "x");
    internals::updateExternalAccounts(session(), 31, {accountOf(31, "steam", "9"), accountOf(31, "xboxone", "b")});
    EXPECT_EQ(accountRows(), (std::vector<std::string>{"31|steam|9|2020-09-13 12:26:40|<NULL>",
                                                       "31|xboxone|b|2020-09-13 12:26:40|<NULL>",
                                                       "32|epic|x|2020-09-13 12:26:40|<NULL>"}));
    internals::updateExternalAccounts(session(), 31,
                                      {accountOf(31, "steam", "1"), accountOf(31, "steam", "2", 1600000009)});
    EXPECT_EQ(accountRows(), (std::vector<std::string>{"31|steam|2|2020-09-13 12:26:49|<NULL>",
                                                       "32|epic|x|2020-09-13 12:26:40|<NULL>"}));
    internals::updateExternalAccounts(session(), 31, {});
    EXPECT_EQ(accountRows(), (std::vector<std::string>{"32|epic|x|2020-09-13 12:26:40|<NULL>"}));
}

TEST(ExternalAccountPlatformsTest, AreSortedWithDuplicatesKept)
{
    const auto platforms =
        internals::extractAndSortPlatforms({accountOf(31, "xboxone", "1"), accountOf(31, "epic", "2"),
                                            accountOf(31, "steam", "3"), accountOf(31, "epic", "4")});
    std::vector<std::string> names;
    for (const auto& platform : platforms) {
        names.push_back(platform.str());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"epic", "epic", "steam", "xboxone"}));
}

}  // namespace
}  // namespace tolvan::external_platforms

namespace tolvan::external_platforms {
namespace {

TEST(ExternalAccountsUpdatedActionTest, ACloneKeepsTheAccountsWithTheirAuthData)
{
    auto source =
        std::make_unique<ExternalAccountsUpdatedAction>(std::vector<ExternalAccount>{accountOf(31, "steam", "9")});
    const auto copy = source->clone();
    source.reset();
    const auto& accounts = dynamic_cast<const ExternalAccountsUpdatedAction&>(*copy).accounts();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0], accountOf(31, "steam", "9"));
    EXPECT_EQ(accounts[0].authData()->value(), secretAuthData);
}

}  // namespace
}  // namespace tolvan::external_platforms
