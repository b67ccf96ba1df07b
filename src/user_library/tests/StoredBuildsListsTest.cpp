#include "user_library/internals/StoredBuildsLists.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "content_system/BuildsList.h"
#include "content_system/tests/CdnTestSupport.h"
#include "fundamentals/GameReleaseKey.h"
#include "service_library/LogCapture.h"
#include "user_library/internals/AvailableOperationsCheckerQov.h"
#include "user_library/internals/AvailableOperationsReadTransaction.h"
#include "user_library/tests/AvailableOperationsTestEnvironment.h"
#include "user_library/tests/UserDataDatabaseTest.h"
#include "json/Object.h"

#include <Poco/Data/Session.h>
#include <Poco/JSON/Object.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;

const ProductId storedListsProduct("31");
const GameReleaseKey storedListsKey("qov_31");

// A builds list text of product 31 with one build of the id, on the branch when one is given.
std::string storedListsText(unsigned buildId, const std::string& branch = {})
{
    return R"({"total_count": 1, "has_private_branches": false, "items": [{"product_id": "31", "version_name": "v", )"
           R"("public": true, "generation": 2, "build_id": )" +
           std::to_string(buildId) + (branch.empty() ? "" : R"(, "branch": ")" + branch + R"(")") +
           R"(, "urls": []}]})";
}

// The checks' environment whose builds requests reach a builds-service stand-in that counts them
// and answers its answer (by default an empty list, which is not stored).
class StoredListsTestEnvironment : public environment_test::AvailableOperationsTestEnvironment {
public:
    StoredListsTestEnvironment()
    {
        cdn.contentService().onPrefix("/products/", [this](const test_support::RecordedRequest&) {
            ++buildsRequests;
            return test_support::ScriptedResponse::json(200, answer);
        });
    }

    http::AuthenticatedRequestSender& sender() override { return cdnSender; }

    // Set before the first request only.
    std::string answer = R"({"total_count": 0, "has_private_branches": false, "items": []})";
    std::atomic<int> buildsRequests{0};
    test_support::LocalCdn cdn;
    content_system::testing_support::SignedInCdnSender cdnSender{cdn};
};

class StoredBuildsListsTest : public testing_support::UserDataDatabaseTest {
protected:
    void storeList(const std::string& text, std::int64_t createdAtMinutes = 28333333)
    {
        execute("DELETE FROM Builds WHERE productId = 31");
        auto object = json::Object::parse(text);
        const content_system::BuildsList list(
            storedListsProduct, std::make_shared<const Poco::JSON::Object>(object->underlying()), text,
            fundamentals::chrono_algorithms::EpochMicroseconds(std::chrono::minutes(createdAtMinutes)));
        ASSERT_EQ(storeOutcome(list).first, sql_fundamentals::DatabaseOperationResult::Inserted);
    }

    // The offered operations and the reasons of the others, by operation value.
    std::map<int, int> checkWith(StoredBuildsLists* lists, AvailableOperationsReadTransaction* shared = nullptr,
                                 data_pieces::DataPieceQuerySource source = data_pieces::DataPieceQuerySource::Unknown)
    {
        AvailableOperationsCheckerQov checker(
            storedListsKey, m_abort, scheduling::ProductOperationPhase::None,
            [](const GameReleaseKey&) { return false; }, session(), m_environment, source,
            [](const ProductId&) { return false; }, lists, shared);
        const auto [available, reasons] = checker.checkAll();
        std::map<int, int> described{{-1, static_cast<int>(available)}};
        for (const auto& [operation, reason] : reasons) {
            described[static_cast<int>(operation)] = static_cast<int>(reason);
        }
        return described;
    }

    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    StoredListsTestEnvironment m_environment;
    const fundamentals::AbortSignal m_abort{};
};

