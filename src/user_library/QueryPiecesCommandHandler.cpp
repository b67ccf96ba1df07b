/*
 * Translates page commands into published actions: registration ties each command name to a
 * method, which parses the arguments, marks the request with its query source and publishes the
 * matching action. A throw during parsing leaves the method before publishAction() is reached.
 */
#include "user_library/QueryPiecesCommandHandler.h"

#include "error_handling/TracedError.h"
#include "user_library/QueryPiecesActions.h"
#include "user_library/QueryPiecesRequests.h"
#include "user_library/internals/PageCommandCallbacks.h"

#include <Poco/JSON/Object.h>

#include <exception>
#include <string>
#include <utility>

namespace tolvan::user_library {

QueryPiecesCommandHandler::QueryPiecesCommandHandler(frontend_communication::MessageSender& messageSender)
    : frontend_communication::CommandHandler(messageSender)
{
}

QueryPiecesCommandHandler::~QueryPiecesCommandHandler() = default;

void QueryPiecesCommandHandler::registerMessageFromBrowserCallbacks(
    frontend_communication::MessageFromBrowserCallbacks& callbacks)
{
    using Operation = void (QueryPiecesCommandHandler::*)(const Poco::SharedPtr<Poco::JSON::Object>&);
    // Both handlers share one member function signature, so a further command needs a method of
    // that form and a row here.
    const std::pair<const char*, Operation> commands[] = {
        {"GetCached", &QueryPiecesCommandHandler::onGetCached},
        {"Fetch", &QueryPiecesCommandHandler::onFetch},
    };
    internals::registerLoggingCommandCallbacks(callbacks, *this, commands);
}

void QueryPiecesCommandHandler::onGetCached(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    auto request = createQueryPiecesPullRequest(arguments);
    // The parser leaves the source at Unknown, so it must be set before the request is moved into
    // the action.
    request.querySource = data_pieces::DataPieceQuerySource::FrontendQuery;
    publishAction<GetCachedQueryPiecesAction>(std::move(request));
}

void QueryPiecesCommandHandler::onFetch(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    auto request = createQueryPiecesPullRequest(arguments);
    // For equal arguments, the request differs from the one of onGetCached() in this value alone.
    request.querySource = data_pieces::DataPieceQuerySource::FrontendRefresh;
    publishAction<FetchQueryPiecesAction>(std::move(request));
}

}  // namespace tolvan::user_library
