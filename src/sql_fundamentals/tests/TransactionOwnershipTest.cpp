// Who ends a transaction: every writer that takes a session's write lock, in every state of the
// session's connection (the table at DatabaseSession), on a real main database in a folder of the
// test's own.

#include "DatabaseTestSupport.h"
#include "PlayTaskSamples.h"

#include "product_storage/internals/TolvanDbSql.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/ConnectionSettings.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "sql_fundamentals/ProductPurchaseDate.h"
#include "sql_fundamentals/UserPlayTasks.h"
#include "sql_fundamentals/internals/DatabaseUpgradeStep.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Data/SQLite/Utility.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace tolvan::sql_fundamentals;
using namespace tolvan::sql_fundamentals::testing_support;
using tolvan::fundamentals::GameReleaseKey;
using tolvan::service_library::LogCapture;
using Scope = internals::Savepoint::Scope;

constexpr unsigned long long user = 7;

// A stored type that is not an entity: a note written by its own Poco stream operator.
struct LooseNote {
    int id = 0;
};

Poco::Data::Session& operator<<(Poco::Data::Session& session, const LooseNote& note)
{
    session << "INSERT INTO notes(id, text) VALUES(?, 'loose')", bind(note.id), tolvan::sql_fundamentals::now;
    return session;
}

void execute(Poco::Data::Session& session, const std::string& sql)
{
    Poco::Data::Statement statement(session);
    statement << sql, tolvan::sql_fundamentals::now;
}

void insertNote(DatabaseSession& session, int id)
{
    WriteStatement statement(session);
    statement << "INSERT INTO notes(id, text) VALUES(?, 'under the lock')", bind(id), tolvan::sql_fundamentals::now;
}

bool inTransaction(DatabaseSession& session)
{
    return sqlite3_get_autocommit(Poco::Data::SQLite::Utility::dbHandle(session)) == 0;
}

bool hasWritten(DatabaseSession& session)
{
    return sqlite3_txn_state(Poco::Data::SQLite::Utility::dbHandle(session), nullptr) == SQLITE_TXN_WRITE;
}

// One user of the session's write lock: what it writes and how its writes are counted.
struct LockWriter {
    const char* name;
    std::function<void(DatabaseSession&)> act;
    // A count that is `before` until the writer's writes are there and `after` with them.
    std::string effect;
    long long before;
    long long after;
    // Committed before the state is opened.
    std::function<void(DatabaseSession&)> prepare = {};
    // SQLite refuses it inside any transaction (VACUUM): it throws there and changes nothing.
    bool refusedInTransaction = false;
};

