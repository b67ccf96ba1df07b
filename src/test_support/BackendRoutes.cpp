/*
 * Serves canned backend answers for a fixed table of routes and records what was asked. The
 * constructor registers one handler per distinct path; the handler picks the route by method, and
 * State::answer() builds the default body, records the request, runs the arrival hook, applies the
 * overrides and handles ETags. Tests refer to routes by name to change answers or read counts.
 * State is shared between the instance and its handlers, and one mutex guards all of its maps.
 */
#include "test_support/BackendRoutes.h"

#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

namespace tolvan::test_support {

namespace {

// A run of fields without braces, so that each achievement route can append its own fields and
// close the object itself.
const std::string backendRoutesAchievement =
    R"("id": "b1", "api_key": "first", "name": "First", "locale": "en-US", "is_localized": false, "visible": true)";

// The items of a paged route: page 1 holds steam_4 and steam_5, page 2 steam_4 again and steam_6.
std::vector<std::string> backendRoutesPageItems(const std::string& name, int page)
{
    // Calls the item maker with a release number and a running number n: 1 and 2 on page 1, 3 and
    // 4 on page 2. Release 4 thus comes with n = 1 and again with n = 3, so a test can tell which
    // of the two a client kept. Any page other than 1 gets the second set.
    const auto releases = [&page](const std::function<std::string(const std::string&, int)>& item) {
        return page == 1 ? std::vector<std::string>{item("4", 1), item("5", 2)}
                         : std::vector<std::string>{item("4", 3), item("6", 4)};
    };
    // The comma is added just when more fields follow: an empty rest gives an object with the
    // release key alone, which is still valid JSON.
    const auto keyed = [](const std::string& id, const std::string& rest) {
        return R"({"release_per_platform_id": "steam_)" + id + "\"" + (rest.empty() ? "" : ", " + rest) + "}";
    };
    if (name == "achievements") {
        // The release number is unused, as these items do not name their release; the rarity tells
        // them apart.
        return releases([](const std::string&, int n) {
            return "{" + backendRoutesAchievement + R"(, "rarity": )" + std::to_string(n) + "}";
        });
    }
    if (name == "userAchievements") {
        return releases([](const std::string&, int n) {
            return "{" + backendRoutesAchievement + R"(, "is_unlocked": true, "date_unlocked": )" +
                   std::to_string(1700000000 + n) + "}";
        });
    }
    if (name == "unlockedAchievements") {
        return releases([&keyed](const std::string& id, int n) {
            return keyed(id, backendRoutesAchievement + R"(, "is_unlocked": true, "date_unlocked": )" +
                                 std::to_string(1700000000 + n));
        });
    }
    if (name == "achievementCounts") {
        return releases([&keyed](const std::string& id, int n) {
            return keyed(id, R"("achievements_stats": {"unlocked": )" + std::to_string(n) + R"(, "all": 10})");
        });
    }
    if (name == "gameTimes") {
        // The second release of the first page has no time yet.
        return releases([&keyed](const std::string& id, int n) {
            // With n * 30, steam_4 has 30 on page 1 and 90 on page 2, steam_6 has 120, and steam_5
            // has null.
            return keyed(id, n == 2 ? R"("game_time": null)"
                                    : R"("game_time": {"time_sum": )" + std::to_string(n * 30) + "}");
        });
    }
    if (name == "touches") {
        // The second release of the first page was never touched.
        return releases([&keyed](const std::string& id, int n) {
            // Here the field is left out altogether, unlike the null of "gameTimes", so both forms
            // of a missing value are covered.
            return keyed(id, n == 2 ? "" : R"("date_touched": )" + std::to_string(1700000000 + n));
        });
    }
    if (name == "gameTimeSums") {
        return releases([](const std::string&, int n) {
            // The sums are 5 and 10, then 15 and 20, so 50 over both pages. Each item has its own
            // bucket, so none repeats.
            return R"({"time_sum": )" + std::to_string(n * 5) + R"(, "bucket": )" + std::to_string(n * 86400) + "}";
        });
    }
    if (name == "gameTimeSumsPerPlatform") {
        return releases([](const std::string&, int n) {
            return R"({"bucket": )" + std::to_string(n * 86400) + R"(, "time_sums": [{"game_time": )" +
                   std::to_string(n * 5) + R"(, "platform": "steam"}]})";
        });
    }
    if (name == "news") {
        // Ids 1 and 2, then 3 and 4: unlike the release lists, no item comes twice.
        return releases([](const std::string&, int n) { return R"({"id": )" + std::to_string(n) + "}"; });
    }
    if (name == "updatedReleases") {
        return releases(
            [](const std::string& id, int) { return R"({"platform_id": "steam", "external_id": ")" + id + "\"}"; });
    }
    if (name == "ownedReleases") {
        // steam_5 comes without a certificate.
        return releases([](const std::string& id, int n) {
            // steam_4 comes with "certificate-1" and later "certificate-3", which shows which of
            // the two was kept.
            return R"({"platform_id": "steam", "external_id": ")" + id + "\"" +
                   (n == 2 ? std::string() : R"(, "certificate": "certificate-)" + std::to_string(n) + "\"") + "}";
        });
    }
    // A route marked as paged in the table needs a branch above; without one, building its default
    // body ends here.
    throw std::invalid_argument("No paged backend route " + name);
}

