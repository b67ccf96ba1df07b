/*
 * Builds the requests for the games database without sending them. Each function starts from the
 * same base request and then sets its path and query, and the two release lookups may also attach
 * a certificate. Lookups of a single release or game get 20 seconds, the title search and the
 * lists 5.
 */
#include "backend_apis/GamesDbRequests.h"

#include "backend_apis/BackendEndpoint.h"
#include "fundamentals/GameReleaseKey.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"

#include <fmt/format.h>

namespace tolvan::backend_apis {

namespace {

// The path stays empty here, so each caller has to set it. Host and "_nocache" text are read on
// every call, so a changed preference applies from the next request on.
http::HttpRequest gamesDbEmptyRequest(http::HttpMethod method, std::chrono::seconds timeout)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::NoAuthentication,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.headers.insert(http::headers::acceptJson);
    request.headers.insert(http::headers::contentJson);
    request.endpoint = http_request::backendEndpoint(preferences::ConfigurationProvider::instance().gamesDbHost(false));
    request.method = method;
    request.timeout = timeout;
    request.version = http::HttpVersion::Http1_1;
    request.useETagCache = true;
    if (const auto noCache = preferences::Preferences::Instance().gamesDbNoCacheParam(); noCache.hasValue()) {
        request.query.addEncoded("_nocache", *noCache);
    }
    return request;
}

// Has to run after the base request is made, because it overrides the NoAuthentication set there.
// Without a certificate the request stays as it was.
void gamesDbAttachCertificate(http::HttpRequest& request, const fundamentals::Optional<std::string>& certificate)
{
    if (certificate.hasValue()) {
        request.headers.emplace("X-QOV-Library-Cert", *certificate);
        request.authenticationMethod = http::HttpRequest::AuthenticationMethod::AuthorizationHeader;
    }
}

}  // namespace

// Finds a release by platform and the platform's own product id. Each part passes through
// pathSegment separately, so the slash between them remains the path's own.
http::HttpRequest createGetGamesDbForReleaseRequest(const fundamentals::GameReleaseKey& key,
                                                    const fundamentals::Optional<std::string>& certificate)
{
    http::HttpRequest request = gamesDbEmptyRequest(http::HttpMethod::Get, std::chrono::seconds(20));
    request.path = QString::fromStdString(fmt::format("platforms/{}/external_releases/{}",
                                                      http_request::pathSegment(key.platform().str()),
                                                      http_request::pathSegment(key.platformProductId())));
    gamesDbAttachCertificate(request, certificate);
    return request;
}

// Finds the same kind of record by the database's own release id, which needs no platform.
http::HttpRequest createGetGamesDbForReleaseRequest(const games_db_data::ReleaseId& releaseId,
                                                    const fundamentals::Optional<std::string>& certificate)
{
    http::HttpRequest request = gamesDbEmptyRequest(http::HttpMethod::Get, std::chrono::seconds(20));
    request.path = QString::fromStdString("releases/" + http_request::pathSegment(releaseId.str()));
    gamesDbAttachCertificate(request, certificate);
    return request;
}

http::HttpRequest createGetGamesDbForGameRequest(const games_db_data::GameId& gameId)
{
    http::HttpRequest request = gamesDbEmptyRequest(http::HttpMethod::Get, std::chrono::seconds(20));
    request.path = QString::fromStdString("games/" + http_request::pathSegment(gameId.str()));
    return request;
}

http::HttpRequest createGetGameIdsRequest(const std::string& title)
{
    http::HttpRequest request = gamesDbEmptyRequest(http::HttpMethod::Get, std::chrono::seconds(5));
    request.path = "games";
    // The title is free text from the caller, so it goes in through addEncoded, unlike the fixed
    // values passed to emplace.
    request.query.addEncoded("title", title);
    return request;
}

http::HttpRequest createGetUpdatedReleasesRequest(const std::chrono::sys_seconds& since,
                                                  const fundamentals::Optional<std::string>& pageToken)
{
    http::HttpRequest request = gamesDbEmptyRequest(http::HttpMethod::Get, std::chrono::seconds(5));
    request.path = "updated_releases";
    // Switches off the ETag cache that the base request turned on; this is the one request here
    // without it.
    request.useETagCache = false;
    // Whole seconds since the epoch: one day after it is sent as "86400".
    request.query.emplace("updated_since", std::to_string(since.time_since_epoch().count()));
    if (pageToken.hasValue()) {
        request.query.addEncoded("page_token", *pageToken);
    }
    return request;
}

// Takes no arguments, so the request varies only with the configuration and preferences.
http::HttpRequest recentlyPopularRequest()
{
    http::HttpRequest request = gamesDbEmptyRequest(http::HttpMethod::Get, std::chrono::seconds(5));
    request.path = "games/global_recently_popular";
    request.query.emplace("released", "true");
    return request;
}

}  // namespace tolvan::backend_apis