const std::vector<LockWriter>& lockWriters()
{
    static const std::vector<LockWriter> writers{
        {"entity stream", [](DatabaseSession& s) { s << Note(1, "stream"); }, "SELECT count(*) FROM notes", 0, 1},
        {"entity stream with a manipulator",
         [](DatabaseSession& s) { s << noThrowNoRecordsModified << Note(1, "stream"); }, "SELECT count(*) FROM notes",
         0, 1},
        {"lock guard",
         [](DatabaseSession& s) {
             const DatabaseSessionLockGuard guard("test guard", s);
             insertNote(s, 2);
         },
         "SELECT count(*) FROM notes", 0, 1},
        {"lock guard released early",
         [](DatabaseSession& s) {
             DatabaseSessionLockGuard guard("test guard", s);
             insertNote(s, 2);
             guard.release();
         },
         "SELECT count(*) FROM notes", 0, 1},
        {"lockIfUnlocked",
         [](DatabaseSession& s) {
             auto guard = DatabaseSessionLockGuard::lockIfUnlocked("test guard", s);
             EXPECT_TRUE(guard.hasValue());
             insertNote(s, 3);
         },
         "SELECT count(*) FROM notes", 0, 1},
        {"lockWrite and unlockWrite",
         [](DatabaseSession& s) {
             s.lockWrite();
             insertNote(s, 4);
             s.unlockWrite();
         },
         "SELECT count(*) FROM notes", 0, 1},
        {"deleteEntry", [](DatabaseSession& s) { deleteEntry(s, Note(5)); }, "SELECT count(*) FROM notes", 1, 0,
         [](DatabaseSession& s) { s << Note(5, "to delete"); }},
        {"deleteAllEntries", [](DatabaseSession& s) { deleteAllEntries<Note>(s); }, "SELECT count(*) FROM notes", 2, 0,
         [](DatabaseSession& s) {
             s << Note(6, "to delete");
             s << Note(7, "to delete");
         }},
        {"non-entity insertion", [](DatabaseSession& s) { s << LooseNote{8}; }, "SELECT count(*) FROM notes", 0, 1},
        // Stores that take the lock if needed and open a savepoint of their own, whose first rows
        // (the user's and the keys' reference rows) are streamed inside it.
        {"storeLibraryReleases",
         [](DatabaseSession& s) {
             storeLibraryReleases(s, user, {GameReleaseKey("steam_11"), GameReleaseKey("qov_12")});
         },
         "SELECT count(*) FROM LibraryReleases", 0, 2},
        {"removeAllLibraryReleasesFor",
         [](DatabaseSession& s) {
             removeAllLibraryReleasesFor(s, user, tolvan::fundamentals::SupportedPlatform("steam"));
         },
         "SELECT count(*) FROM LibraryReleases", 2, 0,
         [](DatabaseSession& s) {
             storeLibraryReleases(s, user, {GameReleaseKey("steam_11"), GameReleaseKey("steam_13")});
         }},
        {"storeProductPurchaseDates",
         [](DatabaseSession& s) {
             const ProductPurchaseDate::Date date(std::chrono::sys_seconds(std::chrono::seconds(1700000000)));
             storeProductPurchaseDates(s, user, {ProductPurchaseDate(GameReleaseKey("steam_16"), user, date, date)});
         },
         "SELECT count(*) FROM ProductPurchaseDates", 0, 1,
         [](DatabaseSession& s) { s << GameReleaseKeySerialisation(GameReleaseKey("steam_16")); }},
        {"play tasks stored directly",
         [](DatabaseSession& s) {
             const GameReleaseKey key("qov_14");
             UserPlayTasks tasks(key, user);
             tasks.insert(task(user, 1, PlayTaskType::Custom, "mine", false, key));
             (void)tasks.store(s);
         },
         "SELECT count(*) FROM PlayTasks", 0, 1},
        {"play tasks through the stream",
         [](DatabaseSession& s) {
             const GameReleaseKey key("qov_15");
             UserPlayTasks tasks(key, user);
             tasks.insert(task(user, 1, PlayTaskType::Custom, "mine", false, key));
             s << tasks;
         },
         "SELECT count(*) FROM PlayTasks", 0, 1},
        {"vacuum", [](DatabaseSession& s) { vacuum(s); }, "SELECT 1", 1, 1, {}, true},
    };
    return writers;
}

// What the connection has open while the writer runs.
enum class Open {
    Nothing,
    UnwrittenTransaction,
    WrittenTransaction,
    Savepoint,
    SavepointInTransaction,
    SavepointAfterWrites,
    NestedSavepoints,
    WholeTransactionGroup,
};

struct State {
    const char* name;
    Open open;
};

const std::vector<State> states{
    {"nothing", Open::Nothing},
    {"an unwritten transaction", Open::UnwrittenTransaction},
    {"a transaction with its owner's writes", Open::WrittenTransaction},
    {"a savepoint that began the transaction", Open::Savepoint},
    {"a savepoint in an unwritten transaction", Open::SavepointInTransaction},
    {"a savepoint after its owner's writes", Open::SavepointAfterWrites},
    {"a savepoint inside a savepoint", Open::NestedSavepoints},
    {"a group that is the whole transaction", Open::WholeTransactionGroup},
};

bool isSavepointState(Open open)
{
    return open != Open::Nothing && open != Open::UnwrittenTransaction && open != Open::WrittenTransaction;
}

bool ownerWrites(Open open)
{
    return open == Open::WrittenTransaction || open == Open::SavepointAfterWrites || open == Open::NestedSavepoints;
}

// Opens the state on the session; ends it by keeping or undoing what the writer ran in, and then
// commits whatever encloses that, as its owner would.
class OpenState {
public:
    OpenState(DatabaseSession& session, Open open) : m_session(session), m_open(open)
    {
        switch (open) {
        case Open::Nothing:
            break;
        case Open::UnwrittenTransaction:
            m_session.begin();
            break;
        case Open::WrittenTransaction:
            m_session.begin();
            writeOwnersRow();
            break;
        case Open::Savepoint:
            m_outer.emplace(m_session, "outer_group");
            break;
        case Open::SavepointInTransaction:
            m_session.begin();
            m_outer.emplace(m_session, "outer_group");
            break;
        case Open::SavepointAfterWrites:
            m_session.begin();
            writeOwnersRow();
            m_outer.emplace(m_session, "outer_group");
            break;
        case Open::NestedSavepoints:
            m_session.begin();
            m_outer.emplace(m_session, "outer_group");
            writeOwnersRow();
            m_inner.emplace(m_session, "inner_group");
            break;
        case Open::WholeTransactionGroup:
            m_session.begin();
            m_outer.emplace(m_session, "whole_group", Scope::TransactionWhenUnwritten);
            break;
        }
    }

