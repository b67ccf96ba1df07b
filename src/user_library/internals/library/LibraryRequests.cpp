#include "user_library/internals/library/LibraryRequests.h"

#include "backend_apis/BackendEndpoint.h"
#include "error_handling/TracedError.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/ToString.h"
#include "games_db_data/GamesDbIds.h"
#include "preferences/ConfigurationProvider.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <map>

namespace tolvan::user_library::internals::library {

namespace {

using fundamentals::GameReleaseKey;
using Action = GameReleaseInformation::Action;
using backend_apis::http_request::pathSegment;

constexpr std::chrono::seconds libraryWriteTimeout(10);

// The settings every library service request shares; the ETag cache stays off.
http::HttpRequest libraryServiceRequest(http::HttpMethod method, const std::string& path, std::chrono::seconds timeout,
                                        http::HttpRequest::Priority priority)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal, priority);
    request.method = method;
    request.version = http::HttpVersion::Http1_1;
    request.endpoint =
        backend_apis::http_request::backendEndpoint(preferences::ConfigurationProvider::instance().libraryHost(false));
    request.path = QString::fromStdString(path);
    request.timeout = timeout;
    return request;
}

void setLibraryRequestBody(http::HttpRequest& request, const Poco::JSON::Object& body)
{
    request.headers.insert(http::headers::contentJson);
    request.content = QByteArray::fromStdString(fundamentals::string_algorithms::toString(body));
}

void setLibraryRequestBody(http::HttpRequest& request, const Poco::JSON::Array& body)
{
    request.headers.insert(http::headers::contentJson);
    request.content = QByteArray::fromStdString(fundamentals::string_algorithms::toString(body));
}

std::string singleReleasePath(std::uint64_t userId, const GameReleaseKey& key)
{
    return fmt::format("users/{}/platforms/{}/external_releases/{}", userId, pathSegment(key.platform().str()),
                       pathSegment(key.platformProductId()));
}

// The base of every request about one release: a Get of the release's path.
http::HttpRequest createOwnershipRequest(const std::uint64_t& userId, const GameReleaseKey& key,
                                         std::chrono::seconds timeout, http::HttpRequest::Priority priority)
{
    return libraryServiceRequest(http::HttpMethod::Get, singleReleasePath(userId, key), timeout, priority);
}

const std::map<OverridableImage, std::string>& imagesEndpoints()
{
    static const std::map<OverridableImage, std::string> endpoints = {
        {OverridableImage::Background, "background"},
        {OverridableImage::VerticalCover, "vertical_cover"},
        {OverridableImage::SquareIcon, "square_icon"},
        {OverridableImage::Logo, "logo"},
    };
    return endpoints;
}

Poco::JSON::Object::Ptr newOrderedJsonObject()
{
    return new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
}

Poco::JSON::Array::Ptr releasePerPlatformIds(const std::vector<GameReleaseKey>& keys)
{
    Poco::JSON::Array::Ptr ids = new Poco::JSON::Array();
    for (const GameReleaseKey& key : keys) {
        Poco::JSON::Object::Ptr id = newOrderedJsonObject();
        id->set("platform_id", key.platform().str());
        id->set("external_id", key.platformProductId());
        ids->add(id);
    }
    return ids;
}

Poco::JSON::Array::Ptr libraryNamedValues(const std::vector<std::string>& names)
{
    Poco::JSON::Array::Ptr array = new Poco::JSON::Array();
    for (const std::string& name : names) {
        Poco::JSON::Object::Ptr element = newOrderedJsonObject();
        element->set("name", name);
        array->add(element);
    }
    return array;
}

// The JSON value of each field type as the service reads it.
Poco::Dynamic::Var libraryFieldValue(const std::string& text)
{
    return text;
}

Poco::Dynamic::Var libraryFieldValue(bool flag)
{
    return flag;
}

Poco::Dynamic::Var libraryFieldValue(std::uint8_t number)
{
    // A number, not a character.
    return static_cast<int>(number);
}

Poco::Dynamic::Var libraryFieldValue(const std::vector<std::string>& names)
{
    return libraryNamedValues(names);
}

Poco::Dynamic::Var libraryFieldValue(const std::vector<external_platforms_fundamentals::SubscriptionName>& names)
{
    std::vector<std::string> texts;
    texts.reserve(names.size());
    for (const auto& name : names) {
        texts.push_back(name.str());
    }
    return libraryNamedValues(texts);
}

