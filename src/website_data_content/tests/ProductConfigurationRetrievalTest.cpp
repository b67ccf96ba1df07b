#include "website_data_content/ProductConfigurationRetrieval.h"

#include "backend_apis/RemoteConfigApi.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "fundamentals/ProductId.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "product_management/ProductConfiguration.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "test_support/BackendStandIn.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"
#include "test_support/RemoteConfigRoutes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::website_data {
namespace {

using product_management::ProductConfiguration;
using test_support::RemoteConfigRoutes;
namespace fs = std::filesystem;

const fundamentals::ProductId retrievalProduct("1207");

// A finer time would come back from the database changed, and comparing creation times would fail.
std::chrono::system_clock::time_point retrievalNow()
{
    // Whole seconds, as the database keeps creation times.
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

// A real main database, the remote configuration stand-in and a clock that stands still.
class ProductConfigurationRetrievalTest : public test_support::MainDatabaseTest {
protected:
    ProductConfigurationRetrievalTest()
    {
        test_support::backendStandIn().clearRequests();
        // Failed fetches are reported; the reports stay in the test.
        problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports);
    }
    ~ProductConfigurationRetrievalTest() override
    {
        // The sender is a shared instance and would otherwise go on using this test's transport.
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
        std::error_code ignored;
        // An override or a pause setting left in the file would reach the next test. The error
        // code keeps a failed removal from throwing out of the destructor.
        fs::remove(fundamentals::constants::globalConfigurationFilePath, ignored);
    }

    // Makes a new object for each call; it refers to members of the fixture and must not outlive
    // it.
    ProductConfigurationRetrieval retrieval()
    {
        return ProductConfigurationRetrieval(m_client.sender(), m_abort, m_clock);
    }

    ProductConfiguration retrieve() { return retrieval().retrieve(session(), retrievalProduct, "client", "secret"); }

    // Counts only requests made under the client id "client". One sent under another id does not
    // show up here.
    std::size_t requests() const
    {
        return test_support::backendStandIn()
            .requestsTo(std::string(RemoteConfigRoutes::productPathPrefix) + "client")
            .size();
    }

    // The optional parts stay empty, since the tests choose a stored copy for its age alone. The
    // write goes through the same stream operator as the retrieval's own.
    void storeConfigurationCreated(std::chrono::system_clock::time_point createdAt)
    {
        session() << ProductConfiguration(retrievalProduct, fundamentals::nullOpt, fundamentals::nullOpt,
                                          fundamentals::nullOpt,
                                          std::chrono::time_point_cast<std::chrono::microseconds>(createdAt));
    }

    std::string storedCount() { return rows("SELECT COUNT(*) FROM ProductConfiguration;").front(); }

    static void writeGlobalConfiguration(const std::string& text)
    {
        const fs::path file(fundamentals::constants::globalConfigurationFilePath);
        fs::create_directories(file.parent_path());
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the next call reads it. Earlier content is dropped.
        std::ofstream(file, std::ios::trunc) << text;
    }

    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    test_support::StandInClient m_client;
    fundamentals::AbortSignal m_abort;
    RemoteConfigRoutes m_routes{test_support::backendStandIn()};
    // Read once per test. Ages are taken from this value, so a slow run cannot push a copy of
    // 10079 minutes over the border.
    test_support::ManualSystemClock m_clock{retrievalNow()};
};

TEST_F(ProductConfigurationRetrievalTest, AStoredCopyIsUsedWhileFreshAndFetchedAgainOtherwise)
{
    struct Case {
        std::chrono::seconds age;
        std::size_t requests;
        const char* line;
    };
    // The cases rest on a refresh interval of 10080 minutes, seven days. One minute less is still
    // fresh, the full interval is not, and the negative age is a copy created a minute in the
    // future.
    const std::vector<Case> cases = {
        {std::chrono::minutes(10079), 0, "Retrieved valid product configuration for '1207' from database."},
        {std::chrono::minutes(0), 0, "Retrieved valid product configuration for '1207' from database."},
        {std::chrono::minutes(10080), 1, "Expired product configuration for '1207' found in database."},
        {std::chrono::seconds(-60), 1, "Expired product configuration for '1207' found in database."},
    };
    for (const Case& entry : cases) {
        // Cleared for each case, so that the expected count is 0 or 1 and not a running sum.
        test_support::backendStandIn().clearRequests();
        execute("DELETE FROM ProductConfiguration;");
        storeConfigurationCreated(m_clock.now() - entry.age);
        service_library::LogCapture log;
        const ProductConfiguration configuration = retrieve();
        EXPECT_EQ(requests(), entry.requests) << entry.age.count();
        EXPECT_TRUE(log.contains(entry.line)) << entry.age.count();
        if (entry.requests == 0) {
            // The old creation time shows that the stored copy itself came back.
            EXPECT_EQ(configuration.createdAt, m_clock.now() - entry.age);
        } else {
            // The fetched macOS half (without an overlay) replaced the stored copy.
            EXPECT_TRUE(log.contains("Serializing product configuration (cloud saves configuration is missing, "
                                     "overlay configuration is present) for '1207'."))
                << entry.age.count();
            // Read back by product id, to show that what the caller got is also what was stored.
            ProductConfiguration stored(retrievalProduct);
            session() >> stored;
            EXPECT_EQ(stored, configuration);
            // A changed creation time proves that the row was replaced and not merely kept.
            EXPECT_NE(stored.createdAt, m_clock.now() - entry.age);
        }
    }
}

TEST_F(ProductConfigurationRetrievalTest, AFailedFetchKeepsTheExpiredCopyButNotAMissingOne)
{
    // The server error holds the later requests to its address for the settings' pause: a second,
    // not the half minute to a minute the client waits by default.
    writeGlobalConfiguration(R"({"throttledRequestPauseSeconds": 1})");
    m_routes.setProductDocument(RemoteConfigRoutes::ProductDocument::ServerError);
    // The youngest age that counts as expired, so the retrieval must try the backend first.
    const auto createdAt = m_clock.now() - std::chrono::minutes(10080);
    storeConfigurationCreated(createdAt);
    service_library::LogCapture log;
    const ProductConfiguration configuration = retrieve();
    EXPECT_EQ(requests(), 1U);
    EXPECT_TRUE(
        log.contains("Fetching product configuration for '1207' failed. Expired version will be used. Error: "));
    // The fallback hands out the stored copy with its age unchanged, not stamped as new.
    EXPECT_EQ(configuration.createdAt, createdAt);

    // Without a stored copy the failure reaches the caller (an empty document fails at once, without
    // the retries of a server error).
    m_routes.setProductDocument(RemoteConfigRoutes::ProductDocument::Empty);
    // Takes away the copy that served as the fallback above.
    execute("DELETE FROM ProductConfiguration;");
    log.clear();
    EXPECT_ANY_THROW(static_cast<void>(retrieve()));
    EXPECT_TRUE(log.contains("No product configuration for '1207' was found in database."));
    // Nothing is written unless a fetch has succeeded, so the table stays empty.
    EXPECT_EQ(storedCount(), "0");
}

TEST_F(ProductConfigurationRetrievalTest, ALocalOverrideWinsAndIsNotStored)
{
    // At 20000 minutes the copy is well past the interval of 10080, so without the override a
    // request would have to follow. The count of 0 below therefore shows that the override comes
    // first.
    storeConfigurationCreated(m_clock.now() - std::chrono::minutes(20000));
    writeGlobalConfiguration(R"({"ProductConfiguration": {"1207": {"MacOS": {"overlay": {"supported": true}},
                                                                   "installation": {"dlcs": []}}}})");
    // Taken after the set-up has written its row, so the difference belongs to the retrieval
    // alone. Unlike a row count, it would also reveal an update of the existing row.
    const long long changes = totalChanges();
    service_library::LogCapture log;
    const ProductConfiguration configuration = retrieve();
    EXPECT_TRUE(log.contains("Using local override of product configuration for '1207'."));
    EXPECT_EQ(requests(), 0U);
    EXPECT_EQ(totalChanges(), changes);
    EXPECT_TRUE(configuration.overlay().hasValue());
    EXPECT_TRUE(configuration.installation.hasValue());
    // The override is stamped with the time of the retrieval, not with that of the stored copy.
    EXPECT_EQ(configuration.createdAt, m_clock.now());

    // A broken override is reported and the database and the backend take over.
    writeGlobalConfiguration(R"({"ProductConfiguration": {"1207": {"MacOS": {}, "installation": {"dlcs": 5}}}})");
    // Drops the lines of the first retrieval. The requests are not cleared, but their count was
    // still 0.
    log.clear();
    static_cast<void>(retrieve());
    EXPECT_TRUE(log.contains("Invalid local override of product configuration for '1207': "));
    EXPECT_TRUE(log.contains("Expired product configuration for '1207' found in database."));
    EXPECT_EQ(requests(), 1U);
}

