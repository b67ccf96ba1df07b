// The sample store's plug-in: the program the local services pack into the signed release of the
// "Lighthouse Store" plug-in. The client launches it as a plug-in program,
//
//   tolvan-sample-plugin TOKEN PORT LOG
//
// and it connects to 127.0.0.1:PORT and answers the client's JSON-RPC 2.0 lines as a plug-in of a
// store where the user owns three games, one of them installed, with achievements and play time.
// It signs the user in from its own session at once (as a plug-in that reads the store's local
// client does) and keeps that session with the client's stored credentials.
//
// Controlled, for tests of a plug-in's failures, by the file "$XDG_DATA_HOME/Lighthouse Store/control"
// (else "$HOME/.local/share/..."), which it reads every 50 ms and removes once read:
//   "crash"      aborts, as a crashing plug-in does
//   "hang"       stops reading and answering for good (pings as well), but stays alive
//   "malformed"  sends one line that is no JSON, then goes on answering
// Each start appends a line "started PID" to "starts" in the same folder. SIGTERM ends it.
#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

// One row of the fixed table that all the import answers are built from. minutesPlayed and
// lastPlayed go out unconverted, a lastPlayed of 0 means the game was never played, and a null
// achievement means none is unlocked. The strings are literals, so a pointer to a row stays good
// for the whole run.
struct SampleOwnedGame {
    const char* id;
    const char* title;
    bool installed;
    int minutesPlayed;
    long long lastPlayed;
    const char* achievement;
};

// The user's games on the sample store.
const SampleOwnedGame sampleOwnedGames[] = {
    {"101", "Beacon Keeper", true, 95, 1767000000, "First Light"},
    {"102", "Tide Charts", false, 40, 1766000000, "Low Water"},
    {"103", "Fog Signal", false, 0, 0, nullptr},
};

std::string sampleStoreFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_DATA_HOME counts as unset and falls back to the home folder, as in "/home/u"
    // giving "/home/u/.local/share/Lighthouse Store".
    const std::string base =
        data != nullptr && *data != 0 ? data : std::string(home != nullptr ? home : "") + "/.local/share";
    return base + "/Lighthouse Store";
}

// The sending half of the connection, shared by the main loop, which answers requests, and the
// watcher thread, which may send a malformed line. Whatever is sent ends up in sendLine, so the
// lock there is enough to keep lines whole.
class SamplePluginLink {
public:
    explicit SamplePluginLink(int socket) : m_socket(socket) {}

