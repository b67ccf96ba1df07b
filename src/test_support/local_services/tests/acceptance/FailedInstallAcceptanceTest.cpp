#include "test_support/FileContents.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include "test_support/local_services/SampleCatalogue.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// An install that fails, met by the starts after it: one that another try cannot mend is told once
// and left to the user; one that time may mend is tried again, within its bound.
namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;

// One start of the interactive client, signed in and initialized, until the lines `until` are
// logged, then its shut-down; what it printed.
std::string failedInstallOneStart(RunRoot& root, const std::vector<std::string>& until)
{
    const std::size_t from = root.logLineCount();
    const std::string before =
        fs::exists(root.root() / "client.out") ? readFileContents(root.root() / "client.out") : "";
    EXPECT_EQ(root.startInteractiveClient(), "");
    EXPECT_TRUE(root.waitForLog("The library service holds", from));
    EXPECT_TRUE(root.waitForLog("'onContentPageLoaded' called, application initialized.", from));
    for (const std::string& line : until) {
        EXPECT_TRUE(root.waitForLog(line, from)) << line;
    }
    EXPECT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    return readFileContents(root.root() / "client.out").substr(before.size());
}

// Starts the services with the options, signs the sample user in and stores the sample game's
// install with no client running; "" once done, else what failed.
std::string failedInstallStoreSampleInstall(RunRoot& root, const std::vector<std::string>& options)
{
    // A failed request holds the next ones to its address for the settings' pause (a second here,
    // not the half minute to a minute the client waits by default): a later try of the case's
    // starts is not held that long.
    fs::create_directories(root.clientRoot());
    std::ofstream(root.clientRoot() / "config.json", std::ios::trunc) << R"({"throttledRequestPauseSeconds": 1})";
    if (!root.startServices(options)) {
        return "the services did not start";
    }
    if (root.signIn() != 0) {
        return "the sign-in failed";
    }
    const RunRoot::ClientRun stored = root.runClientCapturing(
        {"--command=installGame", std::string("--gameId=") + local_services::sampleGameId,
         "--gameName=" + std::string(local_services::sampleGameName), "--installDir=" + root.gamesFolder().string()});
    return stored.status == 0 ? "" : "the install was not stored: " + stored.output + stored.errors;
}

// A product this store does not sell (no manifest): the install stored with no client running
// fails at the next start, told once with its reason; the two starts after it try nothing.
TEST(FailedInstallAcceptanceTest, AnInstallThatCannotSucceedIsToldOnceAndNotTriedAgain)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.signIn(), 0);
    const RunRoot::ClientRun stored =
        root.runClientCapturing({"--command=installGame", "--gameId=4242", "--gameName=Nowhere Isle",
                                 "--installDir=" + root.gamesFolder().string()});
    ASSERT_EQ(stored.status, 0) << stored.output << stored.errors;
    // Its look for an earlier request of the product leaves no failure behind.
    EXPECT_EQ(stored.errors.find("without consuming the error"), std::string::npos) << stored.errors;
    std::vector<std::string> outputs;
    for (int start = 0; start < 3; ++start) {
        // The first start tries it and forgets it; the last one waits for the periodic check of
        // every stored product too.
        std::vector<std::string> until;
        if (start == 0) {
            until = {"Error occurred while scheduling install job of product 4242",
                     "The product '4242' was removed from the database."};
        } else if (start == 2) {
            until = {"The periodic product check looked at 0 stored products."};
        }
        outputs.push_back(failedInstallOneStart(root, until));
        if (HasFailure()) {
            break;
        }
    }
    ASSERT_EQ(outputs.size(), 3U);
    EXPECT_EQ(occurrencesIn(outputs[0], " failed"), 1U) << outputs[0];
    EXPECT_NE(outputs[0].find("Nowhere Isle failed"), std::string::npos) << outputs[0];
    EXPECT_NE(outputs[0].find("the store lists no build of it"), std::string::npos) << outputs[0];
    EXPECT_NE(outputs[0].find("it is not tried again"), std::string::npos) << outputs[0];
    for (std::size_t start = 1; start < outputs.size(); ++start) {
        EXPECT_EQ(outputs[start].find("Nowhere Isle"), std::string::npos) << start << ":\n" << outputs[start];
        EXPECT_EQ(outputs[start].find("4242"), std::string::npos) << start << ":\n" << outputs[start];
    }
    EXPECT_EQ(occurrencesIn(root.logText(), "New installProductJob will be scheduled"), 1U);
}

