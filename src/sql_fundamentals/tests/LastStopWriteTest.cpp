#include "fundamentals/AbortSignal.h"
#include "fundamentals/ProcessEnd.h"
#include "scheduling/OperationExecutor.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// One statement on a connection; false when it failed.
bool execute(sqlite3* connection, const std::string& statement)
{
    return sqlite3_exec(connection, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The text of the first column of the first row, or "" when there is none.
std::string firstValue(sqlite3* connection, const std::string& query)
{
    sqlite3_stmt* statement = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(connection, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        if (const unsigned char* text = sqlite3_column_text(statement, 0)) {
            value = reinterpret_cast<const char*>(text);
        }
    }
    sqlite3_finalize(statement);
    return value;
}

// The client's last stop, in a process of its own: a producer deaf to its abort holds a write
// transaction on the file (rows written, not committed) when the stop's bound passes. The process
// ends at once; never returns.
[[noreturn]] void stopBesideAWriteUnderWay(const std::string& path, const std::string& journal)
{
    tolvan::fundamentals::letTheStopEndTheProcess();
    tolvan::fundamentals::noteTheStopBegins();
    {
        tolvan::scheduling::OperationExecutor executor("Writes at the stop", 1);
        std::atomic<bool> inside{false};
        executor.runProducer<bool>(
            "half a write",
            [&path, &journal, &inside](const tolvan::fundamentals::AbortSignal&) {
                sqlite3* connection = nullptr;
                sqlite3_open(path.c_str(), &connection);
                execute(connection, "PRAGMA journal_mode=" + journal);
                execute(connection, "BEGIN IMMEDIATE");
                for (int row = 0; row < 1000; ++row) {
                    execute(connection, "INSERT INTO items(name) VALUES('half " + std::to_string(row) + "')");
                }
                inside = true;
                // Deaf to its abort: the write stays open until the process ends.
                while (inside) {
                    std::this_thread::sleep_for(1ms);
                }
                return true;
            },
            [](bool&&) {}, [](const std::exception&) {});
        while (!inside) {
            std::this_thread::sleep_for(1ms);
        }
        executor.shutdown();
    }
    std::_Exit(0);
}

class LastStopWriteTest : public ::testing::TestWithParam<std::string> {};

// What was committed stays, the write under way is undone, and the file is sound and free for the
// next start, which writes the work again.
TEST_P(LastStopWriteTest, AWriteUnderWayWhenTheLastStopEndsTheProcessIsUndoneAndTheFileStaysSound)
{
    tolvan::test_support::TemporaryDirectory folder;
    const std::string path = (folder.path() / "main.db").string();
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &connection), SQLITE_OK);
    ASSERT_TRUE(execute(connection, "PRAGMA journal_mode=" + GetParam()));
    ASSERT_TRUE(execute(connection, "CREATE TABLE items(name TEXT NOT NULL)"));
    ASSERT_TRUE(execute(connection, "INSERT INTO items(name) VALUES('kept')"));
    sqlite3_close(connection);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        stopBesideAWriteUnderWay(path, GetParam());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the stop did not end the process at once";

    ASSERT_EQ(sqlite3_open(path.c_str(), &connection), SQLITE_OK);
    EXPECT_EQ(firstValue(connection, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(firstValue(connection, "SELECT group_concat(name) FROM items"), "kept");
    EXPECT_TRUE(execute(connection, "INSERT INTO items(name) VALUES('again')"));
    EXPECT_EQ(firstValue(connection, "SELECT count(*) FROM items"), "2");
    sqlite3_close(connection);
}

INSTANTIATE_TEST_SUITE_P(Journals, LastStopWriteTest, ::testing::Values("delete", "wal"));

}  // namespace