    void end(bool keep)
    {
        auto& innermost = m_inner ? m_inner : m_outer;
        if (innermost) {
            if (keep) {
                innermost->release();
            }
            innermost.reset();
            if (m_outer) {
                m_outer->release();
                m_outer.reset();
            }
            if (m_open != Open::Savepoint) {
                m_session.commit();
            }
            return;
        }
        if (m_open == Open::Nothing) {
            return;
        }
        if (keep) {
            m_session.commit();
        } else {
            m_session.rollback();
        }
    }

private:
    void writeOwnersRow()
    {
        WriteStatement statement(m_session);
        statement << "INSERT INTO owners_rows(id) VALUES(1)", tolvan::sql_fundamentals::now;
    }

    DatabaseSession& m_session;
    Open m_open;
    std::optional<internals::Savepoint> m_outer;
    std::optional<internals::Savepoint> m_inner;
};

// A main database and the tables of the notes, made once and copied for every case.
class TransactionOwnershipTest : public ::testing::Test {
protected:
    TransactionOwnershipTest()
    {
        DatabaseSession session("template", m_template, 1000ms);
        execute(session, "PRAGMA foreign_keys = ON");
        tolvan::product_storage::tolvan_db::sql::internals::create(session);
        execute(session, "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT)");
        execute(session, "CREATE TABLE owners_rows(id INTEGER PRIMARY KEY)");
        session.commit();
    }

    // A fresh copy of the template for one case.
    std::string freshDatabase()
    {
        const std::string path = (m_folder / ("case-" + std::to_string(++m_cases) + ".db")).string();
        std::filesystem::copy_file(m_template, path);
        return path;
    }

    // The count as committed, read by a connection of its own.
    static long long committed(const std::string& path, const std::string& sql)
    {
        Poco::Data::Session reader("SQLite", path);
        Poco::Int64 value = 0;
        reader << sql, into(value), tolvan::sql_fundamentals::now;
        return value;
    }

    static long long seen(DatabaseSession& session, const std::string& sql)
    {
        Poco::Int64 value = 0;
        ReadStatement statement(session);
        statement >> sql, into(value), tolvan::sql_fundamentals::now;
        return value;
    }

    // One case of a table: a failure ends the case, not the table.
    static void runCase(const std::function<void()>& body)
    {
        try {
            body();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "threw: " << error.what();
        }
    }

    // How the end of a transaction is asked for from inside a savepoint.
    enum class Ending { SessionCommit, SessionRollback, PlainCommit, PlainRollback, CommitStatement };

    void writerCase(const LockWriter& writer, const State& state, bool keep);
    void endingCase(const State& state, Ending ending);

    tolvan::test_support::TemporaryDirectory m_folder;
    std::string m_template = (m_folder / "template.db").string();
    int m_cases = 0;
};