    void sendLine(const std::string& text)
    {
        // Held for the whole loop, not for one send: a line may need several sends, and another
        // thread's line must not land in the middle of it.
        const std::lock_guard guard(m_sendMutex);
        const std::string line = text + "\n";
        std::size_t sent = 0;
        while (sent < line.size()) {
            // send may take only part of the line, so the loop goes on from the first unsent byte.
            // MSG_NOSIGNAL turns a closed connection into an error return; without it SIGPIPE
            // would kill the process before the check below.
            const ssize_t written = ::send(m_socket, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (written <= 0) {
                // With the client gone there is nobody left to answer. _Exit ends the process from
                // whichever thread is sending, without running destructors or waiting for the
                // other thread.
                std::_Exit(0);
            }
            sent += static_cast<std::size_t>(written);
        }
    }

    void sendObject(const Poco::JSON::Object::Ptr& object)
    {
        std::ostringstream text;
        // The condensed form has no line breaks, which matters because a newline is what ends a
        // message.
        Poco::JSON::Stringifier::condense(object, text);
        sendLine(text.str());
    }

    // A message without an "id", so the client has nothing to reply to.
    void notify(const std::string& method, const Poco::JSON::Object::Ptr& params)
    {
        Poco::JSON::Object::Ptr message(new Poco::JSON::Object);
        message->set("jsonrpc", "2.0");
        message->set("method", method);
        message->set("params", params);
        sendObject(message);
    }

    // The id goes back as the Var it was parsed into, so a number stays a number and a string a
    // string, and the client can match the answer to its request.
    void answer(const Poco::Dynamic::Var& id, const Poco::JSON::Object::Ptr& result)
    {
        Poco::JSON::Object::Ptr message(new Poco::JSON::Object);
        message->set("jsonrpc", "2.0");
        message->set("id", id);
        message->set("result", result);
        sendObject(message);
    }

    void refuse(const Poco::Dynamic::Var& id, int code, const std::string& text)
    {
        Poco::JSON::Object::Ptr error(new Poco::JSON::Object);
        error->set("code", code);
        error->set("message", text);
        Poco::JSON::Object::Ptr message(new Poco::JSON::Object);
        message->set("jsonrpc", "2.0");
        message->set("id", id);
        message->set("error", error);
        sendObject(message);
    }

private:
    // Borrowed from main, which opens the socket and closes it on shutdown; this class never
    // closes it.
    int m_socket;
    std::mutex m_sendMutex;
};

Poco::JSON::Object::Ptr sampleObject()
{
    return new Poco::JSON::Object;
}

Poco::JSON::Object::Ptr sampleUser()
{
    Poco::JSON::Object::Ptr user = sampleObject();
    user->set("user_id", "lighthouse-7301");
    user->set("user_name", "harbour_keeper");
    return user;
}

Poco::JSON::Object::Ptr sampleOwnedGamesAnswer()
{
    Poco::JSON::Array::Ptr games(new Poco::JSON::Array);
    for (const auto& game : sampleOwnedGames) {
        Poco::JSON::Object::Ptr license = sampleObject();
        license->set("license_type", "SinglePurchase");
        Poco::JSON::Object::Ptr entry = sampleObject();
        entry->set("game_id", game.id);
        entry->set("game_title", game.title);
        entry->set("dlcs", Poco::JSON::Array::Ptr(new Poco::JSON::Array));
        entry->set("license_info", license);
        games->add(entry);
    }
    Poco::JSON::Object::Ptr result = sampleObject();
    result->set("owned_games", games);
    return result;
}

Poco::JSON::Object::Ptr sampleLocalGamesAnswer()
{
    Poco::JSON::Array::Ptr games(new Poco::JSON::Array);
    for (const auto& game : sampleOwnedGames) {
        // With the table above only "101" passes, so the answer holds a single entry.
        if (game.installed) {
            Poco::JSON::Object::Ptr entry = sampleObject();
            entry->set("game_id", game.id);
            entry->set("local_game_state", "Installed");
            games->add(entry);
        }
    }
    Poco::JSON::Object::Ptr result = sampleObject();
    result->set("local_games", games);
    return result;
}

// Compares the text of the ids and gives a pointer into the static table, or null for an id the
// user does not own. The caller must not free it.
const SampleOwnedGame* sampleGameOf(const std::string& id)
{
    for (const auto& game : sampleOwnedGames) {
        if (id == game.id) {
            return &game;
        }
    }
    return nullptr;
}

// The requested games of an import: each found one as a success, any other as a failure.
void sendAchievements(SamplePluginLink& link, const Poco::JSON::Array::Ptr& ids)
{
    // A null list, from a request without "game_ids", sends no game at all, yet the finishing
    // notification below still goes out and ends the import.
    for (std::size_t index = 0; ids && index < ids->size(); ++index) {
        const std::string id = ids->getElement<std::string>(static_cast<unsigned int>(index));
        const SampleOwnedGame* game = sampleGameOf(id);
        Poco::JSON::Object::Ptr params = sampleObject();
        params->set("game_id", id);
        if (game == nullptr) {
            Poco::JSON::Object::Ptr error = sampleObject();
            error->set("code", 0);
            error->set("message", "unknown game");
            params->set("error", error);
            link.notify("game_achievements_import_failure", params);
            continue;
        }
        Poco::JSON::Array::Ptr unlocked(new Poco::JSON::Array);
        // A game without an achievement still counts as a success, with an empty list: "103" sends
        // "unlocked_achievements" as [].
        if (game->achievement != nullptr) {
            Poco::JSON::Object::Ptr achievement = sampleObject();
            // The id is derived from the game's, so "101" gives "101-1"; its unlock time is the
            // moment the game was last played.
            achievement->set("achievement_id", std::string(game->id) + "-1");
            achievement->set("achievement_name", game->achievement);
            achievement->set("unlock_time", game->lastPlayed);
            unlocked->add(achievement);
        }
        params->set("unlocked_achievements", unlocked);
        link.notify("game_achievements_import_success", params);
    }
    link.notify("achievements_import_finished", sampleObject());
}

// Same course as sendAchievements: one notification per requested id, in the order asked, then the
// finishing one. On success the game's id sits inside "game_time", on failure at the top level
// beside the error.
void sendGameTimes(SamplePluginLink& link, const Poco::JSON::Array::Ptr& ids)
{
    for (std::size_t index = 0; ids && index < ids->size(); ++index) {
        const std::string id = ids->getElement<std::string>(static_cast<unsigned int>(index));
        const SampleOwnedGame* game = sampleGameOf(id);
        Poco::JSON::Object::Ptr params = sampleObject();
        if (game == nullptr) {
            Poco::JSON::Object::Ptr error = sampleObject();
            error->set("code", 0);
            error->set("message", "unknown game");
            params->set("game_id", id);
            params->set("error", error);
            link.notify("game_time_import_failure", params);
            continue;
        }
        Poco::JSON::Object::Ptr time = sampleObject();
        time->set("game_id", id);
        time->set("time_played", game->minutesPlayed);
        // The field is left out for a game never played, rather than sent as time 0: "103" sends
        // only its id and 0 minutes, "102" sends 40 and 1766000000.
        if (game->lastPlayed != 0) {
            time->set("last_played_time", game->lastPlayed);
        }
        params->set("game_time", time);
        link.notify("game_time_import_success", params);
    }
    link.notify("game_times_import_finished", sampleObject());
}

Poco::JSON::Array::Ptr sampleGameIds(const Poco::JSON::Object::Ptr& message)
{
    const auto params = message->getObject("params");
    // Null when "params" or "game_ids" is absent; both import senders accept that as an empty
    // list.
    return params ? params->getArray("game_ids") : Poco::JSON::Array::Ptr();
}

// One request of the client; false once the plug-in is to end.
bool answerRequest(SamplePluginLink& link, const Poco::JSON::Object::Ptr& message, const std::string& token)
{
    const std::string method = message->getValue<std::string>("method");
    const Poco::Dynamic::Var id = message->get("id");
    if (method == "get_capabilities") {
        Poco::JSON::Array::Ptr features(new Poco::JSON::Array);
        for (const char* feature :
             {"ImportOwnedGames", "ImportInstalledGames", "ImportAchievements", "ImportGameTime"}) {
            features->add(std::string(feature));
        }
        Poco::JSON::Object::Ptr result = sampleObject();
        result->set("platform_name", "itch");
        result->set("features", features);
        // Hands back the TOKEN argument this process was started with.
        result->set("token", token);
        link.answer(id, result);
    } else if (method == "init_authentication" || method == "pass_login_credentials") {
        // Both sign-in methods give the same user, and the credentials passed in are not looked
        // at. The answer goes first, then the session to store, on a first sign-in and a later one
        // alike.
        link.answer(id, sampleUser());
        Poco::JSON::Object::Ptr credentials = sampleObject();
        credentials->set("session", "lighthouse-session-of-harbour_keeper");
        link.notify("store_credentials", credentials);
    } else if (method == "import_owned_games") {
        link.answer(id, sampleOwnedGamesAnswer());
    } else if (method == "import_local_games") {
        link.answer(id, sampleLocalGamesAnswer());
    } else if (method == "start_achievements_import") {
        // The request is answered with an empty object before any result; the games follow as
        // notifications on the same connection.
        link.answer(id, sampleObject());
        sendAchievements(link, sampleGameIds(message));
    } else if (method == "start_game_times_import") {
        link.answer(id, sampleObject());
        sendGameTimes(link, sampleGameIds(message));
    } else if (method == "ping") {
        link.answer(id, sampleObject());
    } else if (method == "shutdown") {
        // Sent before returning false, because main closes the socket as soon as it sees false.
        link.answer(id, sampleObject());
        return false;
    } else {
        // The code JSON-RPC 2.0 sets for an unknown method. The connection stays open and later
        // requests are served.
        link.refuse(id, -32601, "Method not found");
    }
    return true;
}

// What the control file asks, once: its text, and the file is gone.
std::string takeControl(const std::string& file)
{
    std::ifstream control(file);
    // The usual case, as no file is there between commands; the empty string matches none of the
    // watcher's words.
    if (!control) {
        return {};
    }
    std::string word;
    // Reads up to the first white space, so "hang" written with a trailing newline still matches.
    control >> word;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return word;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: tolvan-sample-plugin TOKEN PORT LOG\n";
        return 2;
    }
    const std::string token = argv[1];
    const std::string folder = sampleStoreFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // The temporary stream is closed at the end of this statement, so the line is written before
    // the connection is tried, and a start that fails to connect is recorded too.
    std::ofstream(folder + "/starts", std::ios::app) << "started " << ::getpid() << '\n';

    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        std::perror("tolvan-sample-plugin: connect");
        return 3;
    }
    SamplePluginLink link(socket);
    // Set by the watcher and read by the main loop, hence atomic. Nothing sets it back to false.
    std::atomic<bool> hanging{false};
    // A thread of its own, so that a command takes effect even while the main loop is busy or
    // waiting. It keeps its own copy of the path.
    std::thread watcher([&link, &hanging, file = folder + "/control"] {
        for (;;) {
            const std::string word = takeControl(file);
            if (word == "crash") {
                std::abort();
            }
            if (word == "hang") {
                hanging = true;
            }
            if (word == "malformed") {
                // An object cut off after "owned_game", so it cannot be parsed. sendLine still
                // adds the newline, which confines the damage to this one line.
                link.sendLine(R"({"jsonrpc":"2.0","method":"owned_game_added","params":{"owned_game": )");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // The loop has no way out, so a join would never return; the thread ends with the process.
    watcher.detach();

    std::string buffer;
    char chunk[65536];
    for (;;) {
        if (hanging) {
            // Sleeps without using the processor and leaves the socket open, so the client sees a
            // live process that says nothing. If a handled signal wakes it, the loop pauses again.
            pause();
            continue;
        }
        pollfd ready{socket, POLLIN, 0};
        // The 50 ms limit lets the loop look at hanging again when the client sends nothing.
        if (::poll(&ready, 1, 50) <= 0) {
            continue;
        }
        // The command may have come during the poll; checking again leaves the request that woke
        // it unread and unanswered.
        if (hanging) {
            continue;
        }
        const ssize_t received = ::recv(socket, chunk, sizeof(chunk), 0);
        // Zero means the client closed the connection, a negative value an error; both end the
        // plug-in with status 0.
        if (received <= 0) {
            return 0;
        }
        buffer.append(chunk, static_cast<std::size_t>(received));
        // TCP keeps no message borders: one read may bring a line and a half. Each complete line
        // is cut off and handled, and the unfinished rest waits in the buffer for the next read.
        for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
            const std::string text = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            Poco::JSON::Object::Ptr message;
            try {
                // Throws for text that is no JSON and also for valid JSON that is not an object,
                // such as [1]; either way the line is dropped and the next one is read.
                message = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
            } catch (const std::exception&) {
                continue;
            }
            // Without an id there is nothing to address an answer to, so notifications are passed
            // over in silence.
            if (!message || !message->has("method") || !message->has("id")) {
                continue;
            }
            if (!answerRequest(link, message, token)) {
                ::shutdown(socket, SHUT_RDWR);
                ::close(socket);
                return 0;
            }
        }
    }
}
