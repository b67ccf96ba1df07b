#pragma once

#include "test_support/HttpsStandIn.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::test_support {

// One endpoint of the backend as the client calls it for the sample values of BackendRoutes.
struct BackendRoute {
    std::string name;
    std::string method;
    // The path after the host; with `prefix` every path that starts with it (the users service's
    // property paths carry the client id).
    std::string path;
    int successStatus = 200;
    // Answers two pages: the first names "page2" as its next page token; the first page holds the
    // releases steam_4 and steam_5, the second steam_4 again and steam_6.
    bool paged = false;
    bool prefix = false;
};

// Every endpoint the backend clients call, on a stand-in, answering in the backend's formats:
// each route answers its own success status and a body its client reads, paged collections over
// two pages, and every 200 answer to a GET carries an ETag of its body, answered 304 when the
// request names it. A test may make a route (or one page of it) answer otherwise; answers and hit
// counters are per instance, and the routes leave the stand-in with the instance. Thread-safe.
class BackendRoutes {
public:
    // The sample values the paths are written for.
    static constexpr std::uint64_t userId = 31;
    static constexpr const char* releaseKey = "steam_4";  // also platform "steam" and external id "4"
    static constexpr const char* productId = "12";        // the store's own release "qov_12"
    static constexpr const char* gameId = "g1";
    static constexpr const char* releaseId = "r1";
    static constexpr const char* externalUserId = "76561";
    static constexpr const char* period = "week";
    static constexpr const char* secondPageToken = "page2";

    explicit BackendRoutes(HttpsStandIn& standIn);
    ~BackendRoutes();
    BackendRoutes(const BackendRoutes&) = delete;
    BackendRoutes& operator=(const BackendRoutes&) = delete;

    static const std::vector<BackendRoute>& table();
    static const BackendRoute& route(const std::string& name);

    // From now on the route answers `status` and `body` (on every page, or only on page 1 or 2).
    void answer(const std::string& name, int status, std::string body, int page = 0);
    // From now on the hook runs on the stand-in's thread for every request of the route, after it
    // is counted and before it is answered (a test holds an answer back until a state it waits for).
    void onArrival(const std::string& name, std::function<void(const RecordedRequest&)> hook);
    // From now on the route answers `status` and `body` to requests of exactly that path (for the
    // routes of many paths); this wins over answer().
    void answerPath(const std::string& name, const std::string& path, int status, std::string body);
    // Every route answers as the table says again, without arrival hooks or path answers.
    void restore();

    // Requests the route answered (every page and every 304 counts).
    std::size_t hits(const std::string& name) const;
    std::vector<RecordedRequest> requestsOf(const std::string& name) const;
    std::size_t totalHits() const;

    // The body a route answers by default (of one page for paged routes).
    static std::string defaultBody(const std::string& name, int page = 1);
    // The body the products or catalogue-game route answers for the product by default.
    static std::string productBody(const std::string& name, const std::string& productId);

    struct State;

private:
    HttpsStandIn& m_standIn;
    std::shared_ptr<State> m_state;
};

}  // namespace tolvan::test_support
