#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tolvan::test_support {
class HttpsStandIn;
struct RecordedRequest;
struct ScriptedResponse;
}  // namespace tolvan::test_support

namespace tolvan::test_support::local_services {

// The sample user's play time as the gameplay service keeps it, by release key: a session of one of
// the store's own games adds its minutes ("games/ID/users/USER/sessions"), another store's release
// takes the total the client uploads ("external_releases/KEY/users/USER/sessions"). Both are
// answered per release ("sessions_sum") and for the whole library ("external_game_time_stats"),
// and kept in the data folder, so that the services started again on a kept root know what was
// played before. Handlers run on the stand-in's threads; the times are read and changed under the
// mutex.
class SamplePlayTimes {
public:
    // `log` takes the served log's lines: "session ID MINUTES SESSION_DATE" of a store's session,
    // "external play session stored: KEY" of an uploaded total.
    SamplePlayTimes(HttpsStandIn& backend, std::filesystem::path dataFolder, std::uint64_t userId,
                    std::function<void(const std::string&)> log);
    SamplePlayTimes(const SamplePlayTimes&) = delete;
    SamplePlayTimes& operator=(const SamplePlayTimes&) = delete;

    // The answer to a release's play request below "/external_releases/KEY/users/USER/" ("sessions"
    // and "sessions_sum"); empty for any other request, which its caller answers.
    std::optional<ScriptedResponse> answerRelease(const RecordedRequest& request);

    // The file in the data folder: a JSON object of minutes by release key.
    static constexpr const char* fileName = "play-times.json";

private:
    ScriptedResponse storeSession(const RecordedRequest& request);
    // Under the mutex.
    void keep();

    std::filesystem::path m_file;
    std::string m_userId;
    std::function<void(const std::string&)> m_log;
    std::mutex m_mutex;
    std::map<std::string, std::int64_t> m_minutes;
};

}  // namespace tolvan::test_support::local_services
