/*
 * Tests three unrelated pieces of the client: the scheduler that has the service set up files and
 * directories, the report on a failed version update, and the handler that copies remote
 * experiments into the database. The scheduler tests swap the service for a fake that blocks
 * inside the setup call, so a test can look at a setup that is surely still running and then
 * choose how it ends. The experiment tests publish a configuration, drain the executor on the test
 * thread and read the table back with SQL.
 */
#include "client_application/ExperimentHandler.h"
#include "client_application/TolvanDirectoriesSetupScheduler.h"
#include "client_application/VersionUpdateFailure.h"
#include "problem_reports/RecordingProblemReportTransport.h"

#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "fundamentals/Constants.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/LogCapture.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "test_support/MainDatabaseTest.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::client_application {
namespace {

using namespace std::chrono_literals;

// The privileged service's side: each setup waits until the test lets it answer.
class HeldClientService : public service_message_interchange::ClientServiceInterface {
public:
    enum class Answer { Done, NotDone, Fails };

    bool setUpTolvanFilesAndDirectories() override
    {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        m_changed.notify_all();
        // The wait gives up the mutex, so calls(), waitForCalls() and answer() can get in while a
        // setup is held here.
        m_changed.wait(lock, [this] { return m_released; });
        // Uses up the release, so one answer lets one setup through. Left set, the next setup
        // would return at once with the old answer.
        m_released = false;
        if (m_answer == Answer::Fails) {
            throw std::logic_error("The function 'setUpTolvanFilesAndDirectories' is not implemented.");
        }
        return m_answer == Answer::Done;
    }

    // The count is a total since construction, not the number of new calls. The time limit turns a
    // setup that never starts into a failed test instead of a hang.
    bool waitForCalls(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 60s, [this, count] { return m_calls >= count; });
    }

    // May also be called before the setup has reached its wait: m_released stays set until a setup
    // consumes it.
    void answer(Answer answer)
    {
        const std::lock_guard lock(m_mutex);
        m_answer = answer;
        m_released = true;
        m_changed.notify_all();
    }

    int calls()
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_calls = 0;
    bool m_released = false;
    Answer m_answer = Answer::Done;
};

// Pumps the scheduler until it reports the setup as over. There is no time limit, so a setup held
// by HeldClientService must be answered first.
void finishSetup(TolvanDirectoriesSetupScheduler& scheduler)
{
    while (scheduler.isSetupInProgress()) {
        scheduler.processData();
    }
}

TEST(TolvanDirectoriesSetupSchedulerTest, OneSetupRunsAtATimeAndItsOutcomeIsLogged)
{
    service_library::LogCapture log;
    HeldClientService service;
    TolvanDirectoriesSetupScheduler scheduler(service);

    EXPECT_TRUE(scheduler.tryScheduleFilesAndDirectoriesSetup());
    // From here the setup is stuck inside the service and cannot finish by itself, so the refusal
    // checked next does not depend on timing.
    ASSERT_TRUE(service.waitForCalls(1));
    EXPECT_FALSE(scheduler.tryScheduleFilesAndDirectoriesSetup());
    EXPECT_TRUE(
        log.contains("Not scheduling another setup of files and directories because one is already in progress."));
    service.answer(HeldClientService::Answer::Done);
    finishSetup(scheduler);
    // Still one call after the first setup ended: the refused request was dropped, not queued for
    // later.
    EXPECT_EQ(service.calls(), 1);
    EXPECT_TRUE(log.contains("Finished setting up tolvan files and directories."));

    // The first line ends in a full stop where the second has a colon, so the log of one outcome
    // cannot satisfy the check for the other.
    const std::vector<std::pair<HeldClientService::Answer, std::string>> outcomes = {
        {HeldClientService::Answer::NotDone, "Failed to set up tolvan files and directories."},
        {HeldClientService::Answer::Fails, "Failed to set up tolvan files and directories: The function "
                                           "'setUpTolvanFilesAndDirectories' is not implemented."},
    };
    for (const auto& [answer, line] : outcomes) {
        // Calls add up over the test: the first round starts from 1 and waits for 2, the second
        // starts from 2 and waits for 3.
        const int before = service.calls();
        EXPECT_TRUE(scheduler.tryScheduleFilesAndDirectoriesSetup());
        ASSERT_TRUE(service.waitForCalls(before + 1));
        service.answer(answer);
        finishSetup(scheduler);
        EXPECT_TRUE(log.contains(line)) << line;
    }
}

