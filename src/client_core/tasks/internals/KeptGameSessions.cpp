/*
 * Keeps game sessions in a text file, one per line with tab-separated fields, until they are told
 * to be forgotten. Keeping and forgetting both read the whole file, change the list in memory and
 * write the whole list back, under one mutex. The parser and the formatter work on text alone and
 * take no lock, and they must agree on the order and units of the fields.
 */
#include "client_core/tasks/internals/KeptGameSessions.h"

#include "file_system/ReplacementFile.h"
#include "fundamentals/PathAlgorithms.h"
#include "preferences/StoragePath.h"
#include "service_library/Logger.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>

namespace TolvanClient::internals {
namespace {

using tolvan::service_library::Logger;

// Guards the whole read, change and write. Without it two threads could read the same list, and
// the later write would lose the other's session. readAll and writeAll do not lock, so their
// callers must hold it.
std::mutex& keptGameSessionsMutex()
{
    static std::mutex mutex;
    return mutex;
}

template <typename Number>
bool readNumber(std::string_view text, Number& value)
{
    // The number must fill the whole field: "12x" stops at the x and is refused, as are an empty
    // field and a value too large for the type.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::vector<KeptGameSession> readAll()
{
    // A file that does not exist gives empty text and so an empty list, which is the normal state
    // when nothing is kept.
    std::ifstream file(keptGameSessionsPath(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return parseKeptGameSessions(text.str());
}

bool writeAll(const std::vector<KeptGameSession>& all)
{
    const std::string path = keptGameSessionsPath();
    // An empty list is stored as no file at all, and a file that is already gone counts as
    // success.
    if (all.empty()) {
        if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
            Logger::Error("The kept game sessions' file '{}' could not be removed: {}", path, std::strerror(errno));
            return false;
        }
        return true;
    }
    tolvan::file_system::ReplacementFile file(path);
    // Each step runs only if the one before it succeeded. The permissions let only the owner read
    // and write the file.
    if (!file.isOpen() || !file.write(formatKeptGameSessions(all)) || !file.commit(S_IRUSR | S_IWUSR)) {
        Logger::Error("The kept game sessions' file '{}' could not be written: {}", path, std::strerror(file.error()));
        return false;
    }
    return true;
}

}  // namespace

std::string keptGameSessionsPath()
{
    return tolvan::fundamentals::path_algorithms::appendPath(tolvan::preferences::StoragePath::storagePath(),
                                                             "pending-game-sessions.txt");
}

std::vector<KeptGameSession> parseKeptGameSessions(std::string_view text)
{
    std::vector<KeptGameSession> all;
    while (!text.empty()) {
        const auto lineEnd = text.find('\n');
        const std::string_view line = text.substr(0, lineEnd);
        // A last line without a line break takes all the remaining text; otherwise the break is
        // removed too, so each round shortens the text and the loop ends.
        text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd + 1);
        std::string_view rest(line);
        std::string_view fields[3];
        bool complete = true;
        // Cuts off three fields, each of which must end in a tab; what remains is the release key.
        // With 7, 45 and 1000 in front, the line means user 7, 45 minutes, and an end 1000 seconds
        // after the clock's epoch.
        for (auto& field : fields) {
            const auto tab = rest.find('\t');
            if (tab == std::string_view::npos) {
                complete = false;
                break;
            }
            field = rest.substr(0, tab);
            rest.remove_prefix(tab + 1);
        }
        KeptGameSession kept;
        std::int64_t minutes = 0;
        std::int64_t end = 0;
        const auto releaseKey = complete && !rest.empty()
                                    ? tolvan::fundamentals::tryToGameReleaseKey(std::string(rest))
                                    : tolvan::fundamentals::Optional<tolvan::fundamentals::GameReleaseKey>();
        // A duration of zero or less is refused along with unreadable fields. A bad line costs
        // only itself, and it disappears from the file at the next write, which holds only what
        // was parsed.
        if (!releaseKey || !readNumber(fields[0], kept.userId) || !readNumber(fields[1], minutes) ||
            !readNumber(fields[2], end) || minutes <= 0) {
            Logger::Warning("A line of the kept game sessions does not read and is skipped: '{}'", line);
            continue;
        }
        kept.session.duration = std::chrono::minutes(minutes);
        kept.session.sessionEnd = tolvan::game_tracking::SessionEnd(std::chrono::seconds(end));
        kept.session.releaseKey = *releaseKey;
        all.push_back(std::move(kept));
    }
    return all;
}

std::string formatKeptGameSessions(const std::vector<KeptGameSession>& all)
{
    std::ostringstream text;
    for (const auto& kept : all) {
        // Field order and units are the file format: user, minutes, end in seconds, release key. A
        // change here needs the same change in parseKeptGameSessions.
        text << kept.userId << '\t' << kept.session.duration.count() << '\t'
             << kept.session.sessionEnd.time_since_epoch().count() << '\t' << kept.session.releaseKey.str() << '\n';
    }
    return text.str();
}

bool keepGameSession(const KeptGameSession& kept)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    auto all = readAll();
    // Appended without a search for an equal entry, so a session kept twice is listed twice.
    all.push_back(kept);
    return writeAll(all);
}

std::vector<KeptGameSession> keptGameSessionsOf(std::uint64_t userId)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    auto all = readAll();
    // Filters only the list in memory; the file keeps these sessions until forgetKeptGameSessions
    // is called with them.
    std::erase_if(all, [userId](const KeptGameSession& kept) { return kept.userId != userId; });
    return all;
}

bool forgetKeptGameSessions(const std::vector<KeptGameSession>& stored)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    auto all = readAll();
    // Each given session removes at most one equal entry, so of two identical entries one stays if
    // it is given once. The file was read afresh, so sessions kept since the caller got its list
    // survive, and a session no longer there is ignored.
    for (const auto& gone : stored) {
        const auto found = std::find_if(all.begin(), all.end(), [&gone](const KeptGameSession& kept) {
            return kept.userId == gone.userId && kept.session == gone.session;
        });
        if (found != all.end()) {
            all.erase(found);
        }
    }
    return writeAll(all);
}

}  // namespace TolvanClient::internals
