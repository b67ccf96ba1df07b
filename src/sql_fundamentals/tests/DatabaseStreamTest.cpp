/*
 * Runs stores, retrieves, deletes and listings through a database session and checks what comes
 * with them: retries, write locks, log lines, problem reports and change announcements. Each test
 * works on a fresh temporary file from the shared fixture, and countNotes() reads the outcome back
 * over a separate connection. Expected failures go through expectThrown, which returns the
 * exception so that its message can be compared. A LogCapture is made before the action whose
 * lines it counts, and reports collect in m_reports. The reporter and sender are process-wide, so
 * they are redirected for each test and put back afterwards. One derived fixture adds a connection
 * that keeps the file locked.
 */
#include "DatabaseTestSupport.h"

#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/DatabaseWaits.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Data/SQLite/SQLiteException.h>
#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tolvan::sql_fundamentals;
using namespace tolvan::sql_fundamentals::testing_support;
using testing::HasSubstr;
using tolvan::service_library::LogCapture;

// Sends problem reports to m_reports and the reporter's files to the test's own folder. Both
// singletons outlive the test, so a setting made in the constructor needs its counterpart in the
// destructor, or it carries over into the next test.
class StreamTest : public DatabaseTest {
protected:
    StreamTest()
    {
        tolvan::problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports);
        // The base class is fully constructed by now, so m_folder already exists.
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().setStoragePath(m_folder.string());
        // Database reports are only due with room on the drives; the machine's own disk may be full.
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().setAvailableSpaceForTesting(
            [](const std::string&) { return std::uintmax_t{1} << 40; });
    }
    ~StreamTest() override
    {
        // This body runs before the base class destroys m_folder, so the reporter lets go of the
        // folder while it is still there.
        tolvan::problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().setAvailableSpaceForTesting(nullptr);
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().setStoragePath({});
    }

    // Member initialisers run before the constructor body, so the transport exists when it is
    // handed to the sender.
    std::shared_ptr<tolvan::problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<tolvan::problem_reports::RecordingProblemReportTransport>();
};

// Runs the function and returns a copy of the Error it throws. Error has to be named by the
// caller, while Function is deduced. An exception of an unrelated type is not caught here and
// fails the test in the framework; one derived from Error is caught, but just its Error part is
// copied.
template <typename Error, typename Function>
Error expectThrown(Function&& function)
{
    try {
        function();
    } catch (const Error& error) {
        return error;
    }
    // Reached when nothing was thrown. ADD_FAILURE records the failure without leaving the
    // function, and there is no Error to return, so the throw ends the test.
    ADD_FAILURE() << "no exception";
    throw std::runtime_error("no exception");
}

TEST_F(StreamTest, StoredEntityCanBeRetrievedUpdatedAndListed)
{
    // Stored as 2, then 1, so that the id order expected of the listing below differs from the
    // order of insertion.
    m_database << Note(2, "two") << Note(1, "one");
    // The same id takes the update branch of Note::store, so the table still holds two rows.
    m_database << Note(2, "zwei");
    Note two(2);
    m_database >> two;
    EXPECT_EQ(two.text(), "zwei");
    EXPECT_TRUE(m_database);

    const auto notes = allEntries<Note>(m_database);
    ASSERT_EQ(notes.size(), 2U);
    EXPECT_EQ(notes[0].id(), 1);
    EXPECT_EQ(notes[1].text(), "zwei");
}

TEST_F(StreamTest, NoThrowManipulatorRecordsTheFailureUntilReset)
{
    Note missing(5);
    const LogCapture capture;
    // The manipulator has to come before the entity, so that it is in force when the retrieve
    // runs. Note 5 was never stored, so the retrieve answers MissingEntity, which stays on the
    // session instead of being thrown.
    m_database >> noThrowMissingEntity >> missing;
    EXPECT_FALSE(m_database);
    EXPECT_EQ(m_database.errorType(), DatabaseOperationResult::MissingEntity);
    EXPECT_EQ(m_database.errorMessage(), "Note 5 is not stored.");
    // A failure the caller chose to have recorded must not be logged as a failed invocation as
    // well.
    EXPECT_FALSE(capture.contains("invocation failed"));
    m_database.reset();
    EXPECT_TRUE(m_database);
    EXPECT_EQ(m_database.errorType(), DatabaseOperationResult::None);
}

