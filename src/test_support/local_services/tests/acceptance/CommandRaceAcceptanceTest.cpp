#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include "test_support/FileContents.h"
#include "test_support/local_services/SampleCatalogue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Two commands about games at once against a real client and the local services, and a stop at
// several moments of a command's decision: each answer is what then happens, on the disk, in the
// library and at the next start.
namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;
namespace services = local_services;

const std::string raceHarbour = std::string("--gameId=") + services::sampleGameId;
const std::string raceLantern = std::string("--gameId=") + services::sampleOlderGameId;

struct RaceAnswer {
    int status = -1;
    std::string output;
    std::string errors;
};

// Two starts of the client, the second begun right after the first, each handing its command over.
std::pair<RaceAnswer, RaceAnswer> raceTwoStarts(RunRoot& root, const std::vector<std::string>& first,
                                                const std::vector<std::string>& second)
{
    // The periodic check holds each game a moment, and either command that met it would be refused
    // as busy: the race is run past it.
    EXPECT_TRUE(root.waitPastTheFirstPeriodicCheck());
    const auto start = [&root](const std::vector<std::string>& arguments, const std::string& name) {
        std::vector<std::string> command{root.clientExecutable()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return std::make_unique<ChildProgram>(command, root.oneShotEnvironment(), root.root() / (name + ".out"),
                                              root.root() / (name + ".err"));
    };
    auto one = start(first, "first");
    auto two = start(second, "second");
    const auto answer = [&root](ChildProgram& program, const std::string& name) {
        RaceAnswer got;
        got.status = program.wait();
        got.output = readFileContents(root.root() / (name + ".out"));
        got.errors = readFileContents(root.root() / (name + ".err"));
        return got;
    };
    RaceAnswer a = answer(*one, "first");
    RaceAnswer b = answer(*two, "second");
    return {std::move(a), std::move(b)};
}

std::optional<std::int64_t> raceStates(RunRoot& root, const char* productId)
{
    return queryNumber(root.mainDatabase(),
                       std::string("SELECT COUNT(*) FROM ProductStates WHERE productId = ") + productId);
}

// Installs the game by a handed-over command and waits until its job has completed.
void raceInstall(RunRoot& root, const char* productId, const char* name)
{
    const std::size_t before = root.logLineCount();
    ASSERT_EQ(root.runClient({"--command=installGame", std::string("--gameId=") + productId,
                              std::string("--gameName=") + name, "--installDir=" + root.gamesFolder().string()}),
              0);
    const std::string end = root.waitForJobEnd(before, productId);
    ASSERT_NE(end.find("state: Completed"), std::string::npos) << end;
}

// Runs one statement on the SQLite file, as another program would while the client is not running.
bool raceExecute(const fs::path& database, const std::string& sql)
{
    sqlite3* connection = nullptr;
    const bool opened = sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    const bool done = opened && sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                      sqlite3_changes(connection) == 1;
    sqlite3_close(connection);
    return done;
}

void expectNoGameLeftUninstalling(RunRoot& root)
{
    EXPECT_EQ(queryNumber(root.mainDatabase(), "SELECT COUNT(*) FROM ProductStates WHERE operation = 4").value_or(0),
              0);
}

// Of two commands of which one only can be carried out, exactly one is answered 0, and the other
// is refused with its reason; each then holds: the library and the disk as the answers say.
TEST(CommandRaceAcceptanceTest, TwoCommandsAtOnceAreEachAnsweredAsTheyAreCarriedOut)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.signIn(), 0);
    ASSERT_EQ(root.startInteractiveClient(), "");
    ASSERT_TRUE(root.waitForLog("The library service holds", 0));
    raceInstall(root, services::sampleGameId, services::sampleGameName);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path harbour = root.gamesFolder() / services::sampleGameName;
    const fs::path lantern = root.gamesFolder() / services::sampleOlderGameName;
    const std::string refused = "tolvan-client: the running client refused the command: ";
    std::size_t harbourEnds = 0;

    {
        SCOPED_TRACE("uninstallStart and uninstallComplete of one idle game");
        const std::size_t from = root.logLineCount();
        const auto [start, complete] = raceTwoStarts(root, {"--command=uninstallStart", raceHarbour},
                                                     {"--command=uninstallComplete", raceHarbour});
        EXPECT_EQ((start.status == 0 ? 1 : 0) + (complete.status == 0 ? 1 : 0), 1)
            << start.output << start.errors << complete.output << complete.errors;
        EXPECT_TRUE(root.waitForLog("The product '1701' was removed from the database.", from));
        if (start.status == 0) {
            EXPECT_NE(start.output.find("accepted the command: Harbour Lights is being uninstalled"),
                      std::string::npos);
            EXPECT_NE(complete.errors.find(refused), std::string::npos) << complete.errors;
            EXPECT_TRUE(root.waitForOutput("Harbour Lights uninstalled\n", ++harbourEnds));
            EXPECT_FALSE(fs::exists(harbour));
        } else {
            // Held for its removal, or removed already: busy, or not installed.
            EXPECT_NE(start.errors.find(refused + "product 1701 is "), std::string::npos) << start.errors;
            // The files another program removed, as it said: the client left them alone.
            EXPECT_TRUE(fs::exists(harbour));
            fs::remove_all(harbour);
        }
        EXPECT_EQ(raceStates(root, services::sampleGameId).value_or(-1), 0);
        EXPECT_EQ(root.logText().find("was not uninstalled: it is running"), std::string::npos);
        expectNoGameLeftUninstalling(root);
    }

    raceInstall(root, services::sampleGameId, services::sampleGameName);
    raceInstall(root, services::sampleOlderGameId, services::sampleOlderGameName);
    ASSERT_FALSE(HasFatalFailure());
    {
        SCOPED_TRACE("two uninstallStart of two games");
        const auto [first, second] =
            raceTwoStarts(root, {"--command=uninstallStart", raceHarbour}, {"--command=uninstallStart", raceLantern});
        EXPECT_EQ(first.status, 0) << first.errors;
        EXPECT_NE(first.output.find("accepted the command: Harbour Lights is being uninstalled"), std::string::npos);
        EXPECT_EQ(second.status, 0) << second.errors;
        EXPECT_NE(second.output.find("accepted the command: Tiny Lantern is being uninstalled"), std::string::npos);
        // Each with its own end, the second after the first.
        EXPECT_TRUE(root.waitForOutput("Harbour Lights uninstalled\n", ++harbourEnds));
        EXPECT_TRUE(root.waitForOutput("Tiny Lantern uninstalled\n"));
        EXPECT_FALSE(fs::exists(harbour));
        EXPECT_FALSE(fs::exists(lantern));
        EXPECT_TRUE(root.waitForLog("The product '1801' was removed from the database.", 0));
        EXPECT_EQ(raceStates(root, services::sampleGameId).value_or(-1), 0);
        EXPECT_EQ(raceStates(root, services::sampleOlderGameId).value_or(-1), 0);
        expectNoGameLeftUninstalling(root);
    }

    {
        SCOPED_TRACE("installGame and uninstallStart of a game not installed");
        const std::size_t from = root.logLineCount();
        const auto [install, uninstall] =
            raceTwoStarts(root,
                          {"--command=installGame", raceHarbour, std::string("--gameName=") + services::sampleGameName,
                           "--installDir=" + root.gamesFolder().string()},
                          {"--command=uninstallStart", raceHarbour});
        EXPECT_EQ(install.status, 0) << install.errors;
        EXPECT_EQ(uninstall.status, 1) << uninstall.output;
        EXPECT_NE(uninstall.errors.find(refused + "product 1701 is "), std::string::npos) << uninstall.errors;
        const std::string end = root.waitForJobEnd(from);
        EXPECT_NE(end.find("state: Completed"), std::string::npos) << end;
        EXPECT_TRUE(fs::exists(harbour));
        EXPECT_EQ(raceStates(root, services::sampleGameId).value_or(0), 1);
        expectNoGameLeftUninstalling(root);
    }

    {
        SCOPED_TRACE("updateGame and uninstallComplete of one installed game");
        const std::size_t from = root.logLineCount();
        const auto [update, complete] = raceTwoStarts(
            root, {"--command=updateGame", raceHarbour, std::string("--gameName=") + services::sampleGameName},
            {"--command=uninstallComplete", raceHarbour});
        EXPECT_EQ((update.status == 0 ? 1 : 0) + (complete.status == 0 ? 1 : 0), 1)
            << update.output << update.errors << complete.output << complete.errors;
        if (update.status == 0) {
            EXPECT_NE(complete.errors.find(refused + "product 1701 is being updated"), std::string::npos)
                << complete.errors;
            const std::string end = root.waitForJobEnd(from);
            EXPECT_NE(end.find("state: Completed"), std::string::npos) << end;
            EXPECT_EQ(raceStates(root, services::sampleGameId).value_or(0), 1);
        } else {
            // Held for its removal, or removed already: busy, or not installed.
            EXPECT_NE(update.errors.find(refused + "Harbour Lights is "), std::string::npos) << update.errors;
            EXPECT_TRUE(root.waitForLog("The product '1701' was removed from the database.", from));
            EXPECT_EQ(raceStates(root, services::sampleGameId).value_or(-1), 0);
        }
        EXPECT_TRUE(fs::exists(harbour));
        expectNoGameLeftUninstalling(root);
    }

    {
        SCOPED_TRACE("a game left marked as being uninstalled, with no uninstall under way");
        raceInstall(root, services::sampleOlderGameId, services::sampleOlderGameName);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(root.runClientCapturing({"--command=shutdown"}).status, 0);
        EXPECT_EQ(root.interactiveClient()->wait(), 0);
        // As a stop before its uninstall ran leaves it.
        ASSERT_TRUE(raceExecute(root.mainDatabase(), std::string("UPDATE ProductStates SET operation = 4 WHERE "
                                                                 "productId = ") +
                                                         services::sampleOlderGameId));
        ASSERT_EQ(root.startInteractiveClient(), "");
        // The next start carries the uninstall out, and says so once the game has left the library
        // (the client's output goes on from the earlier starts').
        EXPECT_TRUE(root.waitForOutput("Tiny Lantern uninstalled\n", 2)) << root.logText();
        EXPECT_FALSE(fs::exists(lantern));
        EXPECT_EQ(raceStates(root, services::sampleOlderGameId).value_or(-1), 0);
        expectNoGameLeftUninstalling(root);
    }
    EXPECT_EQ(root.runClientCapturing({"--command=shutdown"}).status, 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
}

