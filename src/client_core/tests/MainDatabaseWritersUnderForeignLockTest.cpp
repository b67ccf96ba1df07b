#include "client_base/GameDataChangedEvent.h"
#include "client_core/tasks/internals/TaskSteps.h"
#include "cloud_storage/CloudSynchronization.h"
#include "communication/MessageQueuesRegistry.h"
#include "external_platforms/PlatformConnectionEntity.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "game_tracking/GameTime.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "test_support/ForeignDatabaseLock.h"
#include "test_support/MainDatabaseTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <string>
#include <unordered_map>

namespace TolvanClient {
namespace {

using namespace std::chrono_literals;
using tolvan::product_storage::tolvan_db::TolvanDb;
using tolvan::test_support::ForeignDatabaseLock;
using tolvan::test_support::waitForDatabaseState;

constexpr auto busyBound = 600ms;
constexpr unsigned long long writerUser = 7;

// One writer a user's action reaches, as its caller runs it: in a transaction of the main database
// that has read first (as the product presentation reads before it names a content), and the
// number of rows that show it was written.
struct Writer {
    const char* name;
    std::function<void(tolvan::sql_fundamentals::DatabaseSession&)> write;
    const char* writtenRows;
};

const Writer writers[] = {
    {"PlayTime",
     [](tolvan::sql_fundamentals::DatabaseSession& session) {
         tolvan::game_tracking::game_time::storeGameTimes(
             session, writerUser,
             {{tolvan::fundamentals::GameReleaseKey("qov_1207"), tolvan::fundamentals::Optional(42min)}});
     },
     "SELECT COUNT(*) FROM GameTimes WHERE minutesInGame = 42"},
    {"InstallProgress",
     [](tolvan::sql_fundamentals::DatabaseSession& session) {
         session << tolvan::product_modification::ProductState(
             tolvan::fundamentals::ProductId(1207), tolvan::product_modification::ProductInstallationState::Installed,
             tolvan::product_modification::ProductOperationState::Installing);
     },
     "SELECT COUNT(*) FROM ProductStates WHERE productId = 1207"},
    {"CloudSaveRecord",
     [](tolvan::sql_fundamentals::DatabaseSession& session) {
         tolvan::cloud_storage::CloudSynchronization synchronisation(tolvan::fundamentals::ProductId(1207));
         synchronisation.updateLastSuccess();
         session << synchronisation;
     },
     "SELECT COUNT(*) FROM CloudSynchronisations WHERE productId = 1207"},
    {"ContentTitle",
     [](tolvan::sql_fundamentals::DatabaseSession& session) {
         tolvan::task::internals::storeProductTitle(session, tolvan::fundamentals::ProductId(1208), "The content");
     },
     "SELECT COUNT(*) FROM Products WHERE id = 1208 AND name = 'The content'"},
    {"PlatformConnections",
     [](tolvan::sql_fundamentals::DatabaseSession& session) {
         tolvan::external_platforms::internals::insertMissingPlatformConnections(session, writerUser);
     },
     "SELECT COUNT(*) FROM PlatformConnections"},
};

enum class Hold { WithinBound, PastTheBound, KilledWhileWaiting };

struct Row {
    const Writer* writer;
    Hold hold;
};

std::vector<Row> allRows()
{
    std::vector<Row> rows;
    for (const Writer& writer : writers) {
        for (const Hold hold : {Hold::WithinBound, Hold::PastTheBound, Hold::KilledWhileWaiting}) {
            rows.push_back({&writer, hold});
        }
    }
    return rows;
}

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    static const char* const holds[] = {"WithinBound", "PastTheBound", "KilledWhileWaiting"};
    return std::string(info.param.writer->name) + "_" + holds[static_cast<int>(info.param.hold)];
}

class MainDatabaseWritersUnderForeignLockTest : public tolvan::test_support::MainDatabaseTest,
                                                public ::testing::WithParamInterface<Row> {
protected:
    MainDatabaseWritersUnderForeignLockTest()
    {
        execute("INSERT OR IGNORE INTO Users (id) VALUES (7)");
        execute("INSERT OR IGNORE INTO Products (id) VALUES (1207)");
        // An installed game, which the cloud-save records belong to.
        execute("INSERT INTO InstalledProducts (productId) VALUES (1207)");
        execute("INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, "
                "installationId) SELECT 1207, 2, id, '/games/1207', 1 FROM Languages WHERE code = 'en-US'");
        m_database->release();
        TolvanDb::setBusyTimeoutForTesting(busyBound);
    }

    // The writer on a thread of its own, in a transaction that read first: what it threw, as text.
    std::future<std::string> startWrite()
    {
        return std::async(std::launch::async, [write = GetParam().writer->write]() -> std::string {
            try {
                TolvanDb database("writer under test");
                tolvan::sql_fundamentals::ReadStatement read(database.session());
                int products = 0;
                read >> "SELECT COUNT(*) FROM Products", Poco::Data::Keywords::into(products),
                    tolvan::sql_fundamentals::now;
                write(database.session());
                database.release();
                return {};
            } catch (const std::exception& error) {
                return error.what();
            }
        });
    }

    long long written() const { return committedNumber(GetParam().writer->writtenRows); }

    // Stored product states are announced on it.
    tolvan::communication::MessageQueueRegisteringGuard<tolvan::client_base::GameDataChangedEvent> gameData{
        tolvan::communication::MessageQueueId::GameDataChanged};
};

// Each write is done once the other program lets go, or its caller hears a clear error that names
// the other program's lock and can write again; none is lost without a word.
TEST_P(MainDatabaseWritersUnderForeignLockTest, EachWriteIsDoneOrReportedNamingTheLock)
{
    const tolvan::service_library::LogCapture log;
    const std::string path = tolvan::product_storage::tolvan_db::tolvanDatabasePathFileName();
    ForeignDatabaseLock other(path);
    ASSERT_TRUE(other.holds());
    auto outcome = startWrite();
    ASSERT_TRUE(waitForDatabaseState([&] {
        return log.contains("The session 'writer under test' encountered a busy");
    })) << "the write did not wait for the other program's lock";

    const std::string lockText = "another program held its write lock for longer than 600 ms";
    switch (GetParam().hold) {
    case Hold::WithinBound:
        other.release();
        EXPECT_EQ(outcome.get(), "");
        break;
    case Hold::KilledWhileWaiting:
        other.kill();
        EXPECT_EQ(outcome.get(), "");
        break;
    case Hold::PastTheBound: {
        const std::string failure = outcome.get();
        EXPECT_TRUE(ForeignDatabaseLock::isWriteLocked(path));
        other.release();
        EXPECT_EQ(written(), 0);
        // Thrown to the caller, or, where the caller only logs (the connections' refresh at a
        // sign-in, made again at the next one), logged as an Error.
        if (failure.empty()) {
            bool named = false;
            for (const auto& line : log.lines()) {
                named = named || (line.find("Error while adding/removing platform connections") != std::string::npos &&
                                  line.find(lockText) != std::string::npos);
            }
            EXPECT_TRUE(named) << "the failed write was not reported";
        } else {
            EXPECT_NE(failure.find(lockText), std::string::npos) << failure;
        }
        // The caller's next try writes.
        EXPECT_EQ(startWrite().get(), "");
        break;
    }
    }
    EXPECT_GT(written(), 0);
}

INSTANTIATE_TEST_SUITE_P(WritersAUserReaches, MainDatabaseWritersUnderForeignLockTest, ::testing::ValuesIn(allRows()),
                         rowName);

}  // namespace
}  // namespace TolvanClient