// needsFetch foresees what retrieve does with the database, without reading the override, a
// request or a log line.
TEST_F(ProductConfigurationRetrievalTest, NeedsFetchForeseesWhetherTheRetrievalGoesToTheBackend)
{
    struct Case {
        const char* name;
        // Empty means that no row is stored for the case.
        fundamentals::Optional<std::chrono::seconds> age;
        bool needed;
    };
    const std::vector<Case> cases = {
        {"missing", fundamentals::nullOpt, true},
        {"fresh", std::chrono::minutes(10079), false},
        {"just stored", std::chrono::minutes(0), false},
        {"expired", std::chrono::minutes(10080), true},
        {"from the future", std::chrono::seconds(-60), true},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        test_support::backendStandIn().clearRequests();
        execute("DELETE FROM ProductConfiguration;");
        if (entry.age.hasValue()) {
            storeConfigurationCreated(m_clock.now() - *entry.age);
        }
        service_library::LogCapture log;
        // Has to run before the retrieval, which would store a fresh copy and so change the
        // answer.
        EXPECT_EQ(retrieval().needsFetch(session(), retrievalProduct), entry.needed);
        EXPECT_EQ(requests(), 0U);
        EXPECT_TRUE(log.lines().empty());
        // The check for a missing row must not leave an error behind in the session.
        EXPECT_EQ(session().errorType(), sql_fundamentals::DatabaseOperationResult::None);
        // The real retrieval now confirms the forecast: one request where a fetch was needed, none
        // where the stored copy was fresh.
        static_cast<void>(retrieve());
        EXPECT_EQ(requests(), entry.needed ? 1U : 0U);
    }
}

