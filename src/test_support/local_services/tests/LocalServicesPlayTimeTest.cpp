/*
 * Starts the services as a child process, posts play time to the host listed under "gameplay" and
 * reads the sums back as JSON. The LocalServicesProcess constructor returns once the program
 * prints "ready" or its output ends; host() is asked after that, since it reads the addresses from
 * the environment.json the program writes into the client folder. Certificate, data, served log
 * and error file all lie in the fixture's temporary folder, so a process started later in the same
 * test finds what an earlier one stored there.
 */
#include "test_support/local_services/tests/LocalServicesFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace local_services_testing;

TEST_F(LocalServicesTest, PlaySessionsOfTheSampleUserAreStoredAndLogged)
{
    const fs::path served = m_folder / "served.log";
    LocalServicesProcess services(backendOptions(served), errors());
    ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
    TrustingClient client(caFile());
    const std::string gameplay = host("gameplay");
    const std::string user = std::to_string(tolvan::test_support::AuthServiceStandIn::userId);
    // The first post is taken. The others each break one thing: a time that is text gives 400,
    // while another user's id and a game id that is no number give 404.
    for (const LocalServicesPost& session : {
             LocalServicesPost{"/games/1701/users/" + user + "/sessions", R"({"time": 2, "session_date": 1798450201})",
                               201},
             LocalServicesPost{"/games/1701/users/" + user + "/sessions", R"({"time": "two"})", 400},
             LocalServicesPost{"/games/1701/users/7/sessions", R"({"time": 2, "session_date": 1})", 404},
             LocalServicesPost{"/games/x/users/" + user + "/sessions", R"({"time": 2, "session_date": 1})", 404},
         }) {
        EXPECT_EQ(client.post(gameplay, session.path, session.body), session.status) << session.path << session.body;
    }
    // A second session for the same game shows that sessions are added up: 2 + 1 gives the
    // time_sum of 3 expected below.
    EXPECT_EQ(client.post(gameplay, "/games/1701/users/" + user + "/sessions", R"({"time": 1, "session_date": 5})"),
              201);
    // The three refused posts came between the two accepted ones, so a line logged for one of them
    // would stand in second place and fail the comparison.
    EXPECT_EQ(waitForLogLines(served, 2), (std::vector<std::string>{"session 1701 2 1798450201", "session 1701 1 5"}));
    const Answer sum = client.get(gameplay, "/external_releases/qov_1701/users/" + user + "/sessions_sum");
    EXPECT_EQ(sum.status, 200);
    EXPECT_EQ(parsedObject(sum.body)->getValue<int>("time_sum"), 3);
    // A release without any session still has a sum, and it is 0.
    const Answer none = client.get(gameplay, "/external_releases/qov_1801/users/" + user + "/sessions_sum");
    EXPECT_EQ(parsedObject(none.body)->getValue<int>("time_sum"), 0);

    // What the game view asks besides: no touches, achievements or friends' activity yet.
    for (const std::string& path : {"/users/" + user + "/touches", "/users/" + user + "/external_achievements_stats",
                                    "/external_releases/qov_1701/users/" + user + "/achievements",
                                    "/users/" + user + "/games/sample-1701/friends_recent_activity"}) {
        const Answer answer = client.get(gameplay, path);
        EXPECT_EQ(answer.status, 200) << path;
        EXPECT_EQ(parsedObject(answer.body)->getArray("items")->size(), 0U) << path;
    }
    // An unknown path below the same game gives 404, so the empty lists above are real answers and
    // no catch-all.
    EXPECT_EQ(client.get(gameplay, "/users/" + user + "/games/sample-1701/other").status, 404);
}

// The play time the services took (a session of the store's game, the total of another store's
// release) is answered per release and for the whole library, also by the services started again
// on the same folder.
TEST_F(LocalServicesTest, PlayTimeTakenIsAnsweredPerReleaseAndForTheLibraryAlsoAfterARestart)
{
    const fs::path served = m_folder / "served.log";
    const std::string user = std::to_string(tolvan::test_support::AuthServiceStandIn::userId);
    const std::string sum = "/users/" + user + "/sessions_sum";
    {
        // The block ends the first process before the second one starts on the same data folder
        // and error file.
        LocalServicesProcess services(backendOptions(served), errors());
        ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
        TrustingClient client(caFile());
        const std::string gameplay = host("gameplay");
        // Game 1701 ends at 2 + 1 = 3. Release itch_101 is told 90 and then 95 and ends at 95, not
        // 185. The uploads for itch_102 are refused with 400 and 404, so nothing may be kept for
        // it.
        for (const LocalServicesPost& upload : {
                 LocalServicesPost{"/games/1701/users/" + user + "/sessions", R"({"time": 2, "session_date": 9})", 201},
                 LocalServicesPost{"/external_releases/itch_101/users/" + user + "/sessions",
                                   R"({"minutes_played": 90, "session_date": 9})", 201},
                 // A total replaces the one before; a session adds to the game's.
                 LocalServicesPost{"/external_releases/itch_101/users/" + user + "/sessions",
                                   R"({"minutes_played": 95})", 201},
                 LocalServicesPost{"/games/1701/users/" + user + "/sessions", R"({"time": 1, "session_date": 10})",
                                   201},
                 LocalServicesPost{"/external_releases/itch_102/users/" + user + "/sessions",
                                   R"({"minutes_played": -1})", 400},
                 LocalServicesPost{"/external_releases/qov_1701/users/" + user + "/sessions",
                                   R"({"minutes_played": 5})", 400},
                 LocalServicesPost{"/external_releases/itch_102/users/7/sessions", R"({"minutes_played": 5})", 404},
             }) {
            EXPECT_EQ(client.post(gameplay, upload.path, upload.body), upload.status) << upload.path << upload.body;
        }
        // Status 0 means the program handled the signal and left by itself; killed by SIGTERM it
        // would be reported as 128 + 15 = 143.
        EXPECT_EQ(services.end(SIGTERM), 0);
    }
    LocalServicesProcess services(backendOptions(served), errors());
    ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
    TrustingClient client(caFile());
    // Read again because the second process has its own addresses in environment.json.
    const std::string gameplay = host("gameplay");
    // itch_102 had nothing but refused uploads and qov_1801 had none, and both are answered with
    // 0.
    for (const auto& [key, minutes] : std::vector<std::pair<std::string, int>>{
             {"qov_1701", 3}, {"itch_101", 95}, {"itch_102", 0}, {"qov_1801", 0}}) {
        const Answer answer = client.get(gameplay, "/external_releases/" + key + sum);
        ASSERT_EQ(answer.status, 200) << key;
        EXPECT_EQ(parsedObject(answer.body)->getValue<int>("time_sum"), minutes) << key;
    }
    const Answer library = client.get(gameplay, "/users/" + user + "/external_game_time_stats");
    ASSERT_EQ(library.status, 200);
    std::vector<std::string> items;
    const auto array = parsedObject(library.body)->getArray("items");
    // Each item is flattened to "release minutes", so that one comparison covers the keys, the
    // sums and their order.
    for (std::size_t index = 0; index < array->size(); ++index) {
        const auto item = array->getObject(static_cast<unsigned>(index));
        items.push_back(item->getValue<std::string>("release_per_platform_id") + " " +
                        std::to_string(item->getObject("game_time")->getValue<int>("time_sum")));
    }
    // Releases without play time are left out here, although asked for one by one they are
    // answered with 0.
    EXPECT_EQ(items, (std::vector<std::string>{"itch_101 95", "qov_1701 3"}));
}

}  // namespace