// A termination signal at several moments of an install command's decision: the start that handed
// it over is told what the next start then does. Answered 0, the job was stored and the next start
// installs the game; answered 1, nothing was stored and the next start has no job.
TEST(CommandRaceAcceptanceTest, AStopDuringAnInstallsDecisionIsAnsweredAsTheNextStartCarriesItOut)
{
    struct Row {
        const char* moment;
        // The log line the signal waits for.
        std::string line;
        // The services are stopped (as one that hangs) from before the command until the client ends.
        bool servicesHang;
        // The status the moment makes sure of, when it does.
        std::optional<int> status;
    };
    const std::vector<Row> rows{
        {"taken, while the store hangs", "comes from a second start of the client.", true, 1},
        {"taken", "comes from a second start of the client.", false, std::nullopt},
        {"its job being added", "Adding job ProductInstall (1701)", false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.moment);
        RunRoot root;
        ASSERT_TRUE(root.startServices());
        ASSERT_EQ(root.signIn(), 0);
        ASSERT_EQ(root.startInteractiveClient(), "");
        ASSERT_TRUE(root.waitForLog("The library service holds", 0));
        if (row.servicesHang) {
            root.services()->kill(SIGSTOP);
        }
        const std::size_t before = root.logLineCount();
        ChildProgram sender({root.clientExecutable(), "--command=installGame", raceHarbour,
                             std::string("--gameName=") + services::sampleGameName,
                             "--installDir=" + root.gamesFolder().string()},
                            root.oneShotEnvironment(), root.root() / "sender.out", root.root() / "sender.err");
        ASSERT_TRUE(root.waitForLog(row.line, before));
        root.interactiveClient()->kill(SIGTERM);
        const int status = sender.wait();
        EXPECT_EQ(root.interactiveClient()->wait(), 0);
        if (row.servicesHang) {
            root.services()->kill(SIGCONT);
        }
        const std::string output = readFileContents(root.root() / "sender.out");
        const std::string errors = readFileContents(root.root() / "sender.err");
        if (row.status) {
            EXPECT_EQ(status, *row.status) << output << errors;
        }
        const std::size_t last = root.logLineCount();
        ASSERT_EQ(root.startInteractiveClient(), "");
        const std::size_t from = root.logLineCount() < last ? 0 : last;
        if (status == 0) {
            EXPECT_NE(output.find("accepted the command: Harbour Lights is stored and scheduled to install into"),
                      std::string::npos)
                << output;
            // The first start loaded none: the line is this start's, wherever the log begins.
            EXPECT_TRUE(root.waitForLog("JobQueueImpl loaded 1 jobs", 0));
            const std::string end = root.waitForJobEnd(from);
            EXPECT_NE(end.find("state: Completed"), std::string::npos) << end;
            EXPECT_TRUE(fs::exists(root.gamesFolder() / services::sampleGameName));
        } else {
            EXPECT_EQ(status, 1) << output << errors;
            EXPECT_NE(errors.find("tolvan-client: the running client "), std::string::npos) << errors;
            EXPECT_EQ(output.find("accepted"), std::string::npos) << output;
            EXPECT_TRUE(root.waitForLog("JobQueueImpl loaded 0 jobs", from));
            EXPECT_FALSE(fs::exists(root.gamesFolder() / services::sampleGameName));
        }
        EXPECT_EQ(root.runClientCapturing({"--command=shutdown"}).status, 0);
        EXPECT_EQ(root.interactiveClient()->wait(), 0);
    }
}

