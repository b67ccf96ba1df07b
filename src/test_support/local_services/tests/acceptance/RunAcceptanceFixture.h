#pragma once

// What the run acceptance cases of the client's installs and of the run command share: the sample
// game's folder, the served chunk requests and the fixture of a client signed in against fresh
// services.

#include "test_support/BuiltPaths.h"
#include "test_support/FileContents.h"
#include "test_support/local_services/tests/acceptance/LocalReach.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include "test_support/local_services/SampleCatalogue.h"

#include <gmock/gmock.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tolvan::test_support::run_acceptance {

inline constexpr std::uint64_t runNewerBuild = local_services::sampleNewerBuildId;
// The files of the sample game that the newer build changes and its diff patch brings.
inline const std::vector<std::string> runPatchedFiles{"bin/harbour-lights", "data/levels.pak"};

inline std::filesystem::path runGameFolder(const RunRoot& root)
{
    return root.gamesFolder() / local_services::sampleGameName;
}

inline bool isChunkRequest(const ServedRequest& request)
{
    return request.path.starts_with("/content-system/v2/store/");
}

inline std::size_t chunkRequestCount(const std::vector<ServedRequest>& requests)
{
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), isChunkRequest));
}

// Whatever is left of the download (its folder below the client's data, the state files) or of
// the install's own working files below the games folder.
inline std::vector<std::string> downloadLeftovers(const RunRoot& root)
{
    std::vector<std::string> left;
    for (const std::filesystem::path& folder : {root.home(), root.gamesFolder()}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            const std::string path = entry.path().generic_string();
            if (entry.is_regular_file() && (path.ends_with(".state") || path.ends_with(".download") ||
                                            path.find("/!Temp/") != std::string::npos)) {
                left.push_back(path);
            }
        }
    }
    return left;
}

// The client signed in against fresh services, in a root of its own.
class RunAcceptanceTest : public testing::Test {
protected:
    void startSignedIn(RunRoot& root, const std::vector<std::string>& serviceOptions = {})
    {
        ASSERT_TRUE(root.startServices(serviceOptions)) << "the local services did not start";
        ASSERT_EQ(root.signIn(), 0);
    }

    // Starts the interactive client; the test build always has it, so a client without one fails.
    void startClient(RunRoot& root, const std::vector<std::string>& launcher = {})
    {
        ASSERT_EQ(root.startInteractiveClient(launcher), "");
    }

    void expectInstalled(RunRoot& root, std::uint64_t build)
    {
        const auto [status, text] = root.checkInstall(runGameFolder(root), build);
        EXPECT_EQ(status, 0) << text;
        EXPECT_EQ(queryNumber(root.mainDatabase(), "SELECT installation FROM ProductStates WHERE productId = 1701"), 3);
        EXPECT_EQ(queryNumber(root.mainDatabase(), "SELECT operation FROM ProductStates WHERE productId = 1701"), 0);
        EXPECT_EQ(queryNumber(root.jobsDatabase(), "SELECT COUNT(*) FROM InstallProductJobs").value_or(0), 0);
        EXPECT_EQ(downloadLeftovers(root), std::vector<std::string>{});
    }

    // Hands the sample game's install over and waits for its job to complete.
    void handInstallAndWaitForCompletion(RunRoot& root)
    {
        ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
        const std::string end = root.waitForJobEnd();
        EXPECT_NE(end.find("state: Completed"), std::string::npos) << end;
    }

    // The services and the client of a case that kills an install (below): the CDN holds every
    // object request from the 35th on, past the kill points (a dozen manifests, a few more the
    // pages ask for, then the chunks) and well before the last of the sixteen MiB's chunks, so
    // that the install is still under way at its kill however late the test sees the kill point.
    void startForAKilledInstall(RunRoot& root)
    {
        startSignedIn(root, {"--fault=stall:35-"});
        startClient(root);
    }

    // Hands the sample game's install over and kills the client once this many chunk requests
    // were served (at once for none); then starts the services again without the fault, for the
    // next start of the client.
    void killDuringInstall(RunRoot& root, std::size_t chunks)
    {
        ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
        std::vector<ServedRequest> before;
        for (std::size_t count = 1; chunkRequestCount(before) < chunks; ++count) {
            ASSERT_LT(count, 35U) << "the kill point lies past the requests the CDN answers";
            before = root.waitForServed(count);
            ASSERT_TRUE(root.interactiveClient()->running()) << "the install ended before the kill point";
        }
        root.interactiveClient()->kill(SIGKILL);
        ASSERT_EQ(root.interactiveClient()->wait(), 128 + SIGKILL);
        root.stopServices();
        ASSERT_TRUE(root.startServices()) << "the local services did not start again";
    }

    void shutDown(RunRoot& root)
    {
        ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
        EXPECT_EQ(root.interactiveClient()->wait(), 0);
    }
};

}  // namespace tolvan::test_support::run_acceptance
