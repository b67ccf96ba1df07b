#include "client_core/tests/ClientCoreOperationsFixture.h"

#include "client_application/CommandDecision.h"
#include "offline_products/MiniManifestContents.h"
#include "offline_products/ProductsInstalledExternally.h"
#include "preferences/Preferences.h"
#include "product_management/ProductModificationTarget.h"
#include "product_modification/ProductState.h"
#include "sql_fundamentals/EntryOperations.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/TestBuild.h"
#include "ui/ProductSyncRequest.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

// An install whose job cannot be made while the store stalls (its details answer nothing, answer
// late, or answer a server error) is stored and carried out later, whichever way it was asked for:
// the command of another start handed to this client, the request a start with no client running
// stored, the page's install button or a link. An install the user cannot have is never stored.
namespace TolvanClient::core_operations_test {
namespace {

using tolvan::client_application::CommandDecision;
using tolvan::client_application::CommandDecisionSink;
using tolvan::fundamentals::nullOpt;
using tolvan::product_modification::ProductInstallationState;

// How the install is asked for.
enum class Asked {
    // The command of another start, handed to this running client; the start waits for its answer.
    HandedOver,
    // The command given while no client ran: stored, then taken up by this client's start.
    StoredWithoutClient,
    // The page's install button (and a link, which asks the same).
    Page,
};

// How the store answers the game's details the first time.
enum class Store {
    // Nothing until the client has decided, then the connection closes.
    Stalls,
    // Its answer comes after the client has decided.
    AnswersLate,
    // A server error.
    ServerError,
    // The store has no such game for the user.
    Refuses,
};

struct UnscheduledRow {
    const char* name;
    Asked asked;
    Store store;
    // What the start that waits for the command is told (HandedOver only): its kind and the start
    // of its text.
    CommandDecision::Kind kind;
    std::string told;
    // Whether the request is stored once this client has settled the install.
    bool storedAfter;
    // Whether this client installs it by itself once the store answers (else the next start does).
    bool carriedOutByThisClient;
};

void PrintTo(const UnscheduledRow& row, std::ostream* stream)
{
    *stream << row.name;
}

const std::string noDetails = "the game's details could not be fetched (the network or the service did not answer)";
const std::string triedAgain = "it is tried again at the next start, try 1 of 3";

class UnscheduledInstallsTest : public CoreOperationsTest, public testing::WithParamInterface<UnscheduledRow> {
protected:
    UnscheduledInstallsTest()
    {
        auto& preferences = tolvan::preferences::Preferences::Instance();
        preferences.setInstallNetworkFailures("1207", 0);
        preferences.setInstallNetworkFailureStart("1207", {});
    }

    std::string games() const { return (m_folder / "Games").string(); }

    // Whether a request of the install is stored for a later start: waiting for its install into
    // the folder asked for, as a start with no client running stores it.
    bool requestStored()
    {
        refreshDatabase();
        tolvan::product_modification::ProductState state(ProductId("1207"));
        tolvan::product_management::ProductModificationTarget target(ProductId("1207"));
        const bool stated = tolvan::sql_fundamentals::retrieveIfStored(session(), state);
        const bool targeted = tolvan::sql_fundamentals::retrieveIfStored(session(), target);
        return stated && state.installationState() == ProductInstallationState::RequestInstall && targeted &&
               target.installationPath.starts_with(games());
    }

    // The request as the command with no client running stores it.
    void storeWithoutClient()
    {
        const tolvan::offline_products::MiniManifestContents contents(ProductId("1207"), games(), {}, english, "Foo",
                                                                      {}, nullOpt);
        ASSERT_EQ(tolvan::offline_products::addProductToInstall(contents, nullOpt, nullOpt, session()),
                  tolvan::offline_products::AddOfflineProductResult::OK);
        refreshDatabase();
    }