// Every CDN request failing: the install the game's first start took up is tried again at the
// next start, within its bound of three starts in a row, and then ends, told with its reason.
TEST(FailedInstallAcceptanceTest, AnInstallTheNetworkFailsIsTriedAgainWithinItsBound)
{
    RunRoot root;
    ASSERT_EQ(failedInstallStoreSampleInstall(root, {"--fault=500"}), "");
    const std::string game = std::string(local_services::sampleGameName);
    const std::string scheduling =
        std::string("Error occurred while scheduling install job of product ") + local_services::sampleGameId;
    const std::vector<std::string> told = {
        "it is tried again at the next start, try 1 of 3",
        "it is tried again at the next start, try 2 of 3",
        "it failed so at 3 starts in a row and is not tried again: install it again to retry",
    };
    for (std::size_t start = 0; start < told.size(); ++start) {
        std::vector<std::string> until = {scheduling};
        if (start + 1 == told.size()) {
            until.push_back(std::string("The product '") + local_services::sampleGameId +
                            "' was removed from the database.");
        }
        const std::string output = failedInstallOneStart(root, until);
        EXPECT_EQ(occurrencesIn(output, game + " failed: "), 1U) << start << ":\n" << output;
        EXPECT_NE(output.find(told[start]), std::string::npos) << start << ":\n" << output;
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_EQ(occurrencesIn(root.logText(), scheduling), told.size());
}

// The services out of reach at the start that takes up a stored install: the game's details cannot
// be fetched, which the network may mend, so the install is tried again at the next start and its
// request is kept, never forgotten as one that cannot succeed.
TEST(FailedInstallAcceptanceTest, AnInstallWhoseDetailsTheNetworkKeptIsTriedAgain)
{
    RunRoot root;
    ASSERT_EQ(failedInstallStoreSampleInstall(root, {}), "");
    // The service of the games' details refuses every connection from now on; the others answer.
    const fs::path environmentFile = root.clientRoot() / "environment.json";
    Poco::JSON::Object::Ptr environment =
        Poco::JSON::Parser().parse(readFileContents(environmentFile)).extract<Poco::JSON::Object::Ptr>();
    environment->getObject("endpoints")->set("qov-api", "127.0.0.1:1");
    std::ostringstream text;
    environment->stringify(text);
    std::ofstream(environmentFile, std::ios::trunc) << text.str();
    const std::size_t from = root.logLineCount();
    ASSERT_EQ(root.startInteractiveClient(), "");
    const std::string scheduling =
        std::string("Error occurred while scheduling install job of product ") + local_services::sampleGameId;
    EXPECT_TRUE(root.waitForLog(scheduling, from));
    EXPECT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    const std::string output = readFileContents(root.root() / "client.out");
    EXPECT_NE(output.find("it is tried again at the next start, try 1 of 3"), std::string::npos) << output;
    EXPECT_EQ(output.find("is not tried again"), std::string::npos) << output;
    EXPECT_EQ(root.logText().find(std::string("The product '") + local_services::sampleGameId +
                                  "' was removed from the database."),
              std::string::npos)
        << root.logText();
}

// Every CDN request failing, and a start that stays: its periodic check of the stored products
// tries the install again and it fails so again, which counts once for that start, so that the next
// start is its second try of three, not the end of it.
TEST(FailedInstallAcceptanceTest, AStartThatTriesTheInstallTwiceCountsOnce)
{
    RunRoot root;
    ASSERT_EQ(failedInstallStoreSampleInstall(root, {"--fault=500"}), "");
    const std::string scheduling =
        std::string("Error occurred while scheduling install job of product ") + local_services::sampleGameId;
    ASSERT_EQ(root.startInteractiveClient(), "");
    EXPECT_TRUE(root.waitForLog(scheduling, 0));
    // The periodic check after the start's own takes the stored install up again.
    const std::size_t afterFirst = root.logLineCount();
    EXPECT_TRUE(root.waitForLog("The periodic product check looked at 1 stored products.", 0));
    EXPECT_TRUE(root.waitForLog(scheduling, afterFirst));
    EXPECT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    const std::string first = readFileContents(root.root() / "client.out");
    EXPECT_NE(first.find("it is tried again at the next start, try 1 of 3"), std::string::npos) << first;
    EXPECT_EQ(occurrencesIn(root.logText(), scheduling), 2U);
    ASSERT_FALSE(HasFailure());
    const std::string second = failedInstallOneStart(root, {scheduling});
    EXPECT_NE(second.find("it is tried again at the next start, try 2 of 3"), std::string::npos) << second;
    EXPECT_EQ(second.find("is not tried again"), std::string::npos) << second;
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
