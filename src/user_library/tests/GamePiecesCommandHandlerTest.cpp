#include "user_library/GamePiecesCommandHandler.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "service_library/LogCapture.h"
#include "user_library/GamePiecesActions.h"
#include "user_library/tests/PageCommandDispatching.h"
#include "user_library/tests/RecordingMessageSender.h"

#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace tolvan::user_library {
namespace {

using fundamentals::GameReleaseKey;

// Keeps a copy of every game-piece action delivered on the test thread.
class CommandTestActionMonitor : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    void visit(const FillGamePiecesAction& action) override { keep("Fill", action.request()); }
    void visit(const RefreshGamePiecesAction& action) override { keep("Refresh", action.request()); }
    void visit(const OverrideGamePiecesAction& action) override
    {
        kinds.push_back("Override");
        overrides.push_back(action.request());
    }

    std::vector<std::string> kinds;
    std::vector<internals::GamesPiecesPullRequest> pulls;
    std::vector<internals::GamePiecesPushRequest> overrides;

private:
    void keep(const std::string& kind, const internals::GamesPiecesPullRequest& request)
    {
        kinds.push_back(kind);
        pulls.push_back(request);
    }
};

class GamePiecesCommandHandlerTest : public ::testing::Test {
protected:
    GamePiecesCommandHandlerTest() { dispatcher.registerPageHandler(handler); }

    void send(const std::string& command, const std::string& arguments)
    {
        EXPECT_TRUE(testing_support::dispatchPageCommand(dispatcher, command, arguments));
    }

    testing_support::RecordingMessageSender page;
    GamePiecesCommandHandler handler{page};
    frontend_communication::MessageFromBrowserDispatcher dispatcher;
    CommandTestActionMonitor monitor;
};

TEST_F(GamePiecesCommandHandlerTest, PullCommandsDifferOnlyInActionAndSourceAndClonesAreIndependent)
{
    const std::string arguments = R"({"gameReleaseKeys":["qov_7"],"pieceIds":["title"]})";
    send("GetGamesPieces", arguments);
    send("RefreshGamesPieces", arguments);
    ASSERT_THAT(monitor.kinds, ::testing::ElementsAre("Fill", "Refresh"));
    EXPECT_EQ(monitor.pulls[0].querySource, data_pieces::DataPieceQuerySource::FrontendQuery);
    EXPECT_EQ(monitor.pulls[1].querySource, data_pieces::DataPieceQuerySource::FrontendRefresh);
    EXPECT_EQ(monitor.pulls[0].gameReleaseKeys, monitor.pulls[1].gameReleaseKeys);
    EXPECT_EQ(monitor.pulls[0].pieceIds, monitor.pulls[1].pieceIds);
    EXPECT_TRUE(page.messages.empty());

    const FillGamePiecesAction original(monitor.pulls[0]);
    const auto clone = original.clone();
    const auto& copied = dynamic_cast<const FillGamePiecesAction&>(*clone).request();
    EXPECT_NE(&copied, &original.request());
    EXPECT_EQ(copied.pieceIds, original.request().pieceIds);
}

TEST_F(GamePiecesCommandHandlerTest, OverrideCommandsPublishOneActionOrWarnWhenThereIsNothingToDo)
{
    const service_library::LogCapture capture(4);
    send("SetGamePieceOverrides", R"({"overrides":[]})");
    send("UnsetGamePieceOverrides", R"({"overrides":[]})");
    EXPECT_EQ(capture.count("Received SetGamePieceOverrides with no overrides."), 1u);
    EXPECT_EQ(capture.count("Received UnsetGamePieceOverrides with no overrides."), 1u);
    EXPECT_TRUE(monitor.kinds.empty());

    send("SetGamePieceOverrides",
         R"({"overrides":[{"pieceId":"title","gameReleaseKeys":["qov_1","qov_2","qov_3"],"override":"{}"}]})");
    ASSERT_THAT(monitor.kinds, ::testing::ElementsAre("Override"));
    EXPECT_EQ(monitor.overrides[0].gameReleaseKeys.size(), 3u);
}

TEST_F(GamePiecesCommandHandlerTest, EveryCommandThatFailsParsingIsLoggedAndPublishesNothing)
{
    struct Case {
        std::string command;
        std::string arguments;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"GetGamesPieces", R"({"pieceIds":[]})",
         "'GetGamesPieces' failed parsing, error: 'GetGamesPieces' JSON did not contain property: 'gameReleaseKeys'"},
        {"RefreshGamesPieces", R"({"gameReleaseKeys":["nope_7"],"pieceIds":[]})",
         "'RefreshGamesPieces' failed parsing, error: The game release key 'nope_7' has an unknown platform."},
        {"GetGamesPieces", R"({"gameReleaseKeys":["steam_4/../x"],"pieceIds":["title"]})",
         "'GetGamesPieces' failed parsing, error: The game release key 'steam_4/../x' has a product id"},
        {"SetGamePieceOverrides", R"({"overrides":[{"pieceId":"title","override":"x"}]})",
         "'SetGamePieceOverrides' failed parsing, error: Command does not include gameReleaseKey or gameReleaseKeys "
         "field"},
        {"UnsetGamePieceOverrides", R"({})",
         "'UnsetGamePieceOverrides' failed parsing, error: JSON Field 'overrides' is null (or does not exist)."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.command + " " + testCase.arguments);
        const service_library::LogCapture capture(3);
        send(testCase.command, testCase.arguments);
        EXPECT_EQ(capture.count(testCase.logged), 1u);
        EXPECT_TRUE(monitor.kinds.empty());
    }
    const service_library::LogCapture capture(4);
    dispatcher.dispatch(R"({"Command":"NoSuchCommand"})");
    EXPECT_EQ(capture.count("No handler for frontend command Command/NoSuchCommand"), 1u);
}

// A page that sends the same malformed command in a loop: its line once a second with the number of
// the identical ones held back, which together account for every command; the count of the last
// second is written when the handler goes.
TEST(GamePiecesCommandFloodTest, IdenticalMalformedCommandsGiveAFewLinesWithTheirCount)
{
    const service_library::LogCapture capture(3);
    constexpr std::size_t sent = 2000;
    const auto started = std::chrono::steady_clock::now();
    {
        testing_support::RecordingMessageSender page;
        GamePiecesCommandHandler handler{page};
        frontend_communication::MessageFromBrowserDispatcher dispatcher;
        dispatcher.registerPageHandler(handler);
        for (std::size_t index = 0; index < sent; ++index) {
            ASSERT_TRUE(testing_support::dispatchPageCommand(dispatcher, "GetGamesPieces", R"({"pieceIds":[]})"));
        }
        dispatcher.clear();
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    const std::string line =
        "'GetGamesPieces' failed parsing, error: 'GetGamesPieces' JSON did not contain property: 'gameReleaseKeys'";
    std::size_t written = 0;
    std::size_t heldBack = 0;
    const std::regex count(" \\(and ([0-9]+) identical lines? within a second\\)$");
    for (const std::string& logged : capture.lines()) {
        if (logged.find(line) == std::string::npos) {
            continue;
        }
        std::smatch match;
        if (std::regex_search(logged, match, count)) {
            heldBack += std::stoul(match[1].str());
        } else {
            ++written;
        }
    }
    // One line per second that the loop took (and the first), each followed by its count.
    EXPECT_GE(written, 1U);
    EXPECT_LE(written, static_cast<std::size_t>(seconds.count()) + 2U);
    EXPECT_EQ(written + heldBack, sent);
}

}  // namespace
}  // namespace tolvan::user_library