    void answerFirst(Store store)
    {
        switch (store) {
        case Store::Stalls:
            cdn.contentService().on("/products/1207", [](const tolvan::test_support::RecordedRequest&) {
                tolvan::test_support::ScriptedResponse stalled;
                stalled.fault = tolvan::test_support::TransportFault::Stall;
                return stalled;
            });
            break;
        case Store::AnswersLate:
            m_late = std::make_shared<std::atomic<bool>>(false);
            cdn.contentService().on("/products/1207", [late = m_late](const tolvan::test_support::RecordedRequest&) {
                // Held until the command has been decided.
                while (!late->load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return tolvan::test_support::ScriptedResponse::json(200, storeAnswer("1207", "Foo"));
            });
            break;
        case Store::ServerError:
            answerServerError();
            break;
        case Store::Refuses:
            answerDetails("1207", 404, "{}");
            break;
        }
    }

    // A server error that asks to be asked again a second later: the client's requests of the
    // store wait no longer than that.
    void answerServerError()
    {
        cdn.contentService().on("/products/1207", [](const tolvan::test_support::RecordedRequest&) {
            auto answer = tolvan::test_support::ScriptedResponse::json(500, "{}");
            answer.headers.emplace_back("Retry-After", "1");
            return answer;
        });
    }

    // The store answers again: the stall ends with a server error, a late answer comes.
    void storeAnswersAgain(Store store)
    {
        if (store == Store::Stalls) {
            answerServerError();
            cdn.contentService().releaseStalls();
        }
        if (m_late) {
            m_late->store(true);
        }
    }

    // Runs the executors, the notifications and the timers of the test thread until `wanted`.
    bool pumpWithTimersUntil(const std::function<bool()>& wanted)
    {
        return pumpUntil([&wanted] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return wanted();
        });
    }

