#pragma once

#include "communication/ActionPublisher.h"
#include "frontend_communication/CommandHandler.h"

#include <Poco/SharedPtr.h>

namespace Poco::JSON {
class Object;
}

namespace tolvan::user_library {

// The page commands of game pieces: asking for pieces, refreshing them, and setting or clearing the
// user's own values. Each command becomes one published action; the pieces reach the page later
// through the sink. Main thread only; no state of its own.
class GamePiecesCommandHandler : public frontend_communication::CommandHandler, public communication::ActionPublisher {
public:
    explicit GamePiecesCommandHandler(frontend_communication::MessageSender& messageSender);
    ~GamePiecesCommandHandler() override;

    // Enters "GetGamesPieces", "RefreshGamesPieces", "SetGamePieceOverrides" and
    // "UnsetGamePieceOverrides". A command whose arguments fail to parse is logged as an Error and
    // publishes nothing: a page's malformed message must not end the dispatch of the others.
    void registerMessageFromBrowserCallbacks(frontend_communication::MessageFromBrowserCallbacks& callbacks) override;

    // These throw what parsing the arguments throws; nothing is published then.
    void onGetGamesPieces(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onRefreshGamesPieces(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onSetGamePieceOverrides(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onUnsetGamePieceOverrides(const Poco::SharedPtr<Poco::JSON::Object>& arguments);

private:
    void onGamePieceOverrides(const Poco::SharedPtr<Poco::JSON::Object>& arguments, bool set);
};

}  // namespace tolvan::user_library
