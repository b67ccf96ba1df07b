/*
 * Drives page commands through a real dispatcher into the command handler and checks what comes
 * out: monitor calls, log lines and messages to the page. A command goes from send() through the
 * dispatcher to the handler, and the request or action it publishes ends as one line of text in
 * the monitor's `seen`. Comparing those lines checks content, number and order together. A refused
 * command has to leave `seen` empty and show up in the log instead, so the log capture must be
 * alive before the command is sent.
 */
#include "user_library/GamesCommandHandler.h"

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "user_library/LibraryActions.h"
#include "user_library/PlayTaskActions.h"
#include "user_library/tests/PageCommandDispatching.h"
#include "user_library/tests/RecordingMessageSender.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::user_library {
namespace {

// Records, as one line each, every games request and every library or executable action that
// reaches the monitors on the test thread.
class GamesCommandTestMonitor : public internals::GamesRequestMonitor,
                                public communication::ActionMonitor,
                                public communication::ActionVisitor {
public:
    void handleSearchGameData(const std::string& title) override { seen.push_back("search " + title); }
    void handleGetGamesDataById(const std::vector<games_db_data::GameId>& gameIds) override
    {
        // Ids are appended in the order given, so g2, g1 becomes "ids g2 g1". An empty list still
        // leaves the bare "ids", which tells a request without ids from no request at all.
        std::string line = "ids";
        for (const auto& id : gameIds) {
            line += " " + id.str();
        }
        seen.push_back(line);
    }
    // Double dispatch: the action picks the visit overload of its own type, so actions land in the
    // same list as the games requests. The using-declaration below keeps the inherited overloads
    // visible, which the overrides would otherwise hide.
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    using communication::ActionVisitor::visit;
    void visit(const AddToLibraryAction& action) override { seen.push_back("add " + action.key().str()); }
    void visit(const RemoveFromLibraryAction& action) override { seen.push_back("remove " + action.key().str()); }
    void visit(const LinkExecutableAction& action) override { seen.push_back("link " + action.key().str()); }
    void visit(const SelectExecutableAction& action) override
    {
        seen.push_back("select " + action.key().str() + " " + std::to_string(action.playTaskId()));
    }
    void visit(const RemoveExecutablesAction& action) override
    {
        // The longer prefix keeps this line distinct from the "remove" line of a library removal
        // with the same key.
        seen.push_back("remove executables " + action.key().str());
    }

    // In order of arrival and never cleared, so an emptiness check covers everything sent since
    // the test began.
    std::vector<std::string> seen;
};

class GamesCommandHandlerTest : public ::testing::Test {
protected:
    GamesCommandHandlerTest() { dispatcher.registerPageHandler(handler); }

    void send(const std::string& command, const std::string& arguments)
    {
        // Malformed arguments are sent through here too: a command whose arguments are refused
        // still counts as dispatched.
        EXPECT_TRUE(testing_support::dispatchPageCommand(dispatcher, command, arguments));
    }