// A retrieval given the request sent ahead answers, logs and stores as one without it, and the
// backend sees the one request; one sent for another client id is left alone and aborted.
TEST_F(ProductConfigurationRetrievalTest, ARequestSentAheadGivesTheSameRetrievalWithOneRequest)
{
    // Each run starts from the same state, with no requests counted and one expired copy stored,
    // so that results and log lines of different runs can be compared.
    const auto retrieveOnce = [this](bool ahead, const std::string& aheadClient) {
        test_support::backendStandIn().clearRequests();
        execute("DELETE FROM ProductConfiguration;");
        storeConfigurationCreated(m_clock.now() - std::chrono::minutes(10080));
        service_library::LogCapture log;
        // Declared outside the branches because the request sent ahead lives only inside its
        // block, while the result is needed after it.
        ProductConfiguration configuration(retrievalProduct);
        if (ahead) {
            backend_apis::ProductConfigurationRequestAhead sent(m_client.sender(), retrievalProduct, aheadClient);
            configuration = retrieval().retrieve(session(), retrievalProduct, "client", "secret", sent);
            // Asked while the object still exists. It counts as taken only if its client id
            // matches the one given to the retrieval.
            EXPECT_EQ(sent.sent().taken(), aheadClient == "client");
        } else {
            configuration = retrieve();
        }
        ProductConfiguration stored(retrievalProduct);
        session() >> stored;
        EXPECT_EQ(stored, configuration);
        // The lines of the retrieval; the transport's own, on its threads, are not compared.
        std::vector<std::string> lines;
        for (const std::string& line : log.lines()) {
            if (line.find("'1207'") != std::string::npos) {
                lines.push_back(line);
            }
        }
        return std::make_pair(configuration, lines);
    };
    // The run without a request ahead sets the measure for the other two.
    const auto [plain, plainLines] = retrieveOnce(false, "");
    EXPECT_EQ(requests(), 1U);
    const auto [taken, takenLines] = retrieveOnce(true, "client");
    EXPECT_EQ(requests(), 1U);
    EXPECT_EQ(taken, plain);
    // Without this, two empty lists would pass the comparison of the lines.
    EXPECT_FALSE(plainLines.empty());
    EXPECT_EQ(takenLines, plainLines);
    const auto [other, otherLines] = retrieveOnce(true, "other");
    // The early request went out under "other" and is not in this count; the one counted is the
    // retrieval's own.
    EXPECT_EQ(requests(), 1U);
    EXPECT_EQ(other, plain);
    EXPECT_EQ(otherLines, plainLines);
}

TEST_F(ProductConfigurationRetrievalTest, AnAbortedFetchIsReturnedButNotStored)
{
    // Signalled before the call, so the fetch runs under the abort from its start.
    m_abort.signal(fundamentals::AbortReason::ClientShutdown);
    service_library::LogCapture log;
    const ProductConfiguration configuration =
        retrieval().fetchAndSerialize(session(), retrievalProduct, "client", "secret");
    // The call returns normally despite the abort, with a value that still carries the product id.
    EXPECT_EQ(configuration.productId(), retrievalProduct);
    EXPECT_EQ(storedCount(), "0");
    // That line is logged after the abort check and before the write, so its absence shows that
    // the method left in between.
    EXPECT_FALSE(log.contains("Serializing product configuration"));
}

}  // namespace
}  // namespace tolvan::website_data