    std::shared_ptr<std::atomic<bool>> m_late;
};

TEST_P(UnscheduledInstallsTest, AnInstallTheStoreStallsIsStoredAndCarriedOutLater)
{
    const UnscheduledRow& row = GetParam();
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    const bool stalls = row.store == Store::Stalls || row.store == Store::AnswersLate;
    if (row.asked == Asked::HandedOver && stalls) {
        stalledInstallAnswerBound = std::chrono::milliseconds(0);
        joinedInstallAnswerBound = std::chrono::milliseconds(0);
        makeOperations(false);
    }
    answerFirst(row.store);

    auto heard = std::make_shared<tolvan::fundamentals::Optional<CommandDecision>>();
    switch (row.asked) {
    case Asked::HandedOver:
        operations->handleGameInstallCommand(
            ProductId("1207"), games(), english, "Foo", nullOpt, nullOpt,
            CommandDecisionSink([heard](const CommandDecision& decision) { *heard = decision; },
                                CommandDecision::failed("dropped undecided")));
        break;
    case Asked::StoredWithoutClient:
        storeWithoutClient();
        // What the start's check of the stored products does with it.
        operations->scheduleInstallJobAsync(ProductId("1207"), english, games());
        break;
    case Asked::Page:
        operations->fetchProductDetailsAndScheduleInstallJobAsync(
            tolvan::ui::ProductSyncRequest(ProductId("1207"), {}, english, games(), true, true, false));
        break;
    }
    if (row.asked == Asked::HandedOver) {
        // Within its bound, whatever the store does: never undecided.
        ASSERT_TRUE(pumpWithTimersUntil([heard] { return heard->hasValue(); }));
        EXPECT_EQ((*heard)->kind, row.kind) << (*heard)->text;
        EXPECT_TRUE((*heard)->text.starts_with(row.told)) << (*heard)->text;
        if (row.storedAfter) {
            EXPECT_TRUE(requestStored()) << "stored before the answer goes out";
        }
        if (row.store == Store::Stalls) {
            // Another start's command meanwhile joins the install stored for later.
            auto joining = std::make_shared<tolvan::fundamentals::Optional<CommandDecision>>();
            operations->handleGameInstallCommand(
                ProductId("1207"), games(), english, "Foo", nullOpt, nullOpt,
                CommandDecisionSink([joining](const CommandDecision& decision) { *joining = decision; },
                                    CommandDecision::failed("dropped undecided")));
            ASSERT_TRUE(pumpWithTimersUntil([joining] { return joining->hasValue(); }));
            EXPECT_EQ(**joining, CommandDecision::joined("Foo is stored and goes on later (the store has not answered "
                                                         "yet); this command joins that install"));
        }
    }
    storeAnswersAgain(row.store);
    if (row.carriedOutByThisClient) {
        ASSERT_TRUE(pumpWithTimersUntil([this] { return listener.count("detailsForInstallation:1207") == 1; }));
    }
    ASSERT_TRUE(pumpWithTimersUntil([this] { return fetcher.empty() && runner.empty(); }));
    if (!row.storedAfter) {
        // A request forgotten goes with its removal from the library, a task of its own.
        EXPECT_TRUE(pumpWithTimersUntil([this] { return !requestStored(); }));
    }
    EXPECT_EQ(requestStored(), row.storedAfter);
    if (row.carriedOutByThisClient) {
        return;
    }
    EXPECT_EQ(listener.count("detailsForInstallation:1207"), 0);
    EXPECT_EQ(tolvan::preferences::Preferences::Instance().installNetworkFailures("1207"), row.storedAfter ? 1U : 0U)
        << "a stored install counts one try of its bound";
    if (!row.storedAfter) {
        return;
    }

    // The next start takes the request up, and the store answers.
    answerDetails("1207", 200, storeAnswer("1207", "Foo"));
    makeOperations(false);
    operations->scheduleInstallJobAsync(ProductId("1207"), english, games());
    ASSERT_TRUE(pumpWithTimersUntil([this] { return listener.count("detailsForInstallation:1207") == 1; }));
    ASSERT_EQ(listener.requests.size(), 1U);
    EXPECT_EQ(listener.requests[0].installationPath(), games());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnscheduledInstallsTest,
    testing::Values(
        UnscheduledRow{"HandedOverStalls", Asked::HandedOver, Store::Stalls, CommandDecision::Kind::Taken,
                       "Foo is stored and goes on later: the store has not answered within 0 s; it is installed into ",
                       true, false},
        UnscheduledRow{"HandedOverAnswersLate", Asked::HandedOver, Store::AnswersLate, CommandDecision::Kind::Taken,
                       "Foo is stored and goes on later: the store has not answered within 0 s; it is installed into ",
                       true, true},
        UnscheduledRow{"HandedOverServerError", Asked::HandedOver, Store::ServerError, CommandDecision::Kind::Taken,
                       "Foo is stored and goes on later: " + noDetails + "; " + triedAgain, true, false},
        UnscheduledRow{"HandedOverRefused", Asked::HandedOver, Store::Refuses, CommandDecision::Kind::Failed,
                       "Foo could not be scheduled: the store has no such game for you: it refused its details (not "
                       "sold, or not in your library); nothing is stored, so nothing of it runs later",
                       false, false},
        UnscheduledRow{"StoredWithoutClientStalls", Asked::StoredWithoutClient, Store::Stalls,
                       CommandDecision::Kind::Taken, "", true, false},
        UnscheduledRow{"StoredWithoutClientServerError", Asked::StoredWithoutClient, Store::ServerError,
                       CommandDecision::Kind::Taken, "", true, false},
        UnscheduledRow{"StoredWithoutClientRefused", Asked::StoredWithoutClient, Store::Refuses,
                       CommandDecision::Kind::Failed, "", false, false},
        UnscheduledRow{"PageServerError", Asked::Page, Store::ServerError, CommandDecision::Kind::Taken, "", true,
                       false},
        UnscheduledRow{"PageRefused", Asked::Page, Store::Refuses, CommandDecision::Kind::Failed, "", false, false}),
    [](const testing::TestParamInfo<UnscheduledRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace TolvanClient::core_operations_test