// Gives an empty string for a name not in the map, as for the routes that store or remove
// something. The product routes are not listed either: their body depends on the requested path.
std::string backendRoutesSingleBody(const std::string& name)
{
    static const std::map<std::string, std::string> bodies = {
        {"totalAchievementsCount", R"({"total_count": 12})"},
        {"scoreboards", R"({"scoreboards": [{"type": "games_acquired"}]})"},
        {"totalGameTime", R"({"time_sum": 42})"},
        {"friendsActivity", R"({"items": [{"type": "played"}]})"},
        {"friendsRecentlyPlayed", R"({"items": [{"game_id": "g1"}]})"},
        {"activityFeed", R"({"items": []})"},
        {"userProperty", R"({"value": "yes"})"},
        {"gamesDbExternalRelease",
         R"({"platform_id": "steam", "external_id": "4", "title": {"*": "Four"}, "game": {"id": "g1"}})"},
        {"gamesDbRelease",
         R"({"platform_id": "steam", "external_id": "4", "title": {"*": "Four"}, "game": {"id": "g1"}})"},
        {"gamesDbGame", R"({"id": "g1", "title": {"*": "Four"}})"},
        {"gameIds", R"({"items": [{"id": "g1"}]})"},
        {"recentlyPopular", R"({"items": [{"id": "g1"}]})"},
        {"ownedRelease", R"({"platform_id": "steam", "external_id": "4", "certificate": "certificate-single"})"},
        {"friendsOwning", R"({"items": [{"user_id": "41"}]})"},
        {"externalAccount", R"({"platform": "steam", "external_user_id": "76561", "login_date": 1700000000, )"
                            R"("username": "Ann", "auth_data": "stand-in-auth-data", "trusted": true})"},
    };
    const auto found = bodies.find(name);
    return found != bodies.end() ? found->second : std::string();
}

// The store's answer for a product of the products and catalogue-game routes, for the id at the end
// of the path: a game titled "Product <id>" in English and German, in the store shape with its
// downloads section, or in the catalogue shape.
std::string backendRoutesProductBody(const std::string& name, const std::string& path)
{
    // "/v2/games/12" gives "12". The id is written into the JSON as a bare number, so the path
    // must end in a numeric id for the body to be valid.
    const std::string id = path.substr(path.find_last_of('/') + 1);
    if (name == "gamesApiProduct") {
        return R"({"_embedded": {"product": {"id": )" + id + R"(, "title": "Product )" + id +
               R"("}, "properties": [{"slug": "rpg", "name": "RPG"}], "features": [{"id": "1", "name": "Single"}]},)"
               R"( "_links": {"store": {"href": "https://store.example/game/)" +
               id + R"("}}, "releaseStatus": "default"})";
    }
    if (name == "catalogueGame") {
        return R"({"_embedded": {"product": {"id": )" + id + R"(, "title": "Product )" + id +
               R"(", "_links": {}}}, "_links": {"icon": {"href": "//images.example/)" + id + R"(.png"}}})";
    }
    return R"({"id": )" + id + R"(, "title": "Product )" + id +
           R"(", "game_type": "game", "links": {"store": "/game/)" + id +
           R"("}, "images": {"logo": "//images.example/)" + id +
           R"(.png"}, "languages": {"en-US": "English", "de-DE": "Deutsch"}, "downloads": {"installers": []}})";
}

}  // namespace

// Owned jointly by the instance and its handlers. Overrides and hooks are settings that restore()
// clears; hits and requests are records that it keeps.
struct BackendRoutes::State {
    struct Override {
        int status = 0;
        std::string body;
    };

