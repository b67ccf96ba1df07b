#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "product_storage/tests/TolvanDbTestSupport.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace tolvan::product_storage::tolvan_db::testing_support {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A steady clock that moves only when the test says so.
class TolvanDbManualClock : public fundamentals::Stopwatch::Clock {
public:
    std::chrono::steady_clock::time_point now() const override { return m_now; }
    void advance(std::chrono::microseconds by) { m_now += by; }

private:
    std::chrono::steady_clock::time_point m_now{};
};

class TolvanDbSessionTest : public TolvanDbTest {
protected:
    TolvanDbSessionTest()
    {
        EXPECT_EQ(createOrUpgradeTolvanDbIfNeeded(), sql_fundamentals::DbInitializationResult::Created);
    }

    // The debug lines of the session's own bookkeeping, in order.
    std::vector<std::string> sessionLines(const std::string& name) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_log.lines()) {
            if (line.find("'" + name + "'") != std::string::npos || line.find("session " + name) != std::string::npos) {
                lines.push_back(line.substr(line.find("]: ") + 3));
            }
        }
        return lines;
    }

    service_library::LogCapture m_log;
    TolvanDbManualClock m_clock;
};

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
                                                     "Committing transaction for session 'at once'.",
                                                     "The database session 'at once' held the transaction for 0 ms."));
    EXPECT_THAT(sessionLines("twice released"),
                ElementsAre("Starting transaction for session 'twice released'.",
                            "Committing transaction early for session 'twice released'.",
                            "Transaction already committed for session 'twice released'.",
                            "Starting transaction again for session 'twice released'.",
                            "The session, 'twice released', is already in a transaction.",
                            "Committing transaction early for session 'twice released'.",
                            "Starting transaction again for session 'twice released'.",
                            "Committing transaction for session 'twice released'.",
                            // 5.9 ms and 7.9 ms, each truncated on its own.
                            "The database session 'twice released' held the transaction for 12 ms."));
}

TEST_F(TolvanDbSessionTest, ForeignKeysAreEnforcedOnEveryConnection)
{
    TolvanDb db("foreign keys");
    EXPECT_EQ(number(db.session(), "PRAGMA foreign_keys"), 1);
    EXPECT_THROW(
        execute(db.session(), "INSERT INTO ProductStates (productId, installation, operation) VALUES (1, 0, 0)"),
        Poco::Exception);
}

// A commit refused at the end (a deferred foreign key with an orphan row) is logged and reported
// once by the destructor; release() hands the same failure to its caller.
TEST_F(TolvanDbSessionTest, FailingFinalCommitIsLoggedAndReportedOnce)
{
    auto recorder = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    problem_reports::ProblemReportSender::instance().setTransport(recorder);
    const auto orphan = [](TolvanDb& db) {
        execute(db.session(), "PRAGMA defer_foreign_keys = ON");
        execute(db.session(), "INSERT INTO ProductStates (productId, installation, operation) VALUES (99, 0, 0)");
    };
    EXPECT_NO_THROW({
        TolvanDb db("orphan at the end");
        orphan(db);
    });
    {
        TolvanDb db("orphan released");
        orphan(db);
        EXPECT_THROW(db.release(), sql_fundamentals::GeneralDatabaseError);
    }
    problem_reports::ProblemReportSender::instance().setTransport(nullptr);

    EXPECT_EQ(m_log.count("Failed to finalise session orphan at the end."), 1u);
    EXPECT_EQ(m_log.count("Failed to finalise session orphan released."), 0u);
    const std::vector<problem_reports::ProblemReport> reports = recorder->reports();
    const bool spaceToReport =
        problem_reports::availableSpace(m_folder.string()) > 1073741824 &&
        problem_reports::availableSpace(std::filesystem::temp_directory_path().string()) > 1073741824;
    ASSERT_EQ(reports.size(), spaceToReport ? 1u : 0u);
    if (spaceToReport) {
        EXPECT_EQ(reports.front().type(), "Database-Session-Finalisation-Failed");
        EXPECT_EQ(reports.front().properties().at("sessionName"), "orphan at the end");
        EXPECT_THAT(reports.front().properties().at("error"), HasSubstr("FOREIGN KEY constraint failed"));
        EXPECT_THAT(reports.front().properties().at("error"), HasSubstr(" -- "));
    }
    auto session = rawSession();
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM ProductStates"), 0);
}

}  // namespace
}  // namespace tolvan::product_storage::tolvan_db::testing_support
