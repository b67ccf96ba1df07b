/*
 * Keeps the minutes played per release key in one map, loaded from a JSON file at construction and
 * written back in full after each change. Sessions of the store's own games add to a total, while
 * uploads for other releases replace it. The constructor registers the handlers for sessions and
 * for the whole list; answerRelease is instead called with a request and returns nothing when the
 * path is not its own. The handlers take m_mutex around each use of the map, and a change is
 * written to the file before the 201 answer.
 */
#include "test_support/local_services/SamplePlayTimes.h"

#include "test_support/HttpsStandIn.h"
#include "test_support/local_services/ServiceFiles.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace tolvan::test_support::local_services {
namespace {

const std::string samplePlayReleases = "/external_releases/";

std::string samplePlayJsonText(const Poco::Dynamic::Var& value)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(value, text);
    return text.str();
}

// The lambda takes unsigned char because std::isdigit is undefined for negative values.
bool samplePlayDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A release key as the client names it: platform, "_" and the platform's id, neither empty.
bool samplePlayReleaseKey(const std::string& text)
{
    // Only the first "_" counts: "qov_1701" passes, "_1701" and "qov_" do not. A slash is refused
    // because the key is one segment of the request path.
    const auto separator = text.find('_');
    return separator != std::string::npos && separator > 0 && separator + 1 < text.size() &&
           text.find('/') == std::string::npos;
}