void TransactionOwnershipTest::writerCase(const LockWriter& writer, const State& state, bool keep)
{
    const std::string path = freshDatabase();
    DatabaseSession session("owner", path, 1000ms);
    if (writer.prepare) {
        writer.prepare(session);
    }
    ASSERT_EQ(committed(path, writer.effect), writer.before);
    const LogCapture capture;
    OpenState open(session, state.open);
    const bool refused = writer.refusedInTransaction && state.open != Open::Nothing;
    if (refused) {
        EXPECT_ANY_THROW(writer.act(session));
    } else {
        writer.act(session);
    }
    EXPECT_FALSE(session.isWriteLocked());
    EXPECT_EQ(seen(session, writer.effect), refused ? writer.before : writer.after);

    switch (state.open) {
    case Open::Nothing:
        EXPECT_FALSE(inTransaction(session));
        EXPECT_EQ(committed(path, writer.effect), writer.after) << "committed on its own";
        break;
    case Open::UnwrittenTransaction:
        EXPECT_TRUE(session.isTransaction());
        EXPECT_FALSE(hasWritten(session)) << "the writer's work went in a transaction of its own";
        EXPECT_EQ(committed(path, writer.effect), refused ? writer.before : writer.after) << "committed on its own";
        break;
    default:
        EXPECT_TRUE(inTransaction(session)) << "what was open stays open";
        EXPECT_EQ(committed(path, writer.effect), writer.before) << "nothing committed";
        if (ownerWrites(state.open)) {
            EXPECT_EQ(committed(path, "SELECT count(*) FROM owners_rows"), 0) << "nothing committed";
        }
        break;
    }

    open.end(keep);
    EXPECT_FALSE(inTransaction(session));
    // What a writer committed on its own stays whatever the owner decides later.
    const bool ownCommit = state.open == Open::Nothing || state.open == Open::UnwrittenTransaction;
    const bool undone = refused || (!keep && !ownCommit);
    EXPECT_EQ(committed(path, writer.effect), undone ? writer.before : writer.after);
    if (ownerWrites(state.open)) {
        // The owner's own writes go with its own decision: undone only with its transaction.
        const bool ownersUndone = !keep && state.open == Open::WrittenTransaction;
        EXPECT_EQ(committed(path, "SELECT count(*) FROM owners_rows"), ownersUndone ? 0 : 1);
    }
    EXPECT_FALSE(capture.contains("savepoint")) << testing::PrintToString(capture.lines());
    EXPECT_FALSE(capture.contains("invocation failed")) << testing::PrintToString(capture.lines());
}

// Inside an open transaction of its owner or a savepoint, a writer under the lock joins it: it commits nothing,
// the savepoint stays open and its roll-back (or the owner's) undoes the writer's writes, its
// release keeps them. Outside, or in an unwritten transaction of the session's, the writer commits
// its own work as it always did.
TEST_F(TransactionOwnershipTest, EveryWriterUnderTheLockJoinsWhatIsOpenAndCommitsOnlyItsOwn)
{
    for (const LockWriter& writer : lockWriters()) {
        for (const State& state : states) {
            for (const bool keep : {true, false}) {
                if (state.open == Open::Nothing && !keep) {
                    continue;  // nothing to keep or undo
                }
                SCOPED_TRACE(std::string(writer.name) + " in " + state.name + (keep ? ", kept" : ", undone"));
                runCase([&] { writerCase(writer, state, keep); });
            }
        }
    }
}

void TransactionOwnershipTest::endingCase(const State& state, Ending ending)
{
    const std::string path = freshDatabase();
    DatabaseSession session("owner", path, 1000ms);
    const LogCapture capture;
    OpenState open(session, state.open);
    session << Note(1, "inside");
    const std::string innermost = state.open == Open::NestedSavepoints        ? "inner_group"
                                  : state.open == Open::WholeTransactionGroup ? "whole_group"
                                                                              : "outer_group";
    Poco::Data::Session& plain = session;
    switch (ending) {
    case Ending::SessionCommit:
    case Ending::SessionRollback: {
        const bool commit = ending == Ending::SessionCommit;
        try {
            commit ? session.commit() : session.rollback();
            ADD_FAILURE() << "no refusal";
        } catch (const GeneralDatabaseError& error) {
            EXPECT_EQ(error.message(), "Session 'owner' cannot " + std::string(commit ? "commit" : "roll back") +
                                           " its transaction while the savepoint '" + innermost + "' is open.");
        }
        // Refused before anything happened: the owner ends what it opened, as it meant to.
        EXPECT_EQ(seen(session, "SELECT count(*) FROM notes"), 1);
        open.end(true);
        EXPECT_EQ(committed(path, "SELECT count(*) FROM notes"), 1);
        EXPECT_FALSE(capture.contains("savepoint")) << testing::PrintToString(capture.lines());
        break;
    }
    case Ending::PlainCommit:
    case Ending::CommitStatement:
        if (ending == Ending::PlainCommit) {
            EXPECT_ANY_THROW(plain.commit());
        } else {
            EXPECT_ANY_THROW(execute(plain, "COMMIT"));
        }
        // The commit became a roll-back of the whole transaction: nothing of the group is half
        // kept, and the session takes autocommitted writes again.
        EXPECT_FALSE(inTransaction(session));
        EXPECT_EQ(committed(path, "SELECT count(*) FROM notes"), 0);
        EXPECT_EQ(capture.count("Session 'owner' refused a commit while the savepoint '" + innermost +
                                "' is open: only the savepoint's owner ends it. The transaction is rolled back."),
                  1U);
        EXPECT_FALSE(capture.contains("had its transaction rolled back"));
        session << Note(2, "afterwards");
        EXPECT_EQ(committed(path, "SELECT count(*) FROM notes WHERE id = 2"), 1);
        break;
    case Ending::PlainRollback:
        plain.rollback();
        EXPECT_FALSE(inTransaction(session));
        EXPECT_EQ(capture.count("Session 'owner' had its transaction rolled back while the savepoint '" + innermost +
                                "' was open."),
                  1U);
        session << Note(2, "afterwards");
        EXPECT_EQ(committed(path, "SELECT count(*) FROM notes"), 1);
        break;
    }
}