    mutable std::mutex mutex;
    // By route name and page (0: every page).
    std::map<std::pair<std::string, int>, Override> overrides;
    // By route name and exact path, for the routes of many paths.
    std::map<std::pair<std::string, std::string>, Override> pathOverrides;
    std::map<std::string, std::size_t> hits;
    std::map<std::string, std::vector<RecordedRequest>> requests;
    // At most one hook per route name; setting another replaces it.
    std::map<std::string, std::function<void(const RecordedRequest&)>> arrivalHooks;

    // Answers one request. The lock is taken twice, around the recording and around the overrides,
    // and is free while the hook runs in between.
    ScriptedResponse answer(const BackendRoute& route, const RecordedRequest& request)
    {
        // Any other token, or none, counts as page 1. For a route that is not paged the page is 1
        // as well, so an override for page 1 or page 0 reaches it.
        const int page =
            route.paged && request.query.find(std::string("page_token=") + secondPageToken) != std::string::npos ? 2
                                                                                                                 : 1;
        // The default is built before locking, as it depends on constants and the request alone. A
        // 204 must carry no body.
        ScriptedResponse response = ScriptedResponse::json(
            route.successStatus,
            route.successStatus == 204 ? std::string()
            : route.name == "productDetails" || route.name == "catalogueGame" || route.name == "gamesApiProduct"
                ? backendRoutesProductBody(route.name, request.path)
                : defaultBody(route.name, page));
        std::function<void(const RecordedRequest&)> arrivalHook;
        {
            const std::lock_guard lock(mutex);
            // Recorded before the hook runs, so a test woken by the hook already finds this
            // request in hits() and requestsOf().
            ++hits[route.name];
            requests[route.name].push_back(request);
            if (const auto found = arrivalHooks.find(route.name); found != arrivalHooks.end()) {
                // Copied, so that restore() or a new onArrival() may change the map while this
                // hook still runs.
                arrivalHook = found->second;
            }
        }
        // Outside the lock: a hook may wait for the test, which still reads the counters.
        if (arrivalHook) {
            arrivalHook(request);
        }
        {
            // The overrides are read after the hook, so an answer set while the request is held
            // there still applies to it.
            const std::lock_guard lock(mutex);
            // The override for the exact page comes first, then the one for every page. With a 500
            // for page 0 and a 200 for page 2, the first page fails and the second succeeds.
            for (const int key : {page, 0}) {
                if (const auto found = overrides.find({route.name, key}); found != overrides.end()) {
                    response = ScriptedResponse::json(found->second.status, found->second.body);
                    break;
                }
            }
            // Looked up last, so an answer for the exact path wins over one set for the route by
            // name.
            if (const auto found = pathOverrides.find({route.name, request.path}); found != pathOverrides.end()) {
                response = ScriptedResponse::json(found->second.status, found->second.body);
            }
        }
        if (route.method == "GET" && response.status == 200) {
            // Derived from the final body, so an override with other content normally changes the
            // tag and a client's cached copy no longer matches. The hash need not be the same in
            // another run of the program, so tests must not hard-code it.
            const std::string eTag = "W/\"" + std::to_string(std::hash<std::string>()(response.body)) + "\"";
            // The whole header is compared, so a list of tags or "*" does not match and gets the
            // full answer.
            if (request.header("If-None-Match") == eTag) {
                return ScriptedResponse::text(304, "");
            }
            response.headers.emplace_back("ETag", eTag);
        }
        return response;
    }
};

