/*
 * Turns the JSON commands of the library pages into published requests and actions. Registration
 * binds each command name to a member function, which reads its arguments through the two helpers
 * at the top, so null arguments and malformed keys throw before anything is published. Searches by
 * title and by id go out through the games request publisher, the other commands as actions that
 * carry a release key. No result comes back through these functions.
 */
#include "user_library/GamesCommandHandler.h"

#include "error_handling/TracedError.h"
#include "fundamentals/SupportedPlatform.h"
#include "service_library/Logger.h"
#include "user_library/GamePiecesRequests.h"
#include "user_library/LibraryActions.h"
#include "user_library/PlayTaskActions.h"
#include "user_library/internals/PageCommandCallbacks.h"
#include "json/FieldHelpers.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::user_library {

namespace {

using fundamentals::GameReleaseKey;

// The reference points into the caller's shared object, so it is valid only while the caller holds
// that pointer. Null arguments throw like malformed ones instead of being read as an empty object.
const Poco::JSON::Object& gamesCommandArguments(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    if (arguments.isNull()) {
        throw Poco::NullPointerException();
    }
    return *arguments;
}

// Null arguments are refused first, then the field is read as a string, and only then is the text
// turned into a key. A failure at one of these steps leaves as an exception, so a caller never
// goes on with half a key.
GameReleaseKey gamesCommandKey(const Poco::SharedPtr<Poco::JSON::Object>& arguments, const char* description)
{
    return internals::pageGameReleaseKey(json::extractField<std::string, error_handling::TracedError>(
        description, gamesCommandArguments(arguments), "gameReleaseKey"));
}

}  // namespace

GamesCommandHandler::GamesCommandHandler(frontend_communication::MessageSender& messageSender)
    : frontend_communication::CommandHandler(messageSender)
{
}

GamesCommandHandler::~GamesCommandHandler() = default;

void GamesCommandHandler::registerMessageFromBrowserCallbacks(
    frontend_communication::MessageFromBrowserCallbacks& callbacks)
{
    using Operation = void (GamesCommandHandler::*)(const Poco::SharedPtr<Poco::JSON::Object>&);
    const std::pair<const char*, Operation> commands[] = {
        {"GetGamesData", &GamesCommandHandler::onGetGamesData},
        {"GetGamesDataById", &GamesCommandHandler::onGetGamesDataById},
        {"AddToLibrary", &GamesCommandHandler::onAddToLibrary},
        {"RemoveFromLibrary", &GamesCommandHandler::onRemoveFromLibrary},
        {"LinkExecutable", &GamesCommandHandler::onLinkExecutable},
        {"SelectExecutable", &GamesCommandHandler::onSelectExecutable},
        {"RemoveExecutables", &GamesCommandHandler::onRemoveExecutables},
    };
    internals::registerLoggingCommandCallbacks(callbacks, *this, commands);
}

void GamesCommandHandler::onGetGamesData(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    publishSearchGameDataRequest(json::extractField<std::string, error_handling::TracedError>(
        "Queried game title", gamesCommandArguments(arguments), "queryTitle"));
}

void GamesCommandHandler::onGetGamesDataById(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    std::vector<games_db_data::GameId> ids;
    // The ids are moved over in the order given, repeats included, and leave as one request rather
    // than one per id.
    for (auto& text : json::extractStrings(gamesCommandArguments(arguments), "gameIds")) {
        ids.emplace_back(std::move(text));
    }
    publishGetGamesDataById(ids);
}

void GamesCommandHandler::onAddToLibrary(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    publishAction<AddToLibraryAction>(gamesCommandKey(arguments, "onAddToLibrary grk"));
}

void GamesCommandHandler::onRemoveFromLibrary(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    publishAction<RemoveFromLibraryAction>(gamesCommandKey(arguments, "onRemoveFromLibrary grk"));
}

void GamesCommandHandler::onLinkExecutable(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    publishAction<LinkExecutableAction>(gamesCommandKey(arguments, "onLinkExecutable grk"));
}

void GamesCommandHandler::onSelectExecutable(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    GameReleaseKey key = gamesCommandKey(arguments, "onSelectExecutable grk");
    // The key is read first because that call refuses null arguments; this line dereferences them
    // without a check of its own.
    const auto playTaskId = json::extractField<std::uint32_t, error_handling::TracedError>(
        "onSelectExecutable playTaskId", *arguments, "playTaskId");
    publishAction<SelectExecutableAction>(std::move(key), playTaskId);
}

void GamesCommandHandler::onRemoveExecutables(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    GameReleaseKey key = gamesCommandKey(arguments, "onRemoveExecutables grk");
    // Unlike the other commands that take a key, this one looks at the platform. A malformed key
    // has already thrown above, while a well-formed key of another platform ends here without an
    // exception.
    if (key.platform() != fundamentals::known_platform::Generic) {
        service_library::Logger::Warning("Skipping handling RemoveExecutables command. Non-generic GRK given.");
        return;
    }
    publishAction<RemoveExecutablesAction>(std::move(key));
}

}  // namespace tolvan::user_library