// How each savepoint state and each way to end a transaction meet: the session's own commit and
// roll-back refuse, a COMMIT or ROLLBACK that bypasses them is refused or noticed by the
// connection. Never a silent end: the savepoint is either left open or its whole transaction goes,
// and the caller or the log says so.
TEST_F(TransactionOwnershipTest, NothingButTheOwnerEndsAnOpenSavepoint)
{
    struct Row {
        const char* name;
        Ending ending;
    };
    const std::vector<Row> endings{
        {"the session's commit", Ending::SessionCommit},
        {"the session's roll-back", Ending::SessionRollback},
        {"a commit through the plain Poco session", Ending::PlainCommit},
        {"a roll-back through the plain Poco session", Ending::PlainRollback},
        {"a COMMIT statement", Ending::CommitStatement},
    };
    for (const State& state : states) {
        if (!isSavepointState(state.open)) {
            continue;
        }
        for (const Row& row : endings) {
            SCOPED_TRACE(std::string(row.name) + " in " + state.name);
            runCase([&] { endingCase(state, row.ending); });
        }
    }
}

// A transaction that has written holds SQLite's write lock on the file. A writer inside it does not
// wait for the file's mutex held by another session, whose write waits for this transaction.
TEST_F(TransactionOwnershipTest, AWriterInAWrittenTransactionDoesNotWaitForAnotherThatWaitsForIt)
{
    const std::string path = freshDatabase();
    DatabaseSession owner("owner", path, 1000ms);
    owner.begin();
    insertNote(owner, 1);

    std::promise<void> locked;
    std::promise<void> stored;
    std::thread other([&] {
        // Waits in its busy handler for the owner's commit, which the test makes only at the end.
        DatabaseSession second("second", path, 120s);
        second.lockWrite();
        locked.set_value();
        stored.get_future().wait();
        try {
            insertNote(second, 3);
            second.unlockWrite();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the second writer failed: " << error.what();
        }
    });
    locked.get_future().wait();
    auto store = std::async(std::launch::async, [&] { owner << Note(2, "joined"); });
    const bool storedInTime = store.wait_for(60s) == std::future_status::ready;
    EXPECT_TRUE(storedInTime) << "the writer waited for the mutex that the waiting writer holds";
    stored.set_value();
    if (!storedInTime) {
        other.join();
        return;
    }
    store.get();
    EXPECT_FALSE(owner.isWriteLocked());
    EXPECT_EQ(committed(path, "SELECT count(*) FROM notes"), 0);
    owner.commit();
    other.join();
    EXPECT_EQ(committed(path, "SELECT count(*) FROM notes"), 3);
}

// An upgrade step owns the session while it runs: inside a savepoint it is refused before it
// changes anything, and the savepoint's owner still ends what it opened.
TEST_F(TransactionOwnershipTest, AnUpgradeStepInsideASavepointIsRefusedAndLeavesTheSavepointOpen)
{
    for (const State& state : states) {
        if (!isSavepointState(state.open)) {
            continue;
        }
        SCOPED_TRACE(state.name);
        const std::string path = freshDatabase();
        DatabaseSession session("owner", path, 1000ms);
        const LogCapture capture;
        OpenState open(session, state.open);
        session << Note(1, "inside");
        bool versionWritten = false;
        const auto upgrade = [&] {
            internals::DatabaseUpgradeStep step(session, "test",
                                                [&](DatabaseSession&, unsigned) { versionWritten = true; });
            step.begin(false);
            insertNote(session, 2);
            step.finish(2, false);
        };
        EXPECT_ANY_THROW(upgrade());
        EXPECT_FALSE(versionWritten);
        EXPECT_FALSE(session.isWriteLocked());
        EXPECT_TRUE(inTransaction(session));
        open.end(false);
        EXPECT_EQ(committed(path, "SELECT count(*) FROM notes"), 0);
        EXPECT_FALSE(capture.contains("no such savepoint")) << testing::PrintToString(capture.lines());
    }
}

}  // namespace
