#pragma once

#include "communication/ActionPublisher.h"
#include "frontend_communication/CommandHandler.h"

#include <Poco/SharedPtr.h>

namespace Poco::JSON {
class Object;
}

namespace tolvan::user_library {

// The page commands of query pieces: "GetCached" asks for what the client already holds, "Fetch"
// for the backend's answer. Each becomes one published action; the answer reaches the page later
// under the command's name. Main thread only; no state of its own.
class QueryPiecesCommandHandler : public frontend_communication::CommandHandler, public communication::ActionPublisher {
public:
    explicit QueryPiecesCommandHandler(frontend_communication::MessageSender& messageSender);
    ~QueryPiecesCommandHandler() override;

    // Enters "GetCached" and "Fetch", replacing what was entered under them. A command whose
    // arguments fail to parse is logged as an Error and publishes nothing: a page's malformed message
    // must not end the dispatch of the others.
    void registerMessageFromBrowserCallbacks(frontend_communication::MessageFromBrowserCallbacks& callbacks) override;

    // These throw what parsing the arguments throws; nothing is published then.
    void onGetCached(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onFetch(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
};

}  // namespace tolvan::user_library