TEST_F(StoredBuildsListsTest, AKeptListIsParsedOnceAndAnsweredAgainOnlyWhileItsRowIsUnchanged)
{
    StoredBuildsLists lists;
    EXPECT_EQ(lists.retrieve(session(), storedListsProduct), nullptr) << "no row";

    storeList(storedListsText(7));
    const auto first = lists.retrieve(session(), storedListsProduct);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->allBuilds().at(0).buildId, 7U);
    EXPECT_EQ(lists.retrieve(session(), storedListsProduct), first) << "the same row is not parsed again";
    EXPECT_EQ(lists.size(), 1U);
    EXPECT_EQ(lists.keptBytes(), storedListsText(7).size());

    struct Row {
        const char* change;
        std::string text;
        std::int64_t minutes;
    };
    const std::vector<Row> rows{
        {"another build", storedListsText(8), 28333333},
        {"the build on a branch", storedListsText(8, "beta"), 28333333},
        {"only the creation time", storedListsText(8, "beta"), 28333334},
    };
    auto previous = first;
    for (const auto& row : rows) {
        storeList(row.text, row.minutes);
        const auto now = lists.retrieve(session(), storedListsProduct);
        ASSERT_NE(now, nullptr) << row.change;
        EXPECT_NE(now, previous) << row.change;
        content_system::BuildsList read(storedListsProduct);
        session() >> read;
        EXPECT_EQ(now->asJson(), read.asJson()) << row.change;
        EXPECT_EQ(now->createdAt(), read.createdAt()) << row.change;
        EXPECT_EQ(now->allBuilds().at(0).buildId, read.allBuilds().at(0).buildId) << row.change;
        EXPECT_EQ(now->allBuilds().at(0).branch, read.allBuilds().at(0).branch) << row.change;
        EXPECT_EQ(lists.size(), 1U) << row.change;
        EXPECT_EQ(lists.keptBytes(), row.text.size()) << row.change;
        previous = now;
    }

    execute("DELETE FROM Builds WHERE productId = 31");
    EXPECT_EQ(lists.retrieve(session(), storedListsProduct), nullptr) << "the row is gone";
    EXPECT_EQ(lists.size(), 0U);
    EXPECT_EQ(lists.keptBytes(), 0U);
}

TEST_F(StoredBuildsListsTest, PastItsCapacityAListIsParsedEveryTimeAndTheKeptOnesStay)
{
    StoredBuildsLists lists(storedListsText(7).size());
    const ProductId other("32");
    storeList(storedListsText(7));
    execute("INSERT OR IGNORE INTO Products (id) VALUES (32)");
    execute("INSERT INTO Builds (productId, manifest, createdAt) SELECT 32, replace(manifest, '\"31\"', '\"32\"'), "
            "createdAt FROM Builds WHERE productId = 31");

    const auto kept = lists.retrieve(session(), storedListsProduct);
    const auto unkept = lists.retrieve(session(), other);
    ASSERT_NE(unkept, nullptr);
    EXPECT_EQ(unkept->allBuilds().at(0).productId, other);
    EXPECT_NE(lists.retrieve(session(), other), unkept) << "not kept, so parsed again";
    EXPECT_EQ(lists.retrieve(session(), storedListsProduct), kept);
    EXPECT_EQ(lists.size(), 1U);
}

TEST_F(StoredBuildsListsTest, AnUnreadableStoredTextFailsAsTheListsOwnReadAndIsNotKept)
{
    storeList(storedListsText(7));
    execute("UPDATE Builds SET manifest = '{broken' WHERE productId = 31");
    StoredBuildsLists lists;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(lists.retrieve(session(), storedListsProduct), std::exception) << attempt;
        EXPECT_EQ(lists.size(), 0U) << attempt;
    }
}

// Checkers sharing kept lists answer, log and ask the builds service as checkers that parse every
// list, whatever the row became.
TEST_F(StoredBuildsListsTest, CheckersWithKeptListsAnswerAsCheckersWithout)
{
    struct Row {
        const char* change;
        std::string text;
        int requests;
    };
    const std::vector<Row> rows{
        {"a build on the default branch", storedListsText(7), 0},
        {"only a build on a branch", storedListsText(7, "beta"), 0},
        {"another build", storedListsText(9), 0},
        {"an unreadable text", "{broken", 1},
        {"no stored list", "", 1},
    };
    StoredBuildsLists lists;
    for (const auto& row : rows) {
        if (row.text.empty()) {
            execute("DELETE FROM Builds WHERE productId = 31");
        } else if (row.text == "{broken") {
            execute("UPDATE Builds SET manifest = '{broken' WHERE productId = 31");
        } else {
            storeList(row.text);
        }
        struct Run {
            std::map<int, int> outcome;
            std::vector<std::string> lines;
            int requests = 0;
        };
        const auto run = [this](StoredBuildsLists* kept) {
            const int before = m_environment.buildsRequests.load();
            const service_library::LogCapture capture;
            Run result;
            result.outcome = checkWith(kept);
            // The checks' own lines, without the stack a database error carries (its addresses
            // differ between the two roads; the log writes its line breaks escaped).
            for (const auto& line : capture.lines()) {
                if (line.find("available operations") != std::string::npos) {
                    result.lines.push_back(line.substr(0, line.find("\\t\\tStack Trace")));
                }
            }
            result.requests = m_environment.buildsRequests.load() - before;
            return result;
        };
        const Run without = run(nullptr);
        EXPECT_EQ(without.requests, row.requests) << row.change;
        EXPECT_EQ(without.lines.size(), row.requests == 0 || row.text.empty() ? 0U : 1U) << row.change;
        for (const char* pass : {"first", "second"}) {
            const Run with = run(&lists);
            EXPECT_EQ(with.outcome, without.outcome) << row.change << ", " << pass;
            EXPECT_EQ(with.lines, without.lines) << row.change << ", " << pass;
            EXPECT_EQ(with.requests, without.requests) << row.change << ", " << pass;
        }
    }
}

