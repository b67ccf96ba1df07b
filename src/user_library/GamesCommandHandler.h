#pragma once

#include "communication/ActionPublisher.h"
#include "frontend_communication/CommandHandler.h"
#include "user_library/internals/GamesRequestPublisher.h"

#include <Poco/SharedPtr.h>

namespace Poco::JSON {
class Object;
}

namespace tolvan::user_library {

// The games commands of the library pages: searching the games database by title, asking for games
// by id, adding a game of the generic platform to the library or removing it, and managing the
// executables linked to such a game. Each command is checked and passed on without waiting: the
// searches as requests to the games request monitors, the rest as published actions. Main thread
// only; no state of its own.
class GamesCommandHandler : public communication::ActionPublisher,
                            public frontend_communication::CommandHandler,
                            public internals::GamesRequestPublisher {
public:
    explicit GamesCommandHandler(frontend_communication::MessageSender& messageSender);
    ~GamesCommandHandler() override;

    // Enters "GetGamesData", "GetGamesDataById", "AddToLibrary", "RemoveFromLibrary",
    // "LinkExecutable", "SelectExecutable" and "RemoveExecutables", replacing what was entered under
    // them. A command whose arguments fail to parse is logged as an Error with the command's name and
    // publishes nothing; the page gets no answer.
    void registerMessageFromBrowserCallbacks(frontend_communication::MessageFromBrowserCallbacks& callbacks) override;

    // These throw what reading the arguments throws (also for null arguments); nothing is published
    // then. A release key is refused as the pages' keys are (GamePiecesRequests.h).
    void onGetGamesData(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onGetGamesDataById(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onAddToLibrary(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onRemoveFromLibrary(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onLinkExecutable(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onSelectExecutable(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    // Publishes only for a key of the generic platform; any other is a Warning.
    void onRemoveExecutables(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
};

}  // namespace tolvan::user_library
