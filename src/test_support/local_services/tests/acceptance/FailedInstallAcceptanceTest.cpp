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

// How often the text is in the text.
std::size_t failedInstallCount(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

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

// A product this store does not sell (no manifest): the install stored with no client running
// fails at the next start, told once with its reason; the two starts after it try nothing.
TEST(FailedInstallAcceptanceTest, AnInstallThatCannotSucceedIsToldOnceAndNotTriedAgain)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.runClient({"--loginUser=" + root.refreshToken(), "--force"}), 0);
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
    EXPECT_EQ(failedInstallCount(outputs[0], " failed"), 1U) << outputs[0];
    EXPECT_NE(outputs[0].find("Nowhere Isle failed"), std::string::npos) << outputs[0];
    EXPECT_NE(outputs[0].find("Unknown manifest for product 4242"), std::string::npos) << outputs[0];
    EXPECT_NE(outputs[0].find("it is not tried again"), std::string::npos) << outputs[0];
    for (std::size_t start = 1; start < outputs.size(); ++start) {
        EXPECT_EQ(outputs[start].find("Nowhere Isle"), std::string::npos) << start << ":\n" << outputs[start];
        EXPECT_EQ(outputs[start].find("4242"), std::string::npos) << start << ":\n" << outputs[start];
    }
    EXPECT_EQ(failedInstallCount(root.logText(), "New installProductJob will be scheduled"), 1U);
}

// Every CDN request failing: the install the game's first start took up is tried again at the
// next start, within its bound of three starts in a row, and then ends, told with its reason.
TEST(FailedInstallAcceptanceTest, AnInstallTheNetworkFailsIsTriedAgainWithinItsBound)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices({"--fault=500"}));
    ASSERT_EQ(root.runClient({"--loginUser=" + root.refreshToken(), "--force"}), 0);
    const std::string game = std::string(local_services::sampleGameName);
    const RunRoot::ClientRun stored =
        root.runClientCapturing({"--command=installGame", std::string("--gameId=") + local_services::sampleGameId,
                                 "--gameName=" + game, "--installDir=" + root.gamesFolder().string()});
    ASSERT_EQ(stored.status, 0) << stored.output << stored.errors;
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
        EXPECT_EQ(failedInstallCount(output, game + " failed: "), 1U) << start << ":\n" << output;
        EXPECT_NE(output.find(told[start]), std::string::npos) << start << ":\n" << output;
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_EQ(failedInstallCount(root.logText(), scheduling), told.size());
}

// The services out of reach at the start that takes up a stored install: the game's details cannot
// be fetched, which the network may mend, so the install is tried again at the next start and its
// request is kept, never forgotten as one that cannot succeed.
TEST(FailedInstallAcceptanceTest, AnInstallWhoseDetailsTheNetworkKeptIsTriedAgain)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.runClient({"--loginUser=" + root.refreshToken(), "--force"}), 0);
    const std::string game = std::string(local_services::sampleGameName);
    const RunRoot::ClientRun stored =
        root.runClientCapturing({"--command=installGame", std::string("--gameId=") + local_services::sampleGameId,
                                 "--gameName=" + game, "--installDir=" + root.gamesFolder().string()});
    ASSERT_EQ(stored.status, 0) << stored.output << stored.errors;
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

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