TEST_F(StreamTest, FailureOutsideTheNoThrowSetThrowsAfterOneNonRetryWarning)
{
    Note missing(5);
    const LogCapture capture;
    // The logged name has "(move)" when the operator is applied to the session itself, and lacks
    // it for the named stream further down.
    const auto error = expectThrown<GeneralDatabaseError>([&] { m_database >> missing; });
    EXPECT_EQ(error.message(), "Note 5 is not stored.");
    EXPECT_EQ(capture.count("The function 'DatabaseStream::retrieve(move) main' invocation failed with a non-retry "
                            "error. Will not retry."),
              1U);
    // The exception has delivered the failure, so none is left on the session and no reset() is
    // needed before its next use.
    EXPECT_TRUE(m_database);

    // Another manipulator does not cover it; a stream held by the caller has its own retry name.
    DatabaseStream stream(m_database);
    // This covers InvalidData alone. The retrieve fails with MissingEntity, so it still throws.
    stream << noThrowInvalidData;
    EXPECT_THROW(stream >> missing, GeneralDatabaseError);
    EXPECT_EQ(capture.count("The function 'DatabaseStream::retrieve main' invocation failed with a non-retry error."),
              1U);
}

TEST_F(StreamTest, NoThrowSetHoldsOnlyFailuresThatWereAdded)
{
    DatabaseStream stream(m_database);
    // Neither Inserted nor None is a failure, so adding them must not change what throws.
    stream.addNoThrow(DatabaseOperationResult::Inserted);
    stream.addNoThrow(DatabaseOperationResult::None);
    stream << noThrowNoRecordsModified;
    // The flag tells whether the result is to throw. MissingEntity and InvalidData were not added,
    // so they do; NoRecordsModified was added, so it does not. Retrieved was not added either, yet
    // it expects false because it is a success.
    const std::vector<std::pair<DatabaseOperationResult, bool>> expected{
        {DatabaseOperationResult::None, false},
        {DatabaseOperationResult::Inserted, false},
        {DatabaseOperationResult::Retrieved, false},
        {DatabaseOperationResult::MissingEntity, true},
        {DatabaseOperationResult::NoRecordsModified, false},
        {DatabaseOperationResult::InvalidData, true},
    };
    for (const auto& [result, throws] : expected) {
        EXPECT_EQ(stream.shouldFailureThrow(result), throws)
            << tolvan::fundamentals::string_algorithms::toString(result);
    }
}

TEST_F(StreamTest, AModificationIsAnnouncedOnceAndNothingElseIs)
{
    // The number is how often the announcement runs after a store that answers with this result:
    // once for Inserted, Updated and Removed, and not at all for the other six.
    const std::vector<std::pair<DatabaseOperationResult, int>> rows{
        {DatabaseOperationResult::None, 0},          {DatabaseOperationResult::AlreadyUpToDate, 0},
        {DatabaseOperationResult::Inserted, 1},      {DatabaseOperationResult::Updated, 1},
        {DatabaseOperationResult::Removed, 1},       {DatabaseOperationResult::Retrieved, 0},
        {DatabaseOperationResult::MissingEntity, 0}, {DatabaseOperationResult::NoRecordsModified, 0},
        {DatabaseOperationResult::InvalidData, 0},
    };
    for (const auto& [result, changes] : rows) {
        SCOPED_TRACE(tolvan::fundamentals::string_algorithms::toString(result));
        Note note(1);
        // With a forced result, store() returns before it touches the table, so the announcement
        // depends on the result alone.
        note.forceResult(result);
        // All three failures are covered, so the failing rows stay on the session rather than
        // throw, and its state can be compared with isSuccess().
        m_database << noThrowMissingEntity << noThrowNoRecordsModified << noThrowInvalidData << note;
        EXPECT_EQ(note.changes(), changes);
        EXPECT_EQ(static_cast<bool>(m_database), isSuccess(result));
        // Clears the failure a row may have left, so that the retrieve starts from a session
        // without one.
        m_database.reset();
        Note retrieved(1);
        retrieved.forceResult(result);
        m_database >> noThrowMissingEntity >> noThrowNoRecordsModified >> noThrowInvalidData >> retrieved;
        // A retrieve announces nothing, even when it is forced to answer Inserted or Updated.
        EXPECT_EQ(retrieved.changes(), 0);
        m_database.reset();
    }
}

