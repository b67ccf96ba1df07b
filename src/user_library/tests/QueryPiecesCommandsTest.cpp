#include "user_library/QueryPiecesCommandHandler.h"

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "service_library/LogCapture.h"
#include "test_support/ErrorMessageOf.h"
#include "user_library/QueryPiecesActions.h"
#include "user_library/QueryPiecesRequests.h"
#include "user_library/internals/QueryPiece.h"
#include "user_library/tests/PageCommandDispatching.h"
#include "user_library/tests/RecordingMessageSender.h"

#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvan::user_library {
namespace {

// Keeps a copy of every query request delivered on the test thread.
class QueryCommandTestMonitor : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    void visit(const GetCachedQueryPiecesAction& action) override { keep("GetCached", action.request()); }
    void visit(const FetchQueryPiecesAction& action) override { keep("Fetch", action.request()); }

    std::vector<std::string> kinds;
    std::vector<QueryPiecesPullRequest> requests;

private:
    void keep(const std::string& kind, const QueryPiecesPullRequest& request)
    {
        kinds.push_back(kind);
        requests.push_back(request);
    }
};

Poco::JSON::Object::Ptr queryCommandJson(const std::string& text)
{
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

std::string queryRequestError(const std::string& arguments)
{
    try {
        createQueryPiecesPullRequest(queryCommandJson(arguments));
    } catch (const error_handling::TracedError& error) {
        return error.message();
    }
    return "<accepted>";
}

class QueryPiecesCommandHandlerTest : public ::testing::Test {
protected:
    QueryPiecesCommandHandlerTest() { dispatcher.registerPageHandler(handler); }

    void send(const std::string& command, const std::string& arguments)
    {
        EXPECT_TRUE(testing_support::dispatchPageCommand(dispatcher, command, arguments));
    }

    testing_support::RecordingMessageSender page;
    QueryPiecesCommandHandler handler{page};
    frontend_communication::MessageFromBrowserDispatcher dispatcher;
    QueryCommandTestMonitor monitor;
};

TEST_F(QueryPiecesCommandHandlerTest, BothCommandsPublishTheirRequestWithTheirSource)
{
    const std::string arguments = R"({"requestId":"17","query":"scoreboards","queryParams":{"period":"week"}})";
    send("GetCached", arguments);
    send("Fetch", arguments);

    ASSERT_THAT(monitor.kinds, ::testing::ElementsAre("GetCached", "Fetch"));
    EXPECT_EQ(monitor.requests[0].requestId, 17u);
    EXPECT_EQ(monitor.requests[0].queryName, "scoreboards");
    EXPECT_EQ(monitor.requests[0].queryParameters.at("period").convert<std::string>(), "week");
    EXPECT_EQ(monitor.requests[0].querySource, data_pieces::DataPieceQuerySource::FrontendQuery);
    EXPECT_EQ(monitor.requests[1].querySource, data_pieces::DataPieceQuerySource::FrontendRefresh);
    EXPECT_TRUE(page.messages.empty());

    const GetCachedQueryPiecesAction original(monitor.requests[0]);
    const auto clone = original.clone();
    EXPECT_EQ(dynamic_cast<const GetCachedQueryPiecesAction&>(*clone).request().requestId, 17u);
}

TEST_F(QueryPiecesCommandHandlerTest, MalformedArgumentsAreLoggedAndPublishNothing)
{
    service_library::LogCapture log(3);
    send("GetCached", R"({"requestId":9,"query":"news","queryParams":[]})");
    send("Fetch", R"({"requestId":-1,"query":"news","queryParams":{}})");

    EXPECT_TRUE(monitor.kinds.empty());
    EXPECT_EQ(log.count("'GetCached' failed parsing, error: "), 1u) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("'GetCached'/'Fetch' JSON did not contain property: 'queryParams'"));
    EXPECT_EQ(log.count("'Fetch' failed parsing, error: "), 1u);
}

TEST(QueryPiecesPullRequest, ArgumentsReadAsTheCommandsDefineThem)
{
    const auto request =
        createQueryPiecesPullRequest(queryCommandJson(R"({"requestId":"17","query":"news","queryParams":{}})"));
    EXPECT_EQ(request.requestId, 17u);
    EXPECT_EQ(request.queryName, "news");
    EXPECT_TRUE(request.queryParameters.empty());

    struct Case {
        const char* arguments;
        const char* error;
    };
    const Case cases[] = {
        {R"({"requestId":1,"query":"news","queryParams":[]})",
         "'GetCached'/'Fetch' JSON did not contain property: 'queryParams'"},
        {R"({"requestId":1,"query":"news"})", "'GetCached'/'Fetch' JSON did not contain property: 'queryParams'"},
        {R"({"query":"news","queryParams":{}})", "'GetCached'/'Fetch' JSON malformed: "},
        {R"({"requestId":-3,"query":"news","queryParams":{}})", "'GetCached'/'Fetch' JSON malformed: "},
        {R"({"requestId":"seven","query":"news","queryParams":{}})", "'GetCached'/'Fetch' JSON malformed: "},
        {R"({"requestId":1,"queryParams":{}})", "'GetCached'/'Fetch' JSON malformed: "},
    };
    for (const Case& entry : cases) {
        EXPECT_THAT(queryRequestError(entry.arguments), ::testing::StartsWith(entry.error)) << entry.arguments;
    }
    EXPECT_THAT(test_support::errorMessageOf([] { createQueryPiecesPullRequest(nullptr); }),
                ::testing::StartsWith("'GetCached'/'Fetch' JSON malformed: "));
}

TEST(SendQueryPiecesAction, OwnsItsPieceAndIsNeverCopied)
{
    EXPECT_EQ(test_support::errorMessageOf([] { SendQueryPiecesAction action(nullptr); }),
              "Cannot send a null query piece");
    const SendQueryPiecesAction action(std::make_unique<internals::UnknownQueryPiece>("news", 4));
    EXPECT_EQ(action.piece().requestId(), 4u);
    EXPECT_EQ(test_support::errorMessageOf([&action] { action.clone(); }), "Can't clone SendQueryPiecesAction");
}

}  // namespace
}  // namespace tolvan::user_library