// A release date is sent as a list of one date.
Poco::Dynamic::Var libraryFieldValue(const GameReleaseInformation::TimePoint& date)
{
    Poco::JSON::Object::Ptr element = newOrderedJsonObject();
    element->set("date", fundamentals::chrono_algorithms::asIso8601(
                             std::chrono::time_point_cast<std::chrono::microseconds>(date)));
    Poco::JSON::Array::Ptr dates = new Poco::JSON::Array();
    dates->add(element);
    return dates;
}

enum class LibraryFieldForm {
    // The value itself.
    Plain,
    // {"value": the value, "source": where it came from}.
    Wrapped,
};

template <typename T, LibraryFieldForm form>
void setField(const std::string& key, Poco::JSON::Object& body, const GameReleaseInformation::Value<T>& field,
              GameInformationSource source)
{
    switch (field.action) {
    case Action::NoChange:
        return;
    case Action::Unset:
        body.set(key, Poco::Dynamic::Var());
        return;
    case Action::Set: {
        if (!field.value.hasValue()) {
            throw error_handling::TracedError(
                fmt::format("Trying to set field '{}' but the value to set is empty!", key));
        }
        Poco::Dynamic::Var value = libraryFieldValue(*field.value);
        if constexpr (form == LibraryFieldForm::Wrapped) {
            Poco::JSON::Object::Ptr wrapped = newOrderedJsonObject();
            wrapped->set("value", value);
            wrapped->set("source", fundamentals::enum_traits::EnumTraits<GameInformationSource>::toValueName(source));
            value = wrapped;
        }
        body.set(key, value);
        return;
    }
    }
    throw error_handling::TracedError(
        fmt::format("Unrecognized GameReleaseInformation::Action value: {}", static_cast<std::int32_t>(field.action)));
}

// The fields to change, in the service's order; the record's key and its spare text are not sent.
Poco::JSON::Object::Ptr createAddOwnedGameReleaseBody(const GameReleaseInformation& information,
                                                      GameInformationSource source)
{
    using Form = LibraryFieldForm;
    Poco::JSON::Object::Ptr body = newOrderedJsonObject();
    setField<std::string, Form::Wrapped>("title", *body, information.title, source);
    setField<std::string, Form::Wrapped>("summary", *body, information.summary, source);
    setField<bool, Form::Plain>("hidden", *body, information.hidden, source);
    setField<std::uint8_t, Form::Plain>("my_rating", *body, information.myRating, source);
    setField<std::vector<std::string>, Form::Plain>("tags", *body, information.tags, source);
    setField<std::vector<std::string>, Form::Wrapped>("developers", *body, information.developers, source);
    setField<std::vector<std::string>, Form::Wrapped>("publishers", *body, information.publishers, source);
    setField<std::vector<std::string>, Form::Wrapped>("genres", *body, information.genres, source);
    setField<std::vector<std::string>, Form::Wrapped>("themes", *body, information.themes, source);
    setField<GameReleaseInformation::TimePoint, Form::Wrapped>("release_dates", *body, information.releaseDate, source);
    setField<std::string, Form::Plain>("my_sorting_title", *body, information.sortingTitle, source);
    setField<std::vector<external_platforms_fundamentals::SubscriptionName>, Form::Plain>(
        "subscriptions", *body, information.subscriptions, source);
    setField<std::string, Form::Wrapped>("comment", *body, information.comment, source);
    setField<bool, Form::Plain>("owned", *body, information.owned, source);
    return body;
}

}  // namespace

http::HttpRequest createFetchAllOwnedReleasesRequest(const std::uint64_t& userId,
                                                     const fundamentals::Optional<std::string>& pageToken)
{
    http::HttpRequest request = libraryServiceRequest(http::HttpMethod::Get, fmt::format("users/{}/releases", userId),
                                                      std::chrono::seconds(60), http::HttpRequest::Priority::Medium);
    request.useETagCache = true;
    if (pageToken.hasValue()) {
        request.query.addEncoded("page_token", *pageToken);
    }
    return request;
}

http::HttpRequest createGetLibraryForGameRequest(const GameReleaseKey& key, std::uint64_t userId)
{
    http::HttpRequest request =
        createOwnershipRequest(userId, key, std::chrono::seconds(20), http::HttpRequest::Priority::Medium);
    request.useETagCache = true;
    return request;
}