// A note whose announcement is the given function.
class AnnouncedNote : public Note {
public:
    AnnouncedNote(int id, std::function<void()> told) : Note(id, "text"), m_told(std::move(told)) {}

    // Replaces the counting announcement of Note, so changes() stays 0 for this class.
    std::function<void()> changeAnnouncement() const override { return m_told; }

private:
    std::function<void()> m_told;
};

// A change is announced once another connection reads it: at once when the store or delete
// committed it (also under the caller's lock, whose statements commit one by one, and in the
// caller's transaction that has not written, which the store's own replaces), when the caller's
// transaction that has written or the outermost savepoint commits otherwise, and never when that
// rolls back.
TEST_F(StreamTest, AChangeIsAnnouncedOnceOtherConnectionsReadIt)
{
    // Opens the caller's transaction and writes note 2 in it. Because it has written, the store or
    // delete that follows becomes part of it and has to wait for the caller's commit. The doubled
    // quote is how SQL writes one quote inside a string.
    const auto callerWrites = [this] {
        m_database.beginWrite();
        WriteStatement statement(m_database);
        statement << "INSERT INTO notes(id, text) VALUES(2, 'the caller''s')", tolvan::sql_fundamentals::now;
    };
    // Kept outside the rows because a row's before makes the savepoint and its after releases or
    // destroys it.
    std::unique_ptr<internals::Savepoint> savepoint;
    struct Row {
        const char* what;
        std::function<void()> before;
        // True to delete note 1, which is then stored beforehand, instead of storing it.
        bool deletes;
        std::function<void()> after;
        // True when the announcement must not have run until after() is called.
        bool heldUntilAfter;
        // The notes another connection reads when the announcement runs; empty when it never runs.
        std::vector<int> read;
    };
    // The expected counts follow from the rows committed at that moment. In the transaction that
    // is written and committed, the caller's note 2 and the stored note 1 make 2. In the delete
    // row, note 1 is there first, note 2 is added and note 1 goes, which leaves 1. A rolled back
    // change gives an empty list, not a count of 0.
    const std::vector<Row> rows{
        {"no transaction", [] {}, false, [] {}, false, {1}},
        {"the caller's lock", [&] { m_database.lockWrite(); }, false, [&] { m_database.unlockWrite(); }, false, {1}},
        {"the caller's transaction, unwritten",
         [&] { m_database.beginWrite(); },
         false,
         [&] { m_database.rollback(); },
         false,
         {1}},
        {"the caller's transaction, written and committed",
         callerWrites,
         false,
         [&] { m_database.commit(); },
         true,
         {2}},
        {"the caller's transaction, written and rolled back",
         callerWrites,
         false,
         [&] { m_database.rollback(); },
         true,
         {}},
        {"an outermost savepoint, released",
         [&] { savepoint = std::make_unique<internals::Savepoint>(m_database, "announced"); },
         false,
         [&] { savepoint->release(); },
         true,
         {1}},
        {"an outermost savepoint, undone",
         [&] { savepoint = std::make_unique<internals::Savepoint>(m_database, "announced"); },
         false,
         [&] { savepoint.reset(); },
         true,
         {}},
        {"a delete in the caller's written transaction", callerWrites, true, [&] { m_database.commit(); }, true, {1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears the table over the raw connection, so that each row starts from no notes and the
        // counts are exact.
        exec(m_session, "DELETE FROM notes");
        if (row.deletes) {
            // A plain Note, stored before the recording one exists, so this preparation does not
            // show up in read.
            m_database << Note(1, "text");
        }
        std::vector<int> read;
        // countNotes() opens a connection of its own and so sees committed rows alone. Each run
        // adds one number, so the size of read also shows how many times the announcement ran.
        const AnnouncedNote note(1, [this, &read] { read.push_back(countNotes()); });
        row.before();
        if (row.deletes) {
            deleteEntry(m_database, note);
        } else {
            m_database << note;
        }
        if (row.heldUntilAfter) {
            EXPECT_TRUE(read.empty()) << "announced before the commit";
        }
        row.after();
        // The released row leaves its savepoint object in place; it is destroyed here, before the
        // next row clears the table. In the other rows the pointer is already empty.
        savepoint.reset();
        EXPECT_EQ(read, row.read);
    }
}

TEST_F(StreamTest, StoreTakesAndReleasesTheWriteLockUnlessTheSessionHoldsIt)
{
    {
        const LogCapture capture(8, {"Database"});
        // The session is unlocked, so the store takes the lock itself and gives it back, logging
        // each step once.
        m_database << Note(1, "one");
        EXPECT_EQ(capture.count("Taking store write lock for session 'main'."), 1U);
        EXPECT_EQ(capture.count("Executing 'Releasing Store Write Lock for session main'."), 1U);
        EXPECT_EQ(capture.count("Released store write lock for session 'main'."), 1U);
        EXPECT_FALSE(m_database.isWriteLocked());
    }
    {
        // Now the caller holds the lock, and the store must neither take nor release it. The
        // capture starts after lockWrite(), so it sees no line about a write lock.
        m_database.lockWrite();
        const LogCapture capture(8, {"Database"});
        m_database << Note(2, "two");
        EXPECT_FALSE(capture.contains("write lock"));
        EXPECT_TRUE(m_database.isWriteLocked());
        m_database.unlockWrite();
    }
    EXPECT_EQ(countNotes(), 2);
}

TEST_F(StreamTest, NotImplementedOperationsAreLogicErrors)
{
    Blank blank;
    const std::string type = "tolvan::sql_fundamentals::testing_support::Blank";
    struct Row {
        std::function<void()> call;
        std::string operation;
    };
    // hasEntry answers false when the database fails, but a missing implementation has to come
    // through it as an exception like the other three.
    const std::vector<Row> rows{
        {[&] { m_database << blank; }, "store"},
        {[&] { m_database >> blank; }, "retrieve"},
        {[&] { deleteEntry(m_database, blank); }, "remove"},
        {[&] { (void)hasEntry(m_database, blank); }, "exists"},
    };
    for (const auto& row : rows) {
        const auto error = expectThrown<std::logic_error>(row.call);
        EXPECT_EQ(std::string(error.what()), "Entity '" + type + "' does not implement " + row.operation + ".");
    }
    // Whatever lock the store or the remove had taken must be gone after the exception.
    EXPECT_FALSE(m_database.isWriteLocked());
}

// Keeps the file exclusively locked from a connection of its own for the whole test, so both reads
// and writes by m_impatient fail as locked. Members are built before the constructor body, so
// m_impatient is opened before the lock is taken. countNotes() would meet the same lock here.
class LockedStreamTest : public StreamTest {
protected:
    LockedStreamTest() { exec(m_holder, "BEGIN EXCLUSIVE"); }
    ~LockedStreamTest() override { exec(m_holder, "ROLLBACK"); }

    Poco::Data::Session m_holder{"SQLite", m_path};
    DatabaseSession m_impatient{"impatient", m_path, 0ms};
};

TEST_F(LockedStreamTest, StoreOnALockedFileIsRetriedFiveTimesThenNamesTheEntity)
{
    const LogCapture capture(8, {"Database"});
    const auto start = std::chrono::steady_clock::now();
    const auto error = expectThrown<GeneralDatabaseError>([&] { m_impatient << Note(1, "one"); });
    // The lower bound shows that the retries pause between attempts. There is no upper bound,
    // since a slow machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

    EXPECT_EQ(error.message(), "Unexpected DB error while storing " + noteType + ".");
    // The message names just the operation and the type; the SQLite error behind it is kept in the
    // root types.
    EXPECT_EQ(error.rootTypes().front(), std::type_index(typeid(Poco::Data::SQLite::DBLockedException)));
    // The first try and five retries make six attempts, logged as 0/5 to 5/5, each exactly once.
    for (int attempt = 0; attempt <= 5; ++attempt) {
        EXPECT_EQ(capture.count("The function 'DatabaseStream::store(move) impatient' invocation failed. It has "
                                "retried " +
                                std::to_string(attempt) + "/5 times."),
                  1U)
            << attempt;
    }
    // Every attempt takes and releases its own write lock, so six attempts give six of each line.
    EXPECT_EQ(capture.count("Taking store write lock for session 'impatient'."), 6U);
    EXPECT_EQ(capture.count("Released store write lock for session 'impatient'."), 6U);
    EXPECT_FALSE(m_impatient.isWriteLocked());

    // Six failed attempts, one report: its type goes out once in ten minutes.
    const auto reports = m_reports->reports();
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].type(), "Database-Session-Access-Error");
    EXPECT_EQ(reports[0].properties().at("sessionName"), "impatient");
    EXPECT_EQ(reports[0].properties().at("operation"), "store");
    EXPECT_THAT(reports[0].properties().at("error"), HasSubstr("database is locked"));
}

