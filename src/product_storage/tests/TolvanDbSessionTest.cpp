/*
 * Tests the life of a TolvanDb session: it begins a transaction when constructed, can commit early
 * with release() and begin again with reacquire(), and rolls back what is left when destroyed. The
 * results are read from the captured log, from a clock moved by hand, and from a second, raw
 * session that sees only committed rows. Foreign keys must be enforced throughout, and neither a
 * refused commit nor a rollback may send a problem report.
 */
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "product_storage/tests/TolvanDbTestSupport.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"

#include <gmock/gmock.h>

namespace tolvan::product_storage::tolvan_db::testing_support {
namespace {

using ::testing::ElementsAre;

// A steady clock that moves only when the test says so.
class TolvanDbManualClock : public fundamentals::Stopwatch::Clock {
public:
    std::chrono::steady_clock::time_point now() const override { return m_now; }
    void advance(std::chrono::microseconds by) { m_now += by; }

private:
    // The starting point does not matter, since hold times are differences between two readings.
    std::chrono::steady_clock::time_point m_now{};
};

class TolvanDbSessionTest : public TolvanDbTest {
protected:
    // The members are built before this body runs, so m_log also holds the lines logged while the
    // file was created; the tests therefore filter by session name or by exact text.
    TolvanDbSessionTest()
    {
        EXPECT_EQ(createOrUpgradeTolvanDbIfNeeded(), sql_fundamentals::DbInitializationResult::Created);
    }

    // The debug lines of the session's own bookkeeping, in order.
    std::vector<std::string> sessionLines(const std::string& name) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_log.lines()) {
            // The quotes keep a name from matching inside a longer one.
            if (line.find("'" + name + "'") != std::string::npos || line.find("session " + name) != std::string::npos) {
                // Cuts off the prefix of the log line, up to and including "]: ", so the tests
                // compare the bare message.
                lines.push_back(line.substr(line.find("]: ") + 3));
            }
        }
        return lines;
    }

    service_library::LogCapture m_log;
    // Belongs to the fixture, so it outlives the sessions that measure with it in the test bodies.
    TolvanDbManualClock m_clock;
};

// The calls are doubled on purpose: a second release() or reacquire() must only log that there is
// nothing to do. Time passes only while a transaction is held, 5900 and then 7900 microseconds.
// Each span is cut to whole milliseconds before adding, so 5 + 7 gives 12, where cutting the sum
// of 13.8 would give 13.
TEST_F(TolvanDbSessionTest, SessionLogsItsTransactionAndHoldTime)
{
    {
        TolvanDb db("at once", m_clock);
    }
    {
        TolvanDb db("twice released", m_clock);
        db.release();
        db.release();
        db.reacquire();
        db.reacquire();
        m_clock.advance(std::chrono::microseconds(5900));
        db.release();
        db.reacquire();
        m_clock.advance(std::chrono::microseconds(7900));
    }
    EXPECT_THAT(sessionLines("at once"), ElementsAre("Starting transaction for session 'at once'.",
                                                     "Ending the transaction of session 'at once'.",
                                                     "The database session 'at once' held the transaction for 0 ms."));
    EXPECT_THAT(sessionLines("twice released"),
                ElementsAre("Starting transaction for session 'twice released'.",
                            "Committing transaction early for session 'twice released'.",
                            "Transaction already committed for session 'twice released'.",
                            "Starting transaction again for session 'twice released'.",
                            "The session, 'twice released', is already in a transaction.",
                            "Committing transaction early for session 'twice released'.",
                            "Starting transaction again for session 'twice released'.",
                            "Ending the transaction of session 'twice released'.",
                            // 5.9 ms and 7.9 ms, each truncated on its own.
                            "The database session 'twice released' held the transaction for 12 ms."));
}

// SQLite keeps this setting per connection and not in the file, so each new session has to switch
// it on. The insert fails at once because a fresh file has no product 1.
TEST_F(TolvanDbSessionTest, ForeignKeysAreEnforcedOnEveryConnection)
{
    TolvanDb db("foreign keys");
    EXPECT_EQ(number(db.session(), "PRAGMA foreign_keys"), 1);
    EXPECT_THROW(
        execute(db.session(), "INSERT INTO ProductStates (productId, installation, operation) VALUES (1, 0, 0)"),
        Poco::Exception);
}

// Work is kept only by release(), which hands a refused commit (a deferred foreign key with an
// orphan row) to its caller. What a session leaves uncommitted is rolled back when it goes, with a
// Warning for changes and quietly for a transaction that only read; nothing is reported.
TEST_F(TolvanDbSessionTest, ReleaseReportsAFailedCommitAndTheEndRollsBackWhatIsLeft)
{
    // The sender is a single shared instance, so the recorder has to be taken out again below or
    // it would stay in place for later tests.
    auto recorder = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    problem_reports::ProblemReportSender::instance().setTransportForTesting(recorder);
    const auto orphan = [](TolvanDb& db) {
        execute(db.session(), "PRAGMA defer_foreign_keys = ON");
        execute(db.session(), "INSERT INTO ProductStates (productId, installation, operation) VALUES (99, 0, 0)");
    };
    {
        TolvanDb db("orphan released");
        orphan(db);
        try {
            db.release();
            ADD_FAILURE() << "a refused commit was not reported";
        } catch (const sql_fundamentals::GeneralDatabaseError& error) {
            EXPECT_EQ(error.message(), "Committing the transaction of session 'orphan released' failed.");
        }
    }
    // The session is declared inside the macro's block so that its destructor, where the rollback
    // happens, is covered too.
    EXPECT_NO_THROW({
        TolvanDb db("left uncommitted");
        execute(db.session(), "INSERT INTO Products (id) VALUES (7)");
    });
    {
        TolvanDb db("only read");
        // Also shows that product 7 of the session before was not kept.
        EXPECT_EQ(number(db.session(), "SELECT COUNT(*) FROM Products"), 0);
    }
    problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);

    const std::string warning = "ends with changes it did not commit; they are rolled back.";
    EXPECT_EQ(m_log.count("The session 'left uncommitted' " + warning), 1u);
    // Counted without a name as well: the session whose commit was refused and the one that only
    // read must not log this warning.
    EXPECT_EQ(m_log.count(warning), 1u);
    EXPECT_EQ(m_log.count("Ending the transaction of session 'only read'."), 1u);
    EXPECT_EQ(m_log.count("Failed to finalise session"), 0u);
    EXPECT_TRUE(recorder->reports().empty());
    // A separate connection, so zero rows here means that neither the orphan nor product 7 reached
    // the file.
    auto session = rawSession();
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM ProductStates"), 0);
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM Products"), 0);
}

}  // namespace
}  // namespace tolvan::product_storage::tolvan_db::testing_support