// Each row gives name, method, path and success status, then whether the route is paged and
// whether its path is a prefix; the last two are false when left out. Names must be unique, as
// overrides and counts are kept by name, and so must each pair of method and path, as the first
// match answers. The table is built once and lives to the end of the program, so references into
// it stay valid.
const std::vector<BackendRoute>& BackendRoutes::table()
{
    static const std::vector<BackendRoute> routes = {
        // Gameplay: achievements, scoreboards, play time, touches and friends.
        {"achievements", "GET", "/external_releases/steam_4/achievements", 200, true},
        {"userAchievements", "GET", "/external_releases/steam_4/users/31/achievements", 200, true},
        {"storeAchievements", "POST", "/external_releases/steam_4/users/31/achievements", 201},
        {"unlockedAchievements", "GET", "/users/31/external_achievements", 200, true},
        {"achievementCounts", "GET", "/users/31/external_achievements_stats", 200, true},
        {"totalAchievementsCount", "GET", "/external_releases/steam_4/achievements_stats", 200},
        {"scoreboards", "GET", "/users/31/period/week/scoreboards", 200},
        {"gameTimes", "GET", "/users/31/external_game_time_stats", 200, true},
        {"storeSession", "POST", "/games/12/users/31/sessions", 201},
        {"storeGameTime", "POST", "/external_releases/steam_4/users/31/sessions", 201},
        {"totalGameTime", "GET", "/external_releases/steam_4/users/31/sessions_sum", 200},
        {"gameTimeSums", "GET", "/users/31/external_game_time_sums", 200, true},
        {"gameTimeSumsPerPlatform", "GET", "/users/31/external_game_time_sums_per_platform", 200, true},
        {"touchRelease", "POST", "/releases/steam_4/users/31/touches", 201},
        {"touches", "GET", "/users/31/touches", 200, true},
        {"friendsActivity", "GET", "/users/31/games/g1/friends_recent_activity", 200},
        {"friendsRecentlyPlayed", "GET", "/users/31/friends_recently_played", 200},
        // External users.
        {"setExternalUsers", "POST", "/users/31/platforms/steam/external_users", 204},
        {"removeExternalUsers", "DELETE", "/users/31/platforms/steam/external_users", 204},
        {"updateExternalUser", "PUT", "/users/31/platforms/steam/external_users/76561", 204},
        {"removeExternalUser", "DELETE", "/users/31/platforms/steam/external_users/76561", 204},
        // External accounts: the user's linked account of a platform.
        {"externalAccount", "GET", "/users/31/platform_login_sessions/steam", 200},
        // The store's web site.
        {"news", "GET", "/api/news", 200, true},
        {"activityFeed", "GET", "/api/v1/activities/users/31/games/g1", 200},
        // Users service.
        {"userProperty", "GET", "/users/31/clients/", 200, false, true},
        {"setUserProperty", "POST", "/users/31/clients/", 204, false, true},
        // Games database.
        {"gamesDbExternalRelease", "GET", "/platforms/steam/external_releases/4", 200},
        {"gamesDbRelease", "GET", "/releases/r1", 200},
        {"gamesDbGame", "GET", "/games/g1", 200},
        {"gameIds", "GET", "/games", 200},
        {"updatedReleases", "GET", "/updated_releases", 200, true},
        {"recentlyPopular", "GET", "/games/global_recently_popular", 200},
        // Event collector.
        {"event", "POST", "/event/", 204},
        // Library service.
        {"ownedReleases", "GET", "/users/31/releases", 200, true},
        {"ownedRelease", "GET", "/users/31/platforms/steam/external_releases/4", 200},
        {"addReleases", "POST", "/users/31/platforms/steam/external_releases", 201},
        {"updateRelease", "PUT", "/users/31/platforms/steam/external_releases/4", 204},
        {"updateReleases", "PUT", "/users/31/external_releases", 204},
        {"removeRelease", "DELETE", "/users/31/platforms/steam/external_releases/4", 204},
        {"removeReleases", "DELETE", "/users/31/external_releases", 204},
        {"removeImage", "DELETE", "/users/31/platforms/steam/external_releases/4/background", 204},
        {"removeImages", "DELETE", "/users/31/external_releases_images/background", 204},
        {"friendsOwning", "GET", "/users/31/games/g1/friends_owning_game", 200},
        // The store's product details, for any product id at the end of the path.
        {"productDetails", "GET", "/products/", 200, false, true},
        {"catalogueGame", "GET", "/v1/games/", 200, false, true},
        // The games API's store listing of a product, for any product id at the end of the path.
        {"gamesApiProduct", "GET", "/v2/games/", 200, false, true},
    };
    return routes;
}

// Also serves as the name check of the methods below, which call it and ignore the result: a
// misspelt name throws instead of setting an answer that would never be used or reading a count of
// 0.
const BackendRoute& BackendRoutes::route(const std::string& name)
{
    for (const BackendRoute& route : table()) {
        if (route.name == name) {
            return route;
        }
    }
    throw std::invalid_argument("No backend route " + name);
}

// The default body without overrides. Page 1 of a paged route names the token of the second page;
// other pages name none, which ends the paging. Page 2 of "news" is {"items": [{"id": 3}, {"id":
// 4}]}.
std::string BackendRoutes::defaultBody(const std::string& name, int page)
{
    if (!route(name).paged) {
        return backendRoutesSingleBody(name);
    }
    std::string items;
    for (const std::string& item : backendRoutesPageItems(name, page)) {
        items += (items.empty() ? "" : ", ") + item;
    }
    return R"({"items": [)" + items + "]" +
           (page == 1 ? std::string(R"(, "next_page_token": ")") + secondPageToken + "\"" : std::string()) + "}";
}