// Past a stop's bound every wait for the busy file is cut short, so a store or a read behind
// another program's lock fails as locked after its one try instead of five more at a tenth of the
// bound each while the stop waits; before the bound has passed, and without a stop, it is tried
// again as before.
TEST_F(LockedStreamTest, PastAStopsBoundALockedStoreOrReadIsNotTriedAgain)
{
    using namespace std::chrono_literals;
    // Lifts the bound however the test ends, including through an exception or a failed assertion,
    // so that it does not reach later tests.
    struct Lift {
        ~Lift() { liftDatabaseWaitBound(); }
    } lift;
    // A bound of 1ms and a sleep of 5ms make sure that it has passed before the first access.
    boundDatabaseWaitsForTheStop(1ms);
    std::this_thread::sleep_for(5ms);
    for (const bool store : {true, false}) {
        SCOPED_TRACE(store ? "store" : "read");
        const LogCapture capture(8, {"Database"});
        const auto error = expectThrown<DatabaseLockedError>([&] {
            if (store) {
                m_impatient << Note(1, "one");
            } else {
                Note read(1);
                m_impatient >> read;
            }
        });
        EXPECT_THAT(error.message(), HasSubstr("Session 'impatient' is not tried again: the client is stopping."));
        // Not even the 0/5 line is logged, so the one try does not count as the start of a series.
        EXPECT_EQ(capture.count("It has retried "), 0U);
        EXPECT_FALSE(m_impatient.isWriteLocked());
        m_impatient.reset();
    }
    // A stop's bound that has not passed: tried again, as without a stop.
    liftDatabaseWaitBound();
    // An hour does not pass during the test, so the full series is expected again. Its last line,
    // 5/5, stands for all of it.
    boundDatabaseWaitsForTheStop(1h);
    const LogCapture capture(8, {"Database"});
    (void)expectThrown<GeneralDatabaseError>([&] { m_impatient << Note(1, "one"); });
    EXPECT_EQ(capture.count("The function 'DatabaseStream::store(move) impatient' invocation failed. It has retried "
                            "5/5 times."),
              1U);
}