http::HttpRequest
createAddOwnershipRequest(std::uint64_t userId, const fundamentals::SupportedPlatform& platform,
                          fundamentals::ConstRangeExpression<std::vector<GameReleaseInformation>> const& releases)
{
    Poco::JSON::Array body;
    for (const GameReleaseInformation& information : releases) {
        Poco::JSON::Object::Ptr release = newOrderedJsonObject();
        release->set("external_id", information.grk().platformProductId());
        release->set("data", createAddOwnedGameReleaseBody(information, GameInformationSource::Imported));
        body.add(release);
    }
    http::HttpRequest request = libraryServiceRequest(
        http::HttpMethod::Post,
        fmt::format("users/{}/platforms/{}/external_releases", userId, pathSegment(platform.str())),
        libraryWriteTimeout, http::HttpRequest::Priority::High);
    setLibraryRequestBody(request, body);
    return request;
}

http::HttpRequest createUpdateOwnershipRequest(const std::uint64_t& userId, const GameReleaseInformation& information,
                                               GameInformationSource source)
{
    const Poco::JSON::Object::Ptr body = createAddOwnedGameReleaseBody(information, source);
    http::HttpRequest request =
        createOwnershipRequest(userId, information.grk(), libraryWriteTimeout, http::HttpRequest::Priority::High);
    request.method = http::HttpMethod::Put;
    setLibraryRequestBody(request, *body);
    return request;
}

http::HttpRequest createUpdateOwnershipRequest(const std::uint64_t& userId, const std::vector<GameReleaseKey>& keys,
                                               const GameReleaseInformation& information, GameInformationSource source)
{
    Poco::JSON::Object body(Poco::JSON_PRESERVE_KEY_ORDER);
    body.set("release_per_platform_ids", releasePerPlatformIds(keys));
    body.set("data", createAddOwnedGameReleaseBody(information, source));
    http::HttpRequest request =
        libraryServiceRequest(http::HttpMethod::Put, fmt::format("users/{}/external_releases", userId),
                              libraryWriteTimeout, http::HttpRequest::Priority::High);
    setLibraryRequestBody(request, body);
    return request;
}

http::HttpRequest createDeleteOwnershipRequest(const std::uint64_t& userId, const GameReleaseKey& key)
{
    http::HttpRequest request =
        createOwnershipRequest(userId, key, libraryWriteTimeout, http::HttpRequest::Priority::High);
    request.method = http::HttpMethod::Delete;
    return request;
}

http::HttpRequest createDeleteOwnershipRequest(const std::uint64_t& userId, const std::vector<GameReleaseKey>& keys)
{
    Poco::JSON::Object body(Poco::JSON_PRESERVE_KEY_ORDER);
    body.set("release_per_platform_ids", releasePerPlatformIds(keys));
    http::HttpRequest request =
        libraryServiceRequest(http::HttpMethod::Delete, fmt::format("users/{}/external_releases", userId),
                              libraryWriteTimeout, http::HttpRequest::Priority::High);
    setLibraryRequestBody(request, body);
    return request;
}

http::HttpRequest createDeleteImageRequest(const std::uint64_t& userId, const GameReleaseKey& key,
                                           const OverridableImage& image)
{
    const std::string& endpoint = imagesEndpoints().at(image);
    return libraryServiceRequest(http::HttpMethod::Delete, singleReleasePath(userId, key) + "/" + pathSegment(endpoint),
                                 libraryWriteTimeout, http::HttpRequest::Priority::High);
}

http::HttpRequest createDeleteImageRequest(const std::uint64_t& userId, const std::vector<GameReleaseKey>& keys,
                                           const OverridableImage& image)
{
    const std::string& endpoint = imagesEndpoints().at(image);
    Poco::JSON::Object body(Poco::JSON_PRESERVE_KEY_ORDER);
    body.set("release_per_platform_ids", releasePerPlatformIds(keys));
    http::HttpRequest request = libraryServiceRequest(
        http::HttpMethod::Delete, fmt::format("users/{}/external_releases_images/{}", userId, pathSegment(endpoint)),
        libraryWriteTimeout, http::HttpRequest::Priority::High);
    setLibraryRequestBody(request, body);
    return request;
}

http::HttpRequest createFriendsOwningRequest(const std::uint64_t& userId, const games_db_data::GameId& gameId)
{
    http::HttpRequest request = libraryServiceRequest(
        http::HttpMethod::Get, fmt::format("users/{}/games/{}/friends_owning_game", userId, pathSegment(gameId.str())),
        libraryWriteTimeout, http::HttpRequest::Priority::High);
    request.useETagCache = true;
    return request;
}

}  // namespace tolvan::user_library::internals::library