// A whole number of the request's JSON body; empty when the body or the member is none.
std::optional<std::int64_t> samplePlayBodyNumber(const RecordedRequest& request, const char* member)
{
    // Broken JSON, a body that is no object and a missing member all end in an exception, which
    // becomes the empty result the handlers answer with 400.
    try {
        const auto body = Poco::JSON::Parser().parse(request.body).extract<Poco::JSON::Object::Ptr>();
        return body->getValue<Poco::Int64>(member);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// The registered handlers capture this, so the object must outlive the backend's use of them. The
// log function must not be empty, as it is called after each stored change.
SamplePlayTimes::SamplePlayTimes(HttpsStandIn& backend, std::filesystem::path dataFolder, std::uint64_t userId,
                                 std::function<void(const std::string&)> log)
    : m_file(std::move(dataFolder) / fileName), m_userId(std::to_string(userId)), m_log(std::move(log))
{
    const Poco::JSON::Object::Ptr kept = readJsonObjectFile(m_file);
    for (const auto& [key, value] : *kept) {
        // An unusable entry fails the construction. If it were skipped, the next keep() would
        // erase it from the file, since that writes only what the map holds.
        if (!samplePlayReleaseKey(key) || !value.isInteger()) {
            throw std::runtime_error(m_file.string() + " holds no minutes for '" + key + "'");
        }
        m_minutes[key] = value.convert<std::int64_t>();
    }
    // A session of one of the store's own games: its minutes add to the game's time.
    backend.onPrefix("/games/", [this](const RecordedRequest& request) { return storeSession(request); });
    // The whole library's times: every release played, none with paging (the library is small).
    backend.on("/users/" + m_userId + "/external_game_time_stats", [this](const RecordedRequest& request) {
        if (request.method != "GET") {
            return ScriptedResponse::json(405, "{}");
        }
        Poco::JSON::Array items;
        // Held until the answer is built, so the list shows the times of one moment.
        const std::lock_guard guard(m_mutex);
        for (const auto& [key, minutes] : m_minutes) {
            Poco::JSON::Object::Ptr time = new Poco::JSON::Object;
            time->set("time_sum", minutes);
            Poco::JSON::Object::Ptr item = new Poco::JSON::Object;
            item->set("release_per_platform_id", key);
            item->set("game_time", time);
            items.add(item);
        }
        Poco::JSON::Object answer;
        answer.set("items", items);
        return ScriptedResponse::json(200, samplePlayJsonText(answer));
    });
}

ScriptedResponse SamplePlayTimes::storeSession(const RecordedRequest& request)
{
    const std::string suffix = "/users/" + m_userId + "/sessions";
    // The path must be longer than prefix and suffix together. They can overlap in one slash, as
    // in "/games/users/42/sessions", and the length computed below would then wrap around.
    if (request.method != "POST" || !request.path.ends_with(suffix) ||
        request.path.size() <= std::string("/games/").size() + suffix.size()) {
        return ScriptedResponse::json(404, "{}");
    }
    // The 7 is the length of "/games/": for user 42, "/games/1701/users/42/sessions" gives "1701".
    const std::string game = request.path.substr(7, request.path.size() - 7 - suffix.size());
    if (!samplePlayDigits(game)) {
        return ScriptedResponse::json(404, "{}");
    }
    const auto minutes = samplePlayBodyNumber(request, "time");
    const auto date = samplePlayBodyNumber(request, "session_date");
    // Zero minutes are accepted. The date is required too, though it only goes to the log.
    if (!minutes || *minutes < 0 || !date) {
        return ScriptedResponse::json(400, R"({"error": "invalid body"})");
    }
    {
        const std::lock_guard guard(m_mutex);
        // The key has the form answerRelease looks up, so sessions_sum for "qov_1701" includes
        // these minutes. A first session starts from 0.
        m_minutes["qov_" + game] += *minutes;
        keep();
    }
    m_log("session " + game + " " + std::to_string(*minutes) + " " + std::to_string(*date));
    std::cout << "play session stored: " << game << " " << *minutes << " min" << std::endl;
    return ScriptedResponse::json(201, "{}");
}

// An empty result means the path is not handled here; a known path with the wrong method gets 405
// instead.
std::optional<ScriptedResponse> SamplePlayTimes::answerRelease(const RecordedRequest& request)
{
    if (!request.path.starts_with(samplePlayReleases)) {
        return std::nullopt;
    }
    const std::string rest = request.path.substr(samplePlayReleases.size());
    // "abc_620/users/42/sessions" splits into "abc_620" and "/users/42/sessions". Without a slash
    // the key takes everything and the empty remainder is refused below.
    const std::string key = rest.substr(0, rest.find('/'));
    const std::string what = rest.substr(key.size());
    const std::string user = "/users/" + m_userId;
    if (!samplePlayReleaseKey(key) || (what != user + "/sessions" && what != user + "/sessions_sum")) {
        return std::nullopt;
    }
    if (what == user + "/sessions_sum") {
        if (request.method != "GET") {
            return ScriptedResponse::json(405, "{}");
        }
        const std::lock_guard guard(m_mutex);
        // A release never played sums to 0. Using find rather than operator[] keeps the query from
        // adding an entry to the library's list.
        const auto found = m_minutes.find(key);
        return ScriptedResponse::json(200, R"({"time_sum": )" +
                                               std::to_string(found == m_minutes.end() ? 0 : found->second) + "}");
    }
    if (request.method != "POST") {
        return ScriptedResponse::json(405, "{}");
    }
    // The total of another store's release, as the client uploads it; the store's own games only
    // take sessions.
    if (key.starts_with("qov_")) {
        return ScriptedResponse::json(400, R"({"error": "the store's own games take sessions"})");
    }
    const auto minutes = samplePlayBodyNumber(request, "minutes_played");
    if (!minutes || *minutes < 0) {
        return ScriptedResponse::json(400, R"({"error": "invalid body"})");
    }
    {
        const std::lock_guard guard(m_mutex);
        // The upload is a total, so it replaces the old value and can be repeated: 60 and then 75
        // leaves 75, where sessions would add up to 135.
        m_minutes[key] = *minutes;
        keep();
    }
    m_log("external play session stored: " + key);
    return ScriptedResponse::json(201, "{}");
}

// Takes no lock itself: the caller must hold m_mutex, so that the file matches the map it was
// written from. Mode 0600 lets only the owner read and write the file.
void SamplePlayTimes::keep()
{
    Poco::JSON::Object kept;
    for (const auto& [key, minutes] : m_minutes) {
        kept.set(key, minutes);
    }
    replaceServiceFile(m_file, samplePlayJsonText(kept), 0600);
}

}  // namespace tolvan::test_support::local_services
