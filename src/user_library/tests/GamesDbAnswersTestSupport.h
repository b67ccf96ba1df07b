#pragma once

#include "backend_apis/CachedItemsProviders.h"
#include "test_support/BackendStandIn.h"
#include "test_support/HttpsStandIn.h"
#include "user_library/AllCachedItemsProviders.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::user_library::testing_support {

// A games-database release object of the store's own platform or another, of game g1 unless told,
// with the parent member as given: an id, "null", or nothing at all when empty.
inline std::string gamesDbReleaseBody(const std::string& platform, const std::string& id,
                                      const std::string& parentMember, const std::string& gameReleases = "[]",
                                      const std::string& gameId = "g1")
{
    return R"({"id": "r)" + id + R"(", "platform_id": ")" + platform + R"(", "external_id": ")" + id +
           R"(", "title": {"*": "Release )" + id + "\"}" +
           (parentMember.empty() ? "" : ", \"parent_id\": " + parentMember) + R"(, "game": {"id": ")" + gameId +
           R"(", "title": {"*": "Game"}, "releases": )" + gameReleases + "}}";
}

// The release list of a game object: {"platform_id": …, "external_id": …} per key.
inline std::string gamesDbGameReleases(const std::vector<std::pair<std::string, std::string>>& keys)
{
    std::string text = "[";
    for (const auto& [platform, id] : keys) {
        text += (text.size() > 1 ? ", " : "") + std::string(R"({"platform_id": ")") + platform +
                R"(", "external_id": ")" + id + "\"}";
    }
    return text + "]";
}

// Paths of the backend stand-in that a test answers beyond the routes' own, each with a fixed
// answer and a count of its requests; the paths leave the stand-in with the object. The release
// cache of the games database starts empty with the library's providers registered.
class GamesDbAnswers {
public:
    explicit GamesDbAnswers(http::AuthenticatedRequestSender& sender)
    {
        backend_apis::CachedItemsProviders::Instance().removeAll();
        initializeAllCachedItemsProviders(
            sender, [] { return std::uint64_t(test_support::BackendRoutes::userId); }, fundamentals::nullOpt);
    }
    ~GamesDbAnswers()
    {
        for (const auto& [path, answer] : m_answers) {
            test_support::backendStandIn().off(path);
        }
        backend_apis::CachedItemsProviders::Instance().removeAll();
    }
    GamesDbAnswers(const GamesDbAnswers&) = delete;
    GamesDbAnswers& operator=(const GamesDbAnswers&) = delete;

    void answer(const std::string& path, int status, std::string body)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_answers[path] = {status, std::move(body)};
            m_hits.try_emplace(path, 0);
        }
        test_support::backendStandIn().on(path, [this, path](const test_support::RecordedRequest&) {
            const std::lock_guard lock(m_mutex);
            ++m_hits[path];
            const auto& [status, body] = m_answers.at(path);
            auto response = test_support::ScriptedResponse::json(status, body);
            if (status >= 500) {
                // A server error throttles the path; the next request of the test goes out at once.
                response.headers.emplace_back("Retry-After", "0");
            }
            return response;
        });
    }
    // The release of the key at the games database's path for it.
    void answerRelease(const std::string& platform, const std::string& id, int status, std::string body)
    {
        answer("/platforms/" + platform + "/external_releases/" + id, status, std::move(body));
    }
    std::size_t hits(const std::string& path) const
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_hits.find(path);
        return found == m_hits.end() ? 0 : found->second;
    }
    std::size_t totalHits() const
    {
        const std::lock_guard lock(m_mutex);
        std::size_t total = 0;
        for (const auto& [path, count] : m_hits) {
            total += count;
        }
        return total;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::pair<int, std::string>> m_answers;
    std::map<std::string, std::size_t> m_hits;
};

}  // namespace tolvan::user_library::testing_support
