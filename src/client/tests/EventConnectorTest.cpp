/*
 * Connects four kinds of Poco event through one connector and raises each of them, to show which
 * thread runs the handler and what the handler gets. Plain values arrive as copies, while a shared
 * pointer leads to the raiser's own object.
 */
#include "client/app/EventConnector.h"

#include <Poco/BasicEvent.h>
#include <Poco/EventArgs.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::client::app {
namespace {

struct ConnectorRecord {
    std::string folder;
    int number = 0;
};

TEST(EventConnectorTest, EachEventReachesItsHandlerOnTheRaisingThreadWithItsRecordCopied)
{
    // The events are declared before the connector, so they still exist when it is destroyed.
    Poco::BasicEvent<Poco::EventArgs> none;
    Poco::BasicEvent<const std::string> text;
    Poco::BasicEvent<ConnectorRecord> record;
    Poco::BasicEvent<const std::shared_ptr<ConnectorRecord>> shared;

    EventConnector connector;
    std::vector<std::string> seen;
    std::thread::id handlerThread;
    connector.connect(none, [&] {
        seen.push_back("none");
        handlerThread = std::this_thread::get_id();
    });
    connector.connect(text, [&](std::string value) { seen.push_back("text " + value); });
    connector.connect(record, [&](ConnectorRecord value) {
        // Changes the handler's copy; the raiser's folder is compared afterwards to show that it
        // did not follow.
        value.folder = "changed by the handler";
        seen.push_back("record " + std::to_string(value.number));
    });
    connector.connect(shared, [&](std::shared_ptr<ConnectorRecord> value) { value->number = 99; });
    EXPECT_EQ(connector.connectionCount(), 4u);

    std::thread raiser([&] {
        Poco::EventArgs nothing;
        none.notify(this, nothing);
    });
    // Read before the join, because a joined thread object no longer has the id of its thread.
    const auto raiserThread = raiser.get_id();
    raiser.join();
    EXPECT_EQ(handlerThread, raiserThread);

    const std::string path = "/games/foo";
    text.notify(this, path);
    ConnectorRecord raised{"/games/bar", 7};
    record.notify(this, raised);
    // The raiser's record is untouched; a shared request is the raiser's own.
    EXPECT_EQ(raised.folder, "/games/bar");
    const auto request = std::make_shared<ConnectorRecord>();
    shared.notify(this, request);
    EXPECT_EQ(request->number, 99);
    // The shared handler adds nothing here, so four events leave three entries.
    EXPECT_EQ(seen, (std::vector<std::string>{"none", "text /games/foo", "record 7"}));
}

}  // namespace
}  // namespace tolvan::client::app