TEST_F(LockedStreamTest, HasEntryWaitsOutALockedFileThenAnswersFalse)
{
    const LogCapture capture;
    // Once its tries run out, hasEntry logs the error and answers false instead of throwing, so
    // false alone does not prove that the entry is absent.
    EXPECT_FALSE(hasEntry(m_impatient, Note(1)));
    // The text stops before the attempt number, so it matches the lines of all six attempts.
    EXPECT_EQ(capture.count("The function 'hasEntry impatient' invocation failed. It has retried "), 6U);
    EXPECT_EQ(capture.count("Unexpected DB error while testing for existence of '" + noteType + "'."), 1U);
    ASSERT_FALSE(m_reports->reports().empty());
    EXPECT_EQ(m_reports->reports().back().properties().at("operation"), "hasEntry");
}

TEST_F(StreamTest, EntryOperationsOnTheirTable)
{
    EXPECT_FALSE(hasEntry(m_database, Note(1)));
    m_database << Note(1, "one") << Note(2, "two");
    EXPECT_TRUE(hasEntry(m_database, Note(1)));

    // Starts after the two stores, so that the lock lines counted below belong to the delete.
    const LogCapture capture(8, {"Database", "Timer"});
    const Note one(1);
    deleteEntry(m_database, one);
    // The note is const, yet its count goes up, because the counter is held through a shared
    // pointer.
    EXPECT_EQ(one.changes(), 1);
    EXPECT_FALSE(hasEntry(m_database, one));
    EXPECT_EQ(capture.count("Taking delete write lock for session 'main'."), 1U);
    EXPECT_EQ(capture.count("Released delete write lock for session 'main'."), 1U);
    EXPECT_FALSE(m_database.isWriteLocked());

    deleteAllEntries<Note>(m_database);
    EXPECT_EQ(countNotes(), 0);
    EXPECT_EQ(capture.count("deleteAllEntries (" + noteType + ") started."), 1U);
    // The text ends before the duration, which differs from run to run.
    EXPECT_EQ(capture.count("deleteAllEntries (" + noteType + ") took "), 1U);

    // An empty table gives an empty list, not an error.
    EXPECT_TRUE(allEntries<Note>(m_database).empty());
    EXPECT_EQ(capture.count("allEntries (" + noteType + ") started."), 1U);
    EXPECT_EQ(capture.count("allEntries (" + noteType + ") took "), 1U);
    EXPECT_TRUE(m_reports->reports().empty());
}