    testing_support::RecordingMessageSender page;
    // Built from `page`, so it has to be declared after it. The dispatcher comes later still and
    // is therefore destroyed before the handler registered with it.
    GamesCommandHandler handler{page};
    frontend_communication::MessageFromBrowserDispatcher dispatcher;
    GamesCommandTestMonitor monitor;
};

TEST_F(GamesCommandHandlerTest, EachWellFormedCommandReachesTheMonitorsOnceAndInOrder)
{
    send("GetGamesData", R"({"queryTitle":"Four"})");
    send("GetGamesDataById", R"({"gameIds":["g2","g1"]})");
    // An empty array is well formed and is published; a missing array is a parse failure.
    send("GetGamesDataById", R"({"gameIds":[]})");
    send("AddToLibrary", R"({"gameReleaseKey":"qov_12"})");
    send("RemoveFromLibrary", R"({"gameReleaseKey":"generic_8"})");
    send("LinkExecutable", R"({"gameReleaseKey":"generic_8"})");
    send("SelectExecutable", R"({"gameReleaseKey":"generic_8","playTaskId":3})");
    send("RemoveExecutables", R"({"gameReleaseKey":"generic_10"})");
    // Eight commands, eight lines: a lost, doubled or reordered one fails the match.
    EXPECT_THAT(monitor.seen,
                ::testing::ElementsAre("search Four", "ids g2 g1", "ids", "add qov_12", "remove generic_8",
                                       "link generic_8", "select generic_8 3", "remove executables generic_10"));
    EXPECT_TRUE(page.messages.empty());
}

TEST_F(GamesCommandHandlerTest, RemovingExecutablesOfAGameOfAnotherPlatformIsOnlyAWarning)
{
    const service_library::LogCapture capture(service_library::Logger::PriorityWarning);
    // The key itself parses, so the command gets as far as the platform check and ends in a
    // warning, not in a parse error.
    send("RemoveExecutables", R"({"gameReleaseKey":"steam_10"})");
    EXPECT_TRUE(monitor.seen.empty());
    EXPECT_EQ(capture.count("Skipping handling RemoveExecutables command. Non-generic GRK given."), 1u);
}

// Every malformed command is logged with its own text and publishes nothing; release keys whose
// product id could steer a path or URL are refused like keys that do not parse.
TEST_F(GamesCommandHandlerTest, MalformedArgumentsAreLoggedPerCommandAndPublishNothing)
{
    const struct {
        const char* command;
        std::string arguments;
        const char* reason;
    } rows[] = {
        {"GetGamesData", R"({})", "Failed to locate JSON field 'queryTitle'. Queried game title"},
        {"GetGamesData", R"(null)", ""},
        {"GetGamesDataById", R"({"gameIds":["g1",2]})", "Array 'gameIds' contain non-string element."},
        {"GetGamesDataById", R"({})", "Json does not contain 'gameIds' array."},
        {"AddToLibrary", R"({"gameReleaseKey":"qov7"})", ""},
        {"AddToLibrary", R"({"gameReleaseKey":"generic_a/b"})", ""},
        {"AddToLibrary", R"({"gameReleaseKey":"generic_a\\b"})", ""},
        {"AddToLibrary", R"({"gameReleaseKey":"generic_a?b"})", ""},
        {"AddToLibrary", R"({"gameReleaseKey":"generic_a#b"})", ""},
        {"AddToLibrary", R"({"gameReleaseKey":"generic_a%2Fb"})", ""},
        {"AddToLibrary", R"({"gameReleaseKey":"generic_a\u0001b"})", ""},
        {"AddToLibrary", R"({"gameReleaseKey":"generic_."})", ""},
        {"AddToLibrary", R"({"gameReleaseKey":7})", ""},
        {"AddToLibrary", R"({})", "Failed to locate JSON field 'gameReleaseKey'. onAddToLibrary grk"},
        {"RemoveFromLibrary", R"({"gameReleaseKey":"generic_.."})", ""},
        {"RemoveFromLibrary", R"({})", "onRemoveFromLibrary grk"},
        {"LinkExecutable", R"({"gameReleaseKey":"generic_../x"})", ""},
        {"LinkExecutable", R"({})", "onLinkExecutable grk"},
        {"SelectExecutable", R"({"gameReleaseKey":"generic_8"})", "onSelectExecutable playTaskId"},
        {"SelectExecutable", R"({"gameReleaseKey":"generic_8","playTaskId":"x"})", "onSelectExecutable playTaskId"},
        {"SelectExecutable", R"({"gameReleaseKey":"generic_%","playTaskId":1})", ""},
        {"RemoveExecutables", R"({"gameReleaseKey":"generic_a/b"})", ""},
        {"RemoveExecutables", R"({})", "onRemoveExecutables grk"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " " + row.arguments);
        // A new capture for each row keeps the count of one from including the failures of earlier
        // rows.
        const service_library::LogCapture capture(service_library::Logger::PriorityError);
        send(row.command, row.arguments);
        EXPECT_TRUE(monitor.seen.empty());
        EXPECT_EQ(capture.count(std::string("'") + row.command + "' failed parsing, error: "), 1u);
        EXPECT_TRUE(capture.contains(row.reason));
    }
}

}  // namespace
}  // namespace tolvan::user_library
