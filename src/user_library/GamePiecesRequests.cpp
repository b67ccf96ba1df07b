/*
 * Turns the JSON arguments of page commands into typed requests and refuses what does not fit.
 * Pull requests collect keys and identifiers in sets; push requests are built item by item, with
 * each item adding to the same request, and a group change is checked once all items are in. Every
 * release key text passes through pageGameReleaseKey before it enters a request. Poco exceptions
 * raised while the JSON is read are rethrown as TracedError with a command name.
 */
#include "user_library/GamePiecesRequests.h"

#include "error_handling/TracedError.h"
#include "fundamentals/SupportedPlatform.h"
#include "json/FieldHelpers.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>
#include <utility>

namespace tolvan::user_library {

namespace {

constexpr const char* pullRequestCommand = "GetGamesPieces";

bool isRefusedPageProductId(const std::string& id)
{
    // Dots matter only when they are the entire id: '..' is refused but 'a..b' passes.
    if (id == "." || id == "..") {
        return true;
    }
    return std::any_of(id.begin(), id.end(), [](char character) {
        // Without the cast, a byte such as 0xC3 of a UTF-8 letter would be -61 where char is
        // signed and would count as a control character; as unsigned it is 195 and passes.
        const auto byte = static_cast<unsigned char>(character);
        return byte < 0x20 || byte == 0x7f || character == '/' || character == '\\' || character == '?' ||
               character == '#' || character == '%';
    });
}

template <typename Container>
std::string joinedRequestTexts(const Container& values)
{
    std::string joined;
    for (const auto& value : values) {
        if (!joined.empty()) {
            joined += ", ";
        }
        if constexpr (std::is_same_v<typename Container::value_type, std::string>) {
            joined += value;
        } else {
            joined += value.str();
        }
    }
    return joined;
}

std::vector<std::string> pushRequestArrayTexts(const Poco::JSON::Array& array)
{
    std::vector<std::string> texts;
    texts.reserve(array.size());
    for (unsigned int index = 0; index < array.size(); ++index) {
        // Converts instead of extracting, so a number 12 is accepted as "12". A null element
        // throws a Poco exception, which the callers' try blocks turn into a TracedError.
        texts.push_back(array.get(index).convert<std::string>());
    }
    return texts;
}

[[noreturn]] void throwMalformedPushCommand(const std::string& command, const std::string& reason)
{
    throw error_handling::TracedError(fmt::format("'{}' JSON malformed: {}.", command, reason));
}

void readOverrideItem(const Poco::JSON::Object& item, bool set, const std::string& command,
                      internals::GamePiecesPushRequest& request)
{
    constexpr std::string_view itemContext = "Game piece override";
    json::verifyFieldNotNull<error_handling::TracedError>(itemContext, item, "pieceId");
    const bool hasSingleKey = item.has("gameReleaseKey") && !item.isNull("gameReleaseKey");
    // The array wins when both fields are given, and a 'gameReleaseKeys' that is not an array
    // counts as absent.
    const bool hasKeyArray = item.isArray("gameReleaseKeys");
    if (!hasSingleKey && !hasKeyArray) {
        throw error_handling::TracedError("Command does not include gameReleaseKey or gameReleaseKeys field");
    }
    fundamentals::GameReleaseKey key;
    if (hasKeyArray) {
        for (const auto& text : pushRequestArrayTexts(*item.getArray("gameReleaseKeys"))) {
            request.gameReleaseKeys.push_back(internals::pageGameReleaseKey(text));
        }
        if (request.gameReleaseKeys.empty()) {
            throwMalformedPushCommand(command, "an empty 'gameReleaseKeys' array leaves the item without a release");
        }
        // The list spans the whole request, so this is the first key of the first group item. Two
        // items that both name [A, B] leave A, B, A, B in the list, and both file their values
        // under A.
        key = request.gameReleaseKeys.front();
    } else {
        key = internals::pageGameReleaseKey(item.getValue<std::string>("gameReleaseKey"));
    }
    const auto pieceId = item.getValue<std::string>("pieceId");
    if (set) {
        json::verifyFieldNotNull<error_handling::TracedError>(itemContext, item, "override");
        auto value = item.getValue<std::string>("override");
        // try_emplace keeps the first value: if two items set the same piece of the same release
        // to 'x' and then to 'y', 'x' stays in the request.
        request.valuesToSet[key].try_emplace(pieceId, std::move(value));
    } else {
        json::verifyFieldNotNull<error_handling::TracedError>(itemContext, item, "unsetKeys");
        const auto unsetKeys = item.get("unsetKeys").extract<Poco::JSON::Array::Ptr>();
        // Indexing creates the entry even if no text follows, and repeated items for one piece add
        // up to the union of their parts.
        auto& cleared = request.valuesToClear[key][pieceId];
        for (auto& text : pushRequestArrayTexts(*unsetKeys)) {
            cleared.insert(std::move(text));
        }
    }
}

// A group change ("gameReleaseKeys") is pushed under its first key only: values stored under any
// other key would be lost or sent for the wrong releases.
void verifyGroupChangeHasOneKey(const internals::GamePiecesPushRequest& request, const std::string& command)
{
    if (request.gameReleaseKeys.empty()) {
        return;
    }
    const auto& groupKey = request.gameReleaseKeys.front();
    // A single-key item may join a group if it names the group's first key: with [A, B], an item
    // for A passes and one for B is refused.
    const auto isOtherKey = [&groupKey](const auto& entry) { return !(entry.first == groupKey); };
    if (std::any_of(request.valuesToSet.begin(), request.valuesToSet.end(), isOtherKey) ||
        std::any_of(request.valuesToClear.begin(), request.valuesToClear.end(), isOtherKey)) {
        throwMalformedPushCommand(command, "items with 'gameReleaseKeys' are mixed with items of other releases");
    }
}

}  // namespace

namespace internals {

fundamentals::GameReleaseKey pageGameReleaseKey(const std::string& text)
{
    fundamentals::GameReleaseKey key(text);
    const auto& known = fundamentals::allSupportedPlatforms();
    if (std::find(known.begin(), known.end(), key.platform()) == known.end()) {
        throw error_handling::TracedError(fmt::format("The game release key '{}' has an unknown platform.", text));
    }
    if (isRefusedPageProductId(key.platformProductId())) {
        throw error_handling::TracedError(
            fmt::format("The game release key '{}' has a product id that is not allowed.", text));
    }
    return key;
}

}  // namespace internals

internals::GamesPiecesPullRequest createGamesPiecesPullRequest(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    internals::GamesPiecesPullRequest request;
    try {
        // getArray gives a null pointer both for a missing field and for one that is not an array,
        // so the check below covers both. If the arguments themselves are null, Poco's pointer
        // throws here and the catch reports it.
        const auto keys = arguments->getArray("gameReleaseKeys");
        if (keys.isNull()) {
            throw error_handling::TracedError(
                fmt::format("'{}' JSON did not contain property: 'gameReleaseKeys'", pullRequestCommand));
        }
        const auto ids = arguments->getArray("pieceIds");
        if (ids.isNull()) {
            throw error_handling::TracedError(
                fmt::format("'{}' JSON did not contain property: 'pieceIds'", pullRequestCommand));
        }
        for (const auto& text : pushRequestArrayTexts(*keys)) {
            request.gameReleaseKeys.insert(internals::pageGameReleaseKey(text));
        }
        for (auto& text : pushRequestArrayTexts(*ids)) {
            request.pieceIds.insert(std::move(text));
        }
    } catch (const Poco::Exception& error) {
        throw error_handling::TracedError(
            fmt::format("'{}' JSON malformed: {}: {}.", pullRequestCommand, error.name(), error.message()));
    }
    return request;
}

internals::GamePiecesPushRequest createGamePiecesPushRequest(const Poco::JSON::Object& arguments, bool set)
{
    const std::string command = set ? "SetGamePieceOverrides" : "UnsetGamePieceOverrides";
    internals::GamePiecesPushRequest request;
    try {
        json::verifyFieldNotNull<error_handling::TracedError>(command + " command", arguments, "overrides");
        const auto overrides = arguments.get("overrides").extract<Poco::JSON::Array::Ptr>();
        for (unsigned int index = 0; index < overrides->size(); ++index) {
            // get() returns a temporary, so the pointer is copied out of it to keep the item alive
            // while it is read. An element that is not an object makes extract throw.
            const auto item = overrides->get(index).extract<Poco::JSON::Object::Ptr>();
            readOverrideItem(*item, set, command, request);
        }
    } catch (const Poco::Exception& error) {
        throw error_handling::TracedError(
            fmt::format("'{}' JSON malformed: {}: {}.", command, error.name(), error.message()));
    }
    // Runs after the loop because a single-key item may come before the group item it conflicts
    // with.
    verifyGroupChangeHasOneKey(request, command);
    return request;
}

}  // namespace tolvan::user_library

namespace tolvan::fundamentals::string_algorithms {

template <>
std::string
toString<user_library::internals::GamesPiecesPullRequest>(const user_library::internals::GamesPiecesPullRequest& value)
{
    return fmt::format("source: {}, keys ({}): [{}], pieceIds ({}): [{}]", toString(value.querySource),
                       value.gameReleaseKeys.size(), user_library::joinedRequestTexts(value.gameReleaseKeys),
                       value.pieceIds.size(), user_library::joinedRequestTexts(value.pieceIds));
}

}  // namespace tolvan::fundamentals::string_algorithms