// A second install command for an install still being scheduled is answered within its own short
// bound that the install is not decided yet (not at the end of every command's long one); once the
// client resumed the install by itself at its next start, an install command joins it and an
// uninstall of the game is refused as busy, not as a game that is not installed.
TEST(CommandRaceAcceptanceTest, AnInstallUnderWayIsJoinedAtOnceAndHeldAgainstAnUninstallAfterItsResumption)
{
    RunRoot root;
    // Every object request from the 20th on stalls: the install does not end before the stop.
    ASSERT_TRUE(root.startServices({"--fault=stall:20-"}));
    ASSERT_EQ(root.signIn(), 0);
    ASSERT_EQ(root.startInteractiveClient(), "");
    ASSERT_TRUE(root.waitForLog("The library service holds", 0));
    const std::vector<std::string> install{root.clientExecutable(), "--command=installGame", raceHarbour,
                                           std::string("--gameName=") + services::sampleGameName,
                                           "--installDir=" + root.gamesFolder().string()};
    {
        SCOPED_TRACE("joining an install still being scheduled");
        // Another program holds the job list: the first command's job waits to be stored.
        JobListHold holder(root.jobsDatabase());
        ASSERT_TRUE(holder.held());
        const std::size_t before = root.logLineCount();
        ChildProgram first(install, root.oneShotEnvironment(), root.root() / "first.out", root.root() / "first.err");
        ASSERT_TRUE(root.waitForLog("The job list is locked by another program; waiting up to", before));
        const auto joining = root.runClientCapturing(std::vector<std::string>(install.begin() + 1, install.end()));
        holder.release();
        EXPECT_EQ(joining.status, 1) << joining.output;
        EXPECT_NE(joining.errors.find("tolvan-client: the running client took the command but has not decided it: "
                                      "Harbour Lights is still being scheduled by an earlier install command"),
                  std::string::npos)
            << joining.errors;
        // The first is decided once its job is stored.
        EXPECT_EQ(first.wait(), 0) << readFileContents(root.root() / "first.err");
    }
    // Stopped while its job runs, before the stalled requests could fail it: the job is kept.
    EXPECT_EQ(root.runClientCapturing({"--command=shutdown"}).status, 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);

    // The next start resumes the install by itself, and the CDN holds every request of it back.
    root.stopServices();
    ASSERT_TRUE(root.startServices({"--fault=stall:1-"}));
    ASSERT_EQ(root.startInteractiveClient(), "");
    // The first start loaded none: the line is this start's, wherever the log begins.
    ASSERT_TRUE(root.waitForLog("JobQueueImpl loaded 1 jobs", 0));
    const auto joined = root.runClientCapturing(std::vector<std::string>(install.begin() + 1, install.end()));
    EXPECT_EQ(joined.status, 0) << joined.errors;
    EXPECT_NE(joined.output.find("accepted the command: Harbour Lights is already being installed into"),
              std::string::npos)
        << joined.output << joined.errors;
    const auto uninstall = root.runClientCapturing({"--command=uninstallStart", raceHarbour});
    EXPECT_EQ(uninstall.status, 1) << uninstall.output;
    EXPECT_NE(uninstall.errors.find("tolvan-client: the running client refused the command: product 1701 is busy "
                                    "with another operation; try again once it has ended"),
              std::string::npos)
        << uninstall.errors;
    EXPECT_EQ(queryNumber(root.mainDatabase(), "SELECT COUNT(*) FROM ProductStates WHERE operation = 4").value_or(0),
              0);
    EXPECT_EQ(root.runClientCapturing({"--command=shutdown"}).status, 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