// Writes on a connection of its own, as another thread of the client would, and commits.
void storedListsWriteElsewhere(const std::string& sql)
{
    Poco::Data::Session writer("SQLite", product_storage::tolvan_db::tolvanDatabasePathFileName());
    writer << sql, Poco::Data::Keywords::now;
}

bool storedListsInstallOffered(const std::map<int, int>& outcome)
{
    const int install = static_cast<int>(product_management::AvailableOperations::install);
    return (outcome.at(-1) & install) == install && !outcome.contains(install);
}

// Checks sharing a transaction read the state it began on, until its holder ends it; a checker's
// own transaction ends with the checker. Without kept lists, so that every check reads the row.
TEST_F(StoredBuildsListsTest, ChecksSharingAReadTransactionReadOneStateUntilItEnds)
{
    struct Row {
        const char* reads;
        bool shared;
        bool offeredBeforeTheEnd;
    };
    const std::vector<Row> rows{
        {"each its own transaction", false, false},
        {"one shared transaction", true, true},
    };
    // Committed, and the session then reads outside a transaction of its own, as the puller's.
    m_database->release();
    for (const auto& row : rows) {
        storeList(storedListsText(7));
        AvailableOperationsReadTransaction transaction(session());
        AvailableOperationsReadTransaction* shared = row.shared ? &transaction : nullptr;
        EXPECT_TRUE(storedListsInstallOffered(checkWith(nullptr, shared))) << row.reads;
        EXPECT_EQ(transaction.isOpen(), row.shared) << row.reads;

        // Only a build on a branch: install is not offered on the default one.
        storedListsWriteElsewhere("UPDATE Builds SET manifest = '" + storedListsText(7, "beta") +
                                  "' WHERE productId = 31");
        EXPECT_EQ(storedListsInstallOffered(checkWith(nullptr, shared)), row.offeredBeforeTheEnd) << row.reads;
        transaction.end();
        EXPECT_FALSE(transaction.isOpen()) << row.reads;
        const auto after = checkWith(nullptr, shared);
        EXPECT_EQ(after.at(static_cast<int>(product_management::AvailableOperations::install)),
                  static_cast<int>(UnavailableOperationReason::NoBuildsOnSelectedBranch))
            << row.reads;
    }
}

TEST_F(StoredBuildsListsTest, ASharedReadTransactionIsNotBegunInsideTheSessionsOwnTransaction)
{
    storeList(storedListsText(7));
    ASSERT_TRUE(session().isTransaction());
    AvailableOperationsReadTransaction transaction(session());
    const service_library::LogCapture capture;
    EXPECT_TRUE(storedListsInstallOffered(checkWith(nullptr, &transaction)));
    EXPECT_FALSE(transaction.isOpen());
    EXPECT_TRUE(session().isTransaction()) << "the session's own, left to it";
    EXPECT_EQ(capture.count("read without a transaction"), 0U);
}

// A fetched list is stored after the shared transaction ended; the next check begins a new one
// and reads the stored list.
TEST_F(StoredBuildsListsTest, AFetchedListIsStoredOutsideTheSharedReadTransaction)
{
    storeList(storedListsText(7));
    m_database->release();
    const std::string fetched = storedListsText(9, "beta");
    m_environment.answer = fetched;
    AvailableOperationsReadTransaction transaction(session());
    StoredBuildsLists lists;
    const service_library::LogCapture capture;
    EXPECT_TRUE(storedListsInstallOffered(checkWith(&lists, &transaction)));
    ASSERT_TRUE(transaction.isOpen());

    const auto refreshed = checkWith(&lists, &transaction, data_pieces::DataPieceQuerySource::FrontendRefresh);
    EXPECT_EQ(m_environment.buildsRequests.load(), 1);
    EXPECT_FALSE(transaction.isOpen()) << "ended before the store";
    EXPECT_EQ(capture.count("Failed to store fetched builds list"), 0U);
    EXPECT_EQ(committedRows("SELECT manifest FROM Builds WHERE productId = 31"), std::vector<std::string>{fetched});
    m_database->release();

    const auto stored = checkWith(&lists, &transaction);
    EXPECT_TRUE(transaction.isOpen());
    EXPECT_EQ(stored, refreshed);
    EXPECT_FALSE(storedListsInstallOffered(stored));
    EXPECT_EQ(m_environment.buildsRequests.load(), 1);
}

}  // namespace
}  // namespace tolvan::user_library::internals