// A row that may be absent: read when stored, and either way nothing is left on the session for
// its end to name as an unconsumed failure; a failure the session holds from before stays.
TEST_F(StreamTest, ARowThatMayBeAbsentIsReadWithoutLeavingAFailure)
{
    // Declared outside the block so that it outlives the session, whose end is when the unwanted
    // line would be written.
    const LogCapture capture;
    {
        DatabaseSession session("maybe", m_path, 0ms);
        session << Note(1, "one");
        Note stored(1);
        EXPECT_TRUE(retrieveIfStored(session, stored));
        EXPECT_EQ(stored.text(), "one");
        // The text given here shows that an entity whose row is absent is left as it was.
        Note missing(7, "kept");
        EXPECT_FALSE(retrieveIfStored(session, missing));
        EXPECT_EQ(missing.text(), "kept");
        EXPECT_TRUE(session);

        Note earlier(8);
        // Puts a failure about note 8 on the session on purpose. The calls below must still answer
        // correctly and leave that message alone, even when note 7 turns out to be absent too.
        session >> noThrowMissingEntity >> earlier;
        ASSERT_FALSE(session);
        Note again(1);
        EXPECT_TRUE(retrieveIfStored(session, again));
        EXPECT_EQ(again.text(), "one");
        EXPECT_FALSE(retrieveIfStored(session, missing));
        EXPECT_EQ(session.errorMessage(), "Note 8 is not stored.");
        session.reset();
        // Another failure throws as a retrieve does.
        Note forced(1);
        forced.forceResult(DatabaseOperationResult::InvalidData);
        EXPECT_THROW(retrieveIfStored(session, forced), GeneralDatabaseError);
        session.reset();
    }
    EXPECT_FALSE(capture.contains("without consuming the error"));
}