BackendRoutes::BackendRoutes(HttpsStandIn& standIn) : m_standIn(standIn), m_state(std::make_shared<State>())
{
    // Several methods may share a path, such as GET, PUT and DELETE of one library release. The
    // set reduces them to a single registration, whose handler tells them apart by method.
    std::set<std::pair<std::string, bool>> paths;
    for (const BackendRoute& route : table()) {
        paths.emplace(route.path, route.prefix);
    }
    for (const auto& [path, prefix] : paths) {
        // The handler may outlive the instance on a shared stand-in, so it owns what it reads.
        StandInHandler handler = [state = m_state, path = path](const RecordedRequest& request) {
            for (const BackendRoute& route : table()) {
                if (route.path == path && route.method == request.method) {
                    return state->answer(route, request);
                }
            }
            // The path is known but not with this method. Such a request reaches no route and is
            // left out of the hits and the recorded requests.
            return ScriptedResponse::text(405, "No route for " + request.method + " " + request.path);
        };
        if (prefix) {
            m_standIn.onPrefix(path, std::move(handler));
        } else {
            m_standIn.on(path, std::move(handler));
        }
    }
}

BackendRoutes::~BackendRoutes()
{
    // Walks the routes rather than the distinct paths, so a path shared by three methods is taken
    // off three times; the repeated calls find it already gone.
    for (const BackendRoute& route : table()) {
        if (route.prefix) {
            m_standIn.offPrefix(route.path);
        } else {
            m_standIn.off(route.path);
        }
    }
}

// Page 0 stands for every page. A second call for the same name and page replaces the first, and
// the answer stays until restore(). The status and body are sent as given, so on a paged route the
// body must bring its own "next_page_token" if more pages should follow.
void BackendRoutes::answer(const std::string& name, int status, std::string body, int page)
{
    route(name);
    const std::lock_guard lock(m_state->mutex);
    m_state->overrides[{name, page}] = State::Override{status, std::move(body)};
}

// The hook runs while the request is being answered and delays that answer until it returns. It
// may call this object's methods, as no lock is held then. An empty function switches the hook
// off.
void BackendRoutes::onArrival(const std::string& name, std::function<void(const RecordedRequest&)> hook)
{
    route(name);
    const std::lock_guard lock(m_state->mutex);
    m_state->arrivalHooks[name] = std::move(hook);
}

// The path must equal the request's path exactly. This lets one product of a prefix route fail,
// for example, while the others keep their default answer.
void BackendRoutes::answerPath(const std::string& name, const std::string& path, int status, std::string body)
{
    route(name);
    const std::lock_guard lock(m_state->mutex);
    m_state->pathOverrides[{name, path}] = State::Override{status, std::move(body)};
}

std::string BackendRoutes::productBody(const std::string& name, const std::string& productId)
{
    // The slash lets the body maker cut the id from a path as it does for a real request. Names
    // other than "gamesApiProduct" and "catalogueGame" give the store shape.
    return backendRoutesProductBody(route(name).name, "/" + productId);
}

// Hits and recorded requests are kept, so a test that restores the answers midway must compare
// counts with those taken before.
void BackendRoutes::restore()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->overrides.clear();
    m_state->arrivalHooks.clear();
    m_state->pathOverrides.clear();
}

std::size_t BackendRoutes::hits(const std::string& name) const
{
    route(name);
    const std::lock_guard lock(m_state->mutex);
    const auto found = m_state->hits.find(name);
    // A route not asked yet has no entry, which counts as 0; find() is used so that reading adds
    // none.
    return found != m_state->hits.end() ? found->second : 0;
}

// Returns a copy in the order of recording, which stays unchanged while further requests come in.
std::vector<RecordedRequest> BackendRoutes::requestsOf(const std::string& name) const
{
    route(name);
    const std::lock_guard lock(m_state->mutex);
    const auto found = m_state->requests.find(name);
    return found != m_state->requests.end() ? found->second : std::vector<RecordedRequest>();
}

// Sums the requests that reached a route, including those answered by an override or with a 304.
std::size_t BackendRoutes::totalHits() const
{
    const std::lock_guard lock(m_state->mutex);
    std::size_t total = 0;
    for (const auto& [name, count] : m_state->hits) {
        total += count;
    }
    return total;
}

}  // namespace tolvan::test_support
