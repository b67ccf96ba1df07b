/*
 * Turns four page commands into published actions. The registration table ties each command name
 * to a member function; the two pull commands parse their arguments into a request and add who is
 * asking, while the two override commands share one function steered by a flag. Parsing comes
 * first in each of them, so arguments that fail to parse throw before anything is published.
 */
#include "user_library/GamePiecesCommandHandler.h"

#include "error_handling/TracedError.h"
#include "service_library/Logger.h"
#include "user_library/GamePiecesActions.h"
#include "user_library/GamePiecesRequests.h"
#include "user_library/internals/PageCommandCallbacks.h"

#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace tolvan::user_library {

GamePiecesCommandHandler::GamePiecesCommandHandler(frontend_communication::MessageSender& messageSender)
    : frontend_communication::CommandHandler(messageSender)
{
}

GamePiecesCommandHandler::~GamePiecesCommandHandler() = default;

void GamePiecesCommandHandler::registerMessageFromBrowserCallbacks(
    frontend_communication::MessageFromBrowserCallbacks& callbacks)
{
    using Operation = void (GamePiecesCommandHandler::*)(const Poco::SharedPtr<Poco::JSON::Object>&);
    const std::pair<const char*, Operation> commands[] = {
        {"GetGamesPieces", &GamePiecesCommandHandler::onGetGamesPieces},
        {"RefreshGamesPieces", &GamePiecesCommandHandler::onRefreshGamesPieces},
        {"SetGamePieceOverrides", &GamePiecesCommandHandler::onSetGamePieceOverrides},
        {"UnsetGamePieceOverrides", &GamePiecesCommandHandler::onUnsetGamePieceOverrides},
    };
    internals::registerLoggingCommandCallbacks(callbacks, *this, commands);
}

void GamePiecesCommandHandler::onGetGamesPieces(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    auto request = createGamesPiecesPullRequest(arguments);
    // The parser leaves the source at Unknown, so it has to be filled in before the request is
    // moved into the action.
    request.querySource = data_pieces::DataPieceQuerySource::FrontendQuery;
    publishAction<FillGamePiecesAction>(std::move(request));
}

void GamePiecesCommandHandler::onRefreshGamesPieces(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    auto request = createGamesPiecesPullRequest(arguments);
    request.querySource = data_pieces::DataPieceQuerySource::FrontendRefresh;
    publishAction<RefreshGamePiecesAction>(std::move(request));
}

void GamePiecesCommandHandler::onSetGamePieceOverrides(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    onGamePieceOverrides(arguments, true);
}

void GamePiecesCommandHandler::onUnsetGamePieceOverrides(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    onGamePieceOverrides(arguments, false);
}

void GamePiecesCommandHandler::onGamePieceOverrides(const Poco::SharedPtr<Poco::JSON::Object>& arguments, bool set)
{
    // The pointer is dereferenced for the call below, outside the parser's own error handling, so
    // null is turned into a TracedError here.
    if (arguments.isNull()) {
        throw error_handling::TracedError(fmt::format("'{}' JSON malformed: no arguments.",
                                                      set ? "SetGamePieceOverrides" : "UnsetGamePieceOverrides"));
    }
    auto request = createGamePiecesPushRequest(*arguments, set);
    // The parser fills just one of the two maps, chosen by the flag. An empty 'overrides' array
    // ends here with a Warning, but an item whose 'unsetKeys' is empty still leaves an entry for
    // its piece and is published.
    const bool nothingToDo = set ? request.valuesToSet.empty() : request.valuesToClear.empty();
    if (nothingToDo) {
        service_library::Logger::Warning("Received {} with no overrides.",
                                         set ? "SetGamePieceOverrides" : "UnsetGamePieceOverrides");
        return;
    }
    publishAction<OverrideGamePiecesAction>(std::move(request));
}

}  // namespace tolvan::user_library