TEST_F(StreamTest, DatabaseFailuresNameTheOperationAndTheType)
{
    // Without its table, each statement on the notes fails in SQLite for a reason other than a
    // lock.
    exec(m_session, "DROP TABLE notes");
    struct Row {
        std::function<void()> call;
        std::string message;
        std::string operation;
    };
    Note note(1, "one");
    // The texts are compared whole: the two delete messages end without a full stop, and the
    // operation is reported as "delete", although an entity that lacks it is told about "remove".
    const std::vector<Row> rows{
        {[&] { m_database << note; }, "Unexpected DB error while storing " + noteType + ".", "store"},
        {[&] { m_database >> note; }, "Unexpected DB error while retrieving " + noteType + ".", "retrieve"},
        {[&] { deleteEntry(m_database, note); }, "Unexpected DB error while deleting " + noteType, "delete"},
        {[&] { deleteAllEntries<Note>(m_database); }, "Unexpected DB error while deleting all " + noteType,
         "deleteAll"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.operation);
        // Each operation's report is looked at; the ten minutes between two of a type are not.
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().clearCoolDowns();
        const auto error = expectThrown<GeneralDatabaseError>(row.call);
        EXPECT_EQ(error.message(), row.message);
        EXPECT_FALSE(m_database.isWriteLocked());
        ASSERT_FALSE(m_reports->reports().empty());
        EXPECT_EQ(m_reports->reports().back().properties().at("operation"), row.operation);
    }
    // The same note went through the store, the retrieve and the delete, so 0 shows that no failed
    // operation announced a change.
    EXPECT_EQ(note.changes(), 0);

    const LogCapture capture;
    EXPECT_FALSE(hasEntry(m_database, note));
    EXPECT_EQ(capture.count("Unexpected DB error while testing for existence of '" + noteType + "'."), 1U);
    EXPECT_THAT(capture.lines().back(), HasSubstr("no such table"));
    // The listing throws where hasEntry answers false, so a failed read cannot be taken for an
    // empty table.
    EXPECT_THROW(allEntries<Note>(m_database), Poco::Exception);
}