TEST(TolvanDirectoriesSetupSchedulerTest, WithoutTheServiceTheSetupEndsWithTheServicesWarning)
{
    service_library::LogCapture log;
    // The interface class itself is used here, so its own setup function answers and nothing has
    // to be released.
    service_message_interchange::ClientServiceInterface service;
    TolvanDirectoriesSetupScheduler scheduler(service);
    EXPECT_TRUE(scheduler.tryScheduleFilesAndDirectoriesSetup());
    finishSetup(scheduler);
    EXPECT_TRUE(
        log.contains("Skipping setting up Tolvan files and directories, because Client Service is not installed."));
    EXPECT_TRUE(log.contains("Failed to set up tolvan files and directories."));
}

TEST(VersionUpdateFailureTest, IsAnInitialisationFailureWithTheServicesLog)
{
    const problem_reports::TestClientEnvironment environment;
    const VersionUpdateFailure report("could not move files", std::string("3"));
    EXPECT_EQ(report.type(), "client_initialization_failed");
    EXPECT_EQ(report.logFiles(), std::set<std::string>{VersionUpdateFailure::logFileName()});
    EXPECT_EQ(problem_reports::sentForm(report).properties(),
              (std::map<std::string, std::string>{{"problem_sub_type", "version_update_failure"},
                                                  {"cpp_error_message", "could not move files"},
                                                  {"process_return_code", "3"}}));
    // The check of logFiles() above compares with this same function, so its actual value is
    // pinned here.
    EXPECT_EQ(VersionUpdateFailure::logFileName(), fundamentals::constants::clientServiceName + ".log");
}

class ExperimentHandlerTest : public test_support::MainDatabaseTest {
protected:
    // Plays one retrieval of the remote configuration from the published action to the stored
    // rows. It returns only once the executor is empty, so callers can query the table straight
    // away.
    void retrieve(std::vector<experiments::Experiment> experiments)
    {
        communication::ClientRemoteConfiguration configuration;
        configuration.experiments = std::move(experiments);
        m_publisher.publishAction(std::make_unique<communication::RemoteConfigRetrievedAction>(configuration));
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        while (!m_executor.empty()) {
            m_executor.runConsumers();
        }
        reopenDatabase();
    }

    static experiments::Experiment experiment(const std::string& id, std::uint64_t count,
                                              fundamentals::Optional<std::uint64_t> finalVariant)
    {
        return experiments::Experiment(experiments::ExperimentId(id), count, finalVariant);
    }

    // Declared before the handler, which is built with a reference to it; members are destroyed in
    // reverse order, so the executor also outlives the handler.
    scheduling::OperationExecutor m_executor{"Application executor", 3};
    ExperimentHandler m_handler{m_executor};
    communication::ActionPublisher m_publisher;
};

TEST_F(ExperimentHandlerTest, KnownExperimentsFollowTheRemoteConfigurationAndNeverGo)
{
    const std::string query = "SELECT id, variantCount, finalVariant FROM Experiments ORDER BY id";
    retrieve({experiment("colours", 2, fundamentals::nullOpt), experiment("layout", 3, 1)});
    EXPECT_EQ(rows(query), (std::vector<std::string>{"colours|2|<NULL>", "layout|3|1"}));

    // "layout" is absent this time and must keep its row, while "colours" moves from no final
    // variant to variant 0, which is a real value and not the same as NULL.
    retrieve({experiment("colours", 2, 0)});
    EXPECT_EQ(rows(query), (std::vector<std::string>{"colours|2|0", "layout|3|1"}));

    retrieve({});
    EXPECT_EQ(rows(query), (std::vector<std::string>{"colours|2|0", "layout|3|1"}));
}

TEST_F(ExperimentHandlerTest, ADatabaseErrorEndsThePassWithItsErrorLine)
{
    service_library::LogCapture log;
    // With its table gone the update must fail in SQL; retrieve() still has to return normally, so
    // the error may not escape from the executor's loop.
    execute("DROP TABLE Experiments");
    reopenDatabase();
    retrieve({experiment("colours", 2, fundamentals::nullOpt)});
    EXPECT_TRUE(log.contains("Failed to update known experiments: "));
}

}  // namespace
}  // namespace tolvan::client_application