TEST_F(StreamTest, MalformedImageHasItsOwnErrorAndLine)
{
    // Fill the file, then overwrite everything after the first page with garbage.
    m_database.lockWrite();
    // Forty texts of 1000 characters take at least 40000 bytes. The garbage ends at 4096 + 16384 =
    // 20480, so it lands on pages in use and does not merely extend the file.
    for (int id = 1; id <= 40; ++id) {
        m_database << Note(id, std::string(1000, 'x'));
    }
    m_database.unlockWrite();
    {
        // Opening with in as well as out keeps the existing content; out alone would empty the
        // file.
        std::fstream file(m_path, std::ios::in | std::ios::out | std::ios::binary);
        // The start of the file holds the SQLite header, which has to survive for the file to be
        // recognised as a database.
        file.seekp(4096);
        const std::string garbage(16384, '\xa5');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    // Opened after the damage, so that what it reads comes from the damaged file.
    DatabaseSession damaged("damaged", m_path, 0ms);
    Note note(3);
    const auto error = expectThrown<MalformedImageError>([&] { damaged >> note; });
    EXPECT_EQ(error.message(), "Malformed DB error while retrieving " + noteType + ".");
    const LogCapture capture;
    EXPECT_FALSE(hasEntry(damaged, note));
    EXPECT_EQ(capture.count("Malformed DB error while testing for existence of '" + noteType + "'."), 1U);
    EXPECT_FALSE(capture.contains("Unexpected DB error"));
}

// A reader holds a shared lock, so the commit at the end of a store fails as busy.
TEST_F(StreamTest, StoreWhoseCommitFailsReachesTheCallerAndLeavesTheNextWriterFree)
{
    DatabaseSession impatient("impatient", m_path, 0ms);
    // This transaction has written nothing, so the store's own takes its place and commits by
    // itself, which is the commit that has to fail.
    impatient.begin();
    Poco::Data::Session reader("SQLite", m_path);
    reader.begin();
    int count = 0;
    // The select takes the shared lock, and the open transaction keeps it until reader.commit().
    // Without begin() the lock would be gone as soon as the select ended.
    reader << "SELECT count(*) FROM notes", into(count), tolvan::sql_fundamentals::now;

    const Note note(1, "one");
    const LogCapture capture;
    const auto error = expectThrown<GeneralDatabaseError>([&] { impatient << note; });
    EXPECT_EQ(error.message(), "Unexpected DB error while storing " + noteType + ".");
    EXPECT_EQ(capture.count("The function 'DatabaseStream::store(move) impatient' invocation failed. It has retried "),
              6U);
    // Nothing was committed, so nothing may be announced.
    EXPECT_EQ(note.changes(), 0);
    EXPECT_FALSE(impatient.isWriteLocked());
    reader.commit();

    // The failed store must leave neither a row nor a lock behind: the count is 0, and the store
    // by m_database right after it succeeds.
    EXPECT_EQ(countNotes(), 0);
    m_database << Note(2, "two");
    EXPECT_EQ(countNotes(), 1);
    impatient.commit();
}

// Does not derive from Entity, so the stream has no store() or retrieve() to call and falls back
// on the two operators below. They stand in the same namespace as the struct, where
// argument-dependent lookup finds them.
struct Counter {
    int value = 0;
};

// The value becomes the id of a new row, so storing the same value twice would break the primary
// key.
Poco::Data::Session& operator<<(Poco::Data::Session& session, const Counter& counter)
{
    session << "INSERT INTO notes(id, text) VALUES(?, 'counter')", bind(counter.value), tolvan::sql_fundamentals::now;
    return session;
}

// Reads the number of rows, not a value stored earlier: after Counter{7} has been written to an
// empty table, this gives 1.
Poco::Data::Session& operator>>(Poco::Data::Session& session, Counter& counter)
{
    session << "SELECT count(*) FROM notes", into(counter.value), tolvan::sql_fundamentals::now;
    return session;
}

TEST_F(StreamTest, NonEntityTypesUseTheirOwnOperatorsUnderTheWriteLock)
{
    const LogCapture capture;
    m_database << Counter{7};
    EXPECT_EQ(capture.count("Locking non-entity write statement guard for 'main'."), 1U);
    EXPECT_EQ(capture.count("Released non-entity write lock for session 'main'."), 1U);
    EXPECT_FALSE(m_database.isWriteLocked());
    Counter counter;
    m_database >> counter;
    EXPECT_EQ(counter.value, 1);

    m_database.lockWrite();
    m_database << Counter{8};
    EXPECT_TRUE(m_database.isWriteLocked());
    m_database.unlockWrite();
    // Still the one line from the first write: the second found the session locked and took no
    // guard. Both rows are there, with ids 7 and 8.
    EXPECT_EQ(capture.count("Locking non-entity write statement guard"), 1U);
    EXPECT_EQ(countNotes(), 2);
}

TEST_F(StreamTest, LockIfUnlockedGuardsOnlyAnUnlockedSession)
{
    {
        // The guard has to be kept in a variable, since the lock lasts as long as it does and is
        // gone after the block.
        auto guard = DatabaseSessionLockGuard::lockIfUnlocked("guard", m_database);
        EXPECT_TRUE(guard.hasValue());
        EXPECT_TRUE(m_database.isWriteLocked());
        const LogCapture capture(8, {"Database"});
        // The session is already locked, so the result is empty, nothing is logged and the first
        // guard remains the one that releases the lock.
        auto none = DatabaseSessionLockGuard::lockIfUnlocked("second", m_database);
        EXPECT_FALSE(none.hasValue());
        EXPECT_TRUE(m_database.isWriteLocked());
        EXPECT_TRUE(capture.lines().empty());
    }
    EXPECT_FALSE(m_database.isWriteLocked());
}

}  // namespace
