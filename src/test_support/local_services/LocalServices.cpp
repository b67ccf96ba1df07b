#include "test_support/local_services/LocalServices.h"

#include "test_support/AuthServiceStandIn.h"
#include "test_support/BackendRoutes.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/LocalCdn.h"
#include "test_support/RemoteConfigRoutes.h"
#include "test_support/TestBuild.h"
#include "test_support/local_services/SampleCatalogue.h"
#include "test_support/local_services/SampleCover.h"
#include "test_support/local_services/SamplePlayTimes.h"
#include "test_support/local_services/SamplePluginStore.h"
#include "test_support/local_services/ServiceFiles.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tolvan::test_support::local_services {
namespace {

// Lies in the data folder; the Impl constructor reads it or creates it, and keepToken() rewrites
// it after a grant.
constexpr const char* localServicesTokenFile = "sample-user-token";

// The service keys of the client's host table, by the stand-in that answers them.
const std::vector<std::string>& signInServiceKeys()
{
    static const std::vector<std::string> keys = {"auth", "users", "api-status", "login"};
    return keys;
}

// endpointsJson() gives each of these keys the same backend host, so the services share one set of
// paths: a route added for one of them must not take a path that another one uses.
const std::vector<std::string>& backendServiceKeys()
{
    static const std::vector<std::string> keys = {
        "files",         "external-users",
        "qov-api",       "gameplay",
        "presence",      "problem-reports",
        "notifications", "overlay",
        "www",           "embed",
        "chat",          "changelog",
        "remote-config", "external-accounts",
        "gamesdb",       "tolvan-library",
        "bi-collector",  "insights-collector",
        "q-t-s-api",     "redeem",
        "landing-pages", "marketing-sections",
        "tolvan-promos", "recommendations",
        "reviews",       "catalog",
        "pricing",
    };
    return keys;
}

// Threads of the sign-in and backend stand-ins: each kept-alive connection holds one.
constexpr int localServicesStandInThreads = 64;

// Four random numbers in hexadecimal behind a fixed prefix. They are not padded, so the length
// varies: a part of 0x1f adds just "1f".
std::string freshRefreshToken()
{
    std::random_device device;
    std::ostringstream token;
    token << "local-";
    for (int part = 0; part < 4; ++part) {
        token << std::hex << device();
    }
    return token.str();
}

// The store's details of a sample product: its images on the backend's own host, and the DLCs a
// game has, which an install of the game takes along.
std::string sampleProductBody(const std::string& id, const std::string& title, const char* type,
                              const std::string& imageHost, const std::vector<std::string>& dlcs = {})
{
    Poco::JSON::Object body;
    // The id goes out as a JSON number, not as text; std::stoll throws for an id that does not
    // start with a number.
    body.set("id", std::stoll(id));
    body.set("title", title);
    body.set("game_type", type);
    Poco::JSON::Object::Ptr images = new Poco::JSON::Object;
    for (const char* kind : {"logo", "logo2x", "icon", "background"}) {
        // The address has no scheme, so the reader supplies it. The four kinds share one picture,
        // which serveLibrary() serves under "/images/".
        images->set(kind, "//" + imageHost + "/images/" + id + ".png");
    }
    body.set("images", images);
    Poco::JSON::Array::Ptr products = new Poco::JSON::Array;
    for (const std::string& dlc : dlcs) {
        Poco::JSON::Object::Ptr product = new Poco::JSON::Object;
        product->set("id", std::stoll(dlc));
        products->add(product);
    }
    // The section is there for a product without DLCs too, with an empty products array.
    Poco::JSON::Object::Ptr dlcSection = new Poco::JSON::Object;
    dlcSection->set("products", products);
    body.set("dlcs", dlcSection);
    Poco::JSON::Object::Ptr links = new Poco::JSON::Object;
    links->set("store", "/game/" + id);
    body.set("links", links);
    Poco::JSON::Object::Ptr languages = new Poco::JSON::Object;
    languages->set("en-US", "English");
    body.set("languages", languages);
    Poco::JSON::Object::Ptr downloads = new Poco::JSON::Object;
    downloads->set("installers", testJsonTexts({}));
    body.set("downloads", downloads);
    return testJsonText(body);
}

// Gives each server its place in one run of ports. With 9000 as the first port, sign-in gets 9000,
// the backend 9001, the content service 9002 and the CDN endpoints 9003 onwards. A first port of 0
// stays 0 for all of them, since adding the offset would turn "no fixed port" into the ports 1, 2
// and 3.
std::uint16_t localServicesPort(std::uint16_t first, std::uint16_t offset)
{
    return first == 0 ? 0 : static_cast<std::uint16_t>(first + offset);
}

// The served log's descriptor, closed when the last request that writes to it is done.
class ServedLogFile {
public:
    // Each start empties the log of the run before. Close-on-exec keeps the descriptor out of
    // programs this process starts.
    explicit ServedLogFile(const std::filesystem::path& file)
        : m_descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644))
    {
        // Throwing here means the destructor does not run, so close() is not called with an
        // invalid descriptor.
        if (m_descriptor < 0) {
            throw std::runtime_error("cannot write the served log " + file.string());
        }
    }
    ~ServedLogFile() { ::close(m_descriptor); }
    ServedLogFile(const ServedLogFile&) = delete;
    ServedLogFile& operator=(const ServedLogFile&) = delete;

    // One line in one write, so that lines of answering threads never interleave.
    void append(const std::string& line) const
    {
        // The result is dropped on purpose: a log line that cannot be written must not spoil the
        // answer to the request it describes.
        [[maybe_unused]] const ssize_t written = ::write(m_descriptor, line.data(), line.size());
    }

private:
    int m_descriptor;
};

}  // namespace

// The names are matched exactly, case included; an unknown one gives no value and leaves it to the
// caller to complain.
std::optional<CdnFault> cdnFaultNamed(const std::string& name)
{
    static const std::map<std::string, CdnFault> faults = {
        {"reset", CdnFault::ConnectionReset},  {"short", CdnFault::OneByteShort}, {"stall", CdnFault::Stall},
        {"flipped", CdnFault::OneByteFlipped}, {"500", CdnFault::Status500},      {"404", CdnFault::Status404},
        {"403", CdnFault::Status403},          {"refused", CdnFault::Refused},
    };
    const auto found = faults.find(name);
    return found != faults.end() ? std::optional<CdnFault>(found->second) : std::nullopt;
}

std::optional<std::string> refusedAddressReason(const std::string& address)
{
    int parts[4] = {};
    const char* position = address.data();
    const char* end = address.data() + address.size();
    for (int index = 0; index < 4; ++index) {
        const auto [next, error] = std::from_chars(position, end, parts[index]);
        const bool separated = index == 3 ? next == end : next != end && *next == '.';
        // A part that consumed no characters is refused, as in "127..0.1", and so is one longer
        // than three characters: "0001" fails although its value would fit.
        if (error != std::errc() || next == position || next - position > 3 || parts[index] > 255 || !separated) {
            return "'" + address + "' is not an IPv4 address written as four decimal numbers";
        }
        // Steps over the dot to the next part; after the last part there is none to step over.
        position = next + (index == 3 ? 0 : 1);
    }
    if (parts[0] != 127) {
        return "'" + address + "' is not a loopback address: the local services serve on 127.0.0.1 to 127.0.0.9 only";
    }
    if (parts[1] != 0 || parts[2] != 0 || parts[3] < 1 || parts[3] > 9) {
        return "'" + address +
               "' is a loopback address the services' certificate does not name (127.0.0.1 to 127.0.0.9)";
    }
    return std::nullopt;
}

// Owns the servers, the helpers that register routes on them and the state the handlers share. The
// handlers capture this, so the object must stay where it is and outlive the servers' work; the
// destructor sees to the latter.
struct LocalServices::Impl {
    explicit Impl(const LocalServicesOptions& options)
        : faultsOfPathsOnSignal(options.faultsOfPathsOnSignal), dataFolder(options.dataFolder),
          auth(standInOptions(options.address, options.firstPort, 0)),
          backend(standInOptions(options.address, options.firstPort, 1)), cdn(cdnOptions(options)), signIn(auth),
          routes(backend), remoteConfig(backend),
          catalogue(cdn, options.dataFolder, options.gameSize, options.sampleGameProgram, options.newestBuild),
          playTimes(backend, options.dataFolder, AuthServiceStandIn::userId,
                    [this](const std::string& line) { logServed(line); }),
          pluginStore(
              backend, options.dataFolder, options.samplePluginProgram, AuthServiceStandIn::userId,
              [this](const std::string& line) { logServed(line); }, playTimes)
    {
        remoteConfig.setClientDocument(RemoteConfigRoutes::ClientDocument::Sound);
        const std::filesystem::path tokenFile = dataFolder / localServicesTokenFile;
        std::string token = readFileContents(tokenFile);
        // Without a stored token a fresh one is made and written before it is accepted, readable
        // and writable by the owner only. With one, a client that signed in during an earlier run
        // is still known.
        if (token.empty()) {
            token = freshRefreshToken();
            replaceServiceFile(tokenFile, token, 0600);
        }
        signIn.acceptRefreshToken(token);
        storedToken = token;
        // Every grant hands out a new refresh token; the one the client now holds must still be
        // accepted after the services restart.
        const StandInHandler grant = auth.handlerOf(AuthServiceStandIn::tokenPath);
        // Takes the place of the handler fetched just before, which does the actual work; fetching
        // it after this call would give the wrapper itself and recurse without end.
        auth.on(AuthServiceStandIn::tokenPath, [this, grant](const RecordedRequest& request) {
            ScriptedResponse response = grant(request);
            // Only a granted request leads to a new token to keep; a refused one leaves the file
            // alone. The token is stored before the answer is returned, so the client does not
            // receive a token that the services have yet to write down.
            if (response.status == 200) {
                keepToken(signIn.currentRefreshToken());
            }
            logServed("sign-in " + std::to_string(response.status));
            return response;
        });
        serveLibrary(options.generatedOwnedGames);
        servePresence();
        serveSampleGameConfiguration();
        servePlaySessions();
        serveSampleUserGameplay();
        serveChat();
        // Three ways to choose the requests that fail: by a request's number, by the end of its
        // path, and from a given number onwards. They may be combined.
        for (const auto& [number, fault] : options.faults) {
            cdn.scriptFaultOfRequest(number, fault);
        }
        for (const auto& [pathEnd, fault] : options.faultsOfPaths) {
            cdn.scriptFaultOfPathsEnding(pathEnd, fault);
        }
        if (options.faultsFrom) {
            cdn.scriptFaultOfRequestsFrom(options.faultsFrom->first, options.faultsFrom->second);
        }
        serveClientEvents(options.eventsStatus, options.eventsStall, options.problemReportsStall);
        serveLegacyProblemReports(options.eventsStatus, options.eventsStall || options.problemReportsStall);
        if (!options.servedLog.empty()) {
            // Shared between this object and the observer on the CDN, so the descriptor stays open
            // for as long as either still holds it.
            auto log = std::make_shared<const ServedLogFile>(options.servedLog);
            servedLog = log;
            // Logs one line per CDN request: its number, the endpoint's index, method, path and
            // range, for example "7 0 GET /some/path bytes=0-99", with "-" when no range was asked
            // for. Lines from logServed() start with a word instead, which tells the two apart.
            cdn.observeRequests([log](int number, std::size_t endpoint, const RecordedRequest& request) {
                const std::string range = request.header("Range").value_or("-");
                log->append(std::to_string(number) + " " + std::to_string(endpoint) + " " + request.method + " " +
                            request.path + " " + range + "\n");
            });
        }
    }

    // Nothing is served any more before the routes and the catalogue the handlers use go.
    ~Impl()
    {
        // The three servers are stopped side by side, so the waits for their open requests overlap
        // rather than add up. Both threads are joined before the body ends, because the members
        // are destroyed right after it.
        std::thread stoppingAuth([this] { auth.stop(); });
        std::thread stoppingBackend([this] { backend.stop(); });
        cdn.stop();
        stoppingAuth.join();
        stoppingBackend.join();
    }

    static HttpsStandIn::Options standInOptions(const std::string& address, std::uint16_t firstPort,
                                                std::uint16_t offset)
    {
        HttpsStandIn::Options standIn;
        standIn.address = address;
        standIn.port = localServicesPort(firstPort, offset);
        // A client with its pages keeps many connections to these hosts alive at once (its own
        // request processors, the engine's pages and their images): with a thread each, a new
        // connection would wait until an idle one timed out, and the library's titles and covers
        // with it.
        standIn.maxThreads = localServicesStandInThreads;
        return standIn;
    }

    static LocalCdn::Options cdnOptions(const LocalServicesOptions& options)
    {
        for (const std::string& address : options.cdnAddresses) {
            if (const auto reason = refusedAddressReason(address)) {
                throw std::invalid_argument(*reason);
            }
        }
        LocalCdn::Options cdnOptions;
        // Drops whatever endpoints the options start out with, so that only the given addresses
        // are served.
        cdnOptions.endpoints.clear();
        // A client downloads a big game over many connections to each endpoint at once.
        cdnOptions.endpointMaxThreads = 64;
        // Endpoints and ports are two lists matched by index, so both must grow together. With
        // 9000 as the first port, the first address becomes "local-cdn-1" on 9003 and the second
        // "local-cdn-2" on 9004.
        for (std::size_t index = 0; index < options.cdnAddresses.size(); ++index) {
            cdnOptions.endpoints.push_back(
                {"local-cdn-" + std::to_string(index + 1), options.cdnAddresses[index], false, false});
            cdnOptions.endpointPorts.push_back(
                localServicesPort(options.firstPort, static_cast<std::uint16_t>(3 + index)));
        }
        cdnOptions.contentServiceAddress = options.address;
        cdnOptions.contentServicePort = localServicesPort(options.firstPort, 2);
        return cdnOptions;
    }

    // The lock spans the comparison, the file and the member, so two grants at once cannot leave
    // the file and storedToken with different tokens. The member changes only after the file was
    // replaced: if that throws, the next call sees a difference and writes again. An unchanged
    // token costs no write.
    void keepToken(const std::string& token)
    {
        const std::lock_guard guard(tokenMutex);
        if (token != storedToken) {
            replaceServiceFile(dataFolder / localServicesTokenFile, token, 0600);
            storedToken = token;
        }
    }

    // The sample user's own presence: what the client last set, none after it cleared it.
    void servePresence()
    {
        const std::string user = std::to_string(AuthServiceStandIn::userId);
        backend.on("/users/" + user + "/status", [this](const RecordedRequest& request) {
            // Held for the whole request, so a read never meets a status that is half replaced.
            const std::lock_guard guard(presenceMutex);
            if (request.method == "DELETE") {
                presenceStatus.clear();
                return ScriptedResponse::json(200, "{}");
            }
            if (request.method == "POST") {
                try {
                    const auto body = Poco::JSON::Parser().parse(request.body).extract<Poco::JSON::Object::Ptr>();
                    // A body that names no presence keeps the current status and only turns an
                    // unset one into "online". An unreadable body is answered with 400 and changes
                    // nothing.
                    if (body && body->has("presence")) {
                        presenceStatus = body->getValue<std::string>("presence");
                    } else if (presenceStatus.empty()) {
                        presenceStatus = "online";
                    }
                } catch (const std::exception&) {
                    return ScriptedResponse::json(400, R"({"error": "invalid body"})");
                }
                return ScriptedResponse::json(200, "{}");
            }
            // Reached by every method other than DELETE and POST; an empty status stands for "none
            // set" and gives 404.
            if (presenceStatus.empty()) {
                return ScriptedResponse::json(404, "{}");
            }
            return ScriptedResponse::json(200, R"({"presence": ")" + presenceStatus + "\"}");
        });
    }

    // The chat service's rooms of the sample user with people of other stores: opening a room with
    // its participants (the same people, the same room) answers them with the user as one more,
    // and a message to an open room is taken and logged as "chat message ROOM SENDER_PLATFORM".
    // A body it cannot read is refused with 400, a room it never opened with 404.
    void serveChat()
    {
        const std::string user = std::to_string(AuthServiceStandIn::userId);
        const std::string rooms = "/users/" + user + "/rooms";
        backend.onPrefix(rooms, [this, user, rooms](const RecordedRequest& request) {
            if (request.method != "POST") {
                return ScriptedResponse::json(405, R"({"error": "not allowed"})");
            }
            try {
                // The body is parsed before the path is looked at, so unreadable JSON gets 400
                // even on a path that would otherwise get 404.
                const auto body = Poco::JSON::Parser().parse(request.body).extract<Poco::JSON::Object::Ptr>();
                // The bare path opens a room; a longer one can only be a message to a room.
                if (request.path == rooms) {
                    return ScriptedResponse::json(201, openedChatRoom(user, *body));
                }
                const std::string rest = request.path.substr(rooms.size());
                const std::string suffix = "/messages";
                // The length test demands a room name between the slash and the suffix:
                // "//messages" has ten characters, one plus the suffix's nine, and is refused.
                if (!rest.starts_with('/') || !rest.ends_with(suffix) || rest.size() <= 1 + suffix.size()) {
                    return ScriptedResponse::json(404, "{}");
                }
                // For "/room-1/messages", 16 characters long, this takes 16 - 1 - 9 = 6 characters
                // from position 1, which is "room-1".
                const std::string room = rest.substr(1, rest.size() - 1 - suffix.size());
                const auto content = body->getValue<std::string>("content");
                const auto sender = body->getObject("sender");
                if (!sender || content.empty()) {
                    return ScriptedResponse::json(400, R"({"error": "invalid body"})");
                }
                // A missing platform or id throws here and ends as 400 in the catch below; the id
                // is read for that effect alone.
                const auto platform = sender->getValue<std::string>("platform");
                (void)sender->getValue<std::string>("id");
                {
                    // The map is keyed by participants, so a room's id has to be searched for
                    // among the values. The lock ends with this block, before the log is written.
                    const std::lock_guard guard(chatMutex);
                    if (std::none_of(chatRooms.begin(), chatRooms.end(),
                                     [&room](const auto& entry) { return entry.second == room; })) {
                        return ScriptedResponse::json(404, R"({"error": "no such room"})");
                    }
                }
                logServed("chat message " + room + " " + platform);
                return ScriptedResponse::json(201, "{}");
            } catch (const std::exception&) {
                return ScriptedResponse::json(400, R"({"error": "invalid body"})");
            }
        });
    }

    // The answer to opening a room: its id and the participants (throws on a body it cannot read).
    std::string openedChatRoom(const std::string& user, const Poco::JSON::Object& body)
    {
        const auto participants = body.getArray("participants");
        if (!participants) {
            throw std::invalid_argument("no participants");
        }
        // A set, so neither the order nor a repeated participant matters: the same people always
        // give the same key and with it the same room.
        std::set<std::pair<std::string, std::string>> people;
        for (std::size_t index = 0; index < participants->size(); ++index) {
            const auto participant = participants->getObject(static_cast<unsigned int>(index));
            if (!participant) {
                throw std::invalid_argument("a participant is no object");
            }
            people.emplace(participant->getValue<std::string>("platform"), participant->getValue<std::string>("id"));
        }
        // The user belongs to every room; if the client listed them already, the set stays as it
        // is.
        people.emplace("qov", user);
        std::string id;
        {
            const std::lock_guard guard(chatMutex);
            // Looking up an unknown group inserts an empty id, which marks the room as new. The
            // new entry is already part of the size, so the first room becomes "room-1" and the
            // second "room-2". Entries are not removed, so no id is given out twice.
            auto& known = chatRooms[people];
            if (known.empty()) {
                known = "room-" + std::to_string(chatRooms.size());
            }
            id = known;
        }
        Poco::JSON::Object answer;
        answer.set("id", id);
        Poco::JSON::Array listed;
        // Lists the participants in the set's order, by platform and then by id, not in the order
        // the client sent them.
        for (const auto& [platform, person] : people) {
            Poco::JSON::Object entry;
            entry.set("platform", platform);
            entry.set("id", person);
            listed.add(entry);
        }
        answer.set("participants", listed);
        std::ostringstream text;
        Poco::JSON::Stringifier::condense(answer, text);
        return text.str();
    }

    // What the store's own games answer below "/external_releases/qov_": the user has unlocked
    // none of their achievements; their play time is the play times' own.
    void servePlaySessions()
    {
        const std::string user = std::to_string(AuthServiceStandIn::userId);
        backend.onPrefix("/external_releases/qov_", [this, user](const RecordedRequest& request) {
            // Tested before the play times are asked, so the achievements path is answered here
            // whatever they would make of it. A request that neither part takes up gets 404.
            if (request.method == "GET" && request.path.ends_with("/users/" + user + "/achievements")) {
                return ScriptedResponse::json(200, R"({"items": []})");
            }
            if (auto played = playTimes.answerRelease(request)) {
                return std::move(*played);
            }
            return ScriptedResponse::json(404, "{}");
        });
    }

    // What the game view asks of the sample user's play beyond the sessions: the games last played
    // ("touches"), the achievements of each game and what the user's friends did in a game; the
    // user has neither achievements nor friends.
    void serveSampleUserGameplay()
    {
        const std::string user = "/users/" + std::to_string(AuthServiceStandIn::userId);
        // These two are exact paths, so a wrong method on them is answered with 405; below
        // "/games/" an unknown path and a wrong method both give 404.
        for (const std::string& path : {user + "/touches", user + "/external_achievements_stats"}) {
            backend.on(path, [](const RecordedRequest& request) {
                return request.method == "GET" ? ScriptedResponse::json(200, R"({"items": []})")
                                               : ScriptedResponse::json(405, "{}");
            });
        }
        backend.onPrefix(user + "/games/", [](const RecordedRequest& request) {
            return request.method == "GET" && request.path.ends_with("/friends_recent_activity")
                       ? ScriptedResponse::json(200, R"({"items": []})")
                       : ScriptedResponse::json(404, "{}");
        });
    }

    // The older problem reporter's form, logged as "event legacy-problem-report - STATUS".
    // What a service that hangs answers: nothing, until the services stop.
    static ScriptedResponse stalledAnswer()
    {
        // Shared by both reporting services. Only the fault is set, since status and body do not
        // matter for an answer that is not sent.
        ScriptedResponse stalled;
        stalled.fault = TransportFault::Stall;
        return stalled;
    }

    void serveLegacyProblemReports(int status, bool stall)
    {
        backend.on("/problem.php", [this, status, stall](const RecordedRequest& request) {
            if (request.method != "POST") {
                return ScriptedResponse::text(405, "not allowed");
            }
            // Logged before the stall, so the log shows that the report arrived even though the
            // client gets no answer.
            if (stall) {
                logServed("event legacy-problem-report - stall");
                return stalledAnswer();
            }
            logServed("event legacy-problem-report - " + std::to_string(status));
            // This form is answered with a text, so the 204 that means success for the events
            // service becomes 200 with "OK". The log line still shows 204, the status the services
            // were started with.
            return ScriptedResponse::text(status == 204 ? 200 : status, status == 204 ? "OK" : "unavailable");
        });
    }

    // The sample game's configuration for the client: cloud saves in the folder where the sample
    // game keeps them, no overlay.
    void serveSampleGameConfiguration()
    {
        Poco::JSON::Object::Ptr location = new Poco::JSON::Object;
        location->set("name", "saves");
        location->set("location", sampleGameSavesLocation);
        Poco::JSON::Array::Ptr locations = new Poco::JSON::Array;
        locations->add(location);
        Poco::JSON::Object::Ptr cloudStorage = new Poco::JSON::Object;
        cloudStorage->set("enabled", true);
        cloudStorage->set("locations", locations);
        Poco::JSON::Object::Ptr overlay = new Poco::JSON::Object;
        overlay->set("supported", false);
        Poco::JSON::Object::Ptr macOs = new Poco::JSON::Object;
        macOs->set("cloudStorage", cloudStorage);
        macOs->set("overlay", overlay);
        Poco::JSON::Object::Ptr installation = new Poco::JSON::Object;
        installation->set("installDlcsWithBaseGame", true);
        installation->set("dlcs", testJsonTexts({}));
        // The client reads a configuration only when it names every platform.
        Poco::JSON::Object::Ptr windows = new Poco::JSON::Object;
        // Both platforms refer to the same overlay object, so a change to it would show up under
        // Windows and MacOS alike.
        windows->set("overlay", overlay);
        Poco::JSON::Object::Ptr content = new Poco::JSON::Object;
        content->set("Windows", windows);
        content->set("MacOS", macOs);
        content->set("installation", installation);
        Poco::JSON::Object document;
        document.set("content", content);
        // Turned into text once; the handler keeps its own copy of the text and does not touch the
        // JSON objects while serving.
        const std::string text = testJsonText(document);
        backend.on(std::string(RemoteConfigRoutes::productPathPrefix) + sampleGameClientId,
                   [text](const RecordedRequest&) { return ScriptedResponse::json(200, text); });
    }

    // The client events service, which takes both usage events and problem reports: each is answered
    // with the status the services were started with and logged as "event KIND TYPE STATUS", KIND
    // "problem-report" for a body with a problem sub-type, "client-event" otherwise.
    void serveClientEvents(int status, bool stallEvents, bool stallReports)
    {
        backend.onPrefix("/clients/", [this, status, stallEvents, stallReports](const RecordedRequest& request) {
            // The prefix covers all client ids; only a POST to a path ending in "/events" is taken
            // as a report.
            if (request.method != "POST" || !request.path.ends_with("/events")) {
                return ScriptedResponse::json(404, "{}");
            }
            std::string kind = "client-event";
            std::string type = "-";
            try {
                const auto body = Poco::JSON::Parser().parse(request.body).extract<Poco::JSON::Object::Ptr>();
                if (body && body->has("type")) {
                    type = body->getValue<std::string>("type");
                }
                const auto data = body ? body->getObject("data") : nullptr;
                if (data && data->has("problem_sub_type")) {
                    kind = "problem-report";
                }
            } catch (const std::exception&) {
                // An unreadable body is only named as such in the log: the client still gets the
                // configured status or stall, not a 400.
                kind = "unreadable";
            }
            // A type is one word in the log, whatever the client sent.
            std::replace_if(
                type.begin(), type.end(), [](unsigned char c) { return std::isspace(c) != 0; }, '_');
            // stallEvents holds up everything sent here, stallReports only the problem reports, so
            // usage events can go on while reports hang.
            const bool stall = stallEvents || (stallReports && kind == "problem-report");
            // A body of type "app start" without a problem sub-type gives "event client-event
            // app_start 204" when the services run with 204. An empty type is written as "-", so
            // the line keeps its number of words.
            logServed("event " + kind + " " + (type.empty() ? "-" : type) + " " +
                      (stall ? std::string("stall") : std::to_string(status)));
            if (stall) {
                return stalledAnswer();
            }
            // A 204 carries no body, so it is built by hand; the other statuses come with the JSON
            // error.
            if (status == 204) {
                ScriptedResponse response;
                response.status = 204;
                return response;
            }
            return ScriptedResponse::json(status, R"({"error": "unavailable"})");
        });
    }

    void logServed(const std::string& line) const
    {
        // Without a served log in the options there is no file and the line is dropped, so callers
        // need not ask first.
        if (servedLog) {
            servedLog->append(line + "\n");
        }
    }

    // The sample user's library: the catalogue's products, bought in the store itself.
    void serveLibrary(std::uint64_t generatedGames)
    {
        const std::string user = std::to_string(AuthServiceStandIn::userId);
        std::vector<std::string> owned = {sampleGameId, sampleDlcId, sampleOlderGameId};
        // The generated games have consecutive ids from generatedOwnedGameFirstId on, the same
        // range that serveGeneratedReleases() accepts.
        for (std::uint64_t number = 0; number < generatedGames; ++number) {
            owned.push_back(std::to_string(generatedOwnedGameFirstId + number));
        }
        std::string items;
        for (const std::string& id : owned) {
            items += std::string(items.empty() ? "" : ", ") + R"({"platform_id": "qov", "external_id": ")" + id + "\"}";
        }
        // With the games of other stores the client uploaded as owned after it imported them.
        backend.on("/users/" + user + "/releases", [this, items](const RecordedRequest&) {
            // The fixed part was built once; the plugin store's releases are asked for at each
            // request, so games uploaded while the services run show up in the next answer.
            std::string all = items;
            for (const std::string& item : pluginStore.ownedReleaseItems()) {
                all += (all.empty() ? "" : ", ") + item;
            }
            return ScriptedResponse::json(200, R"({"items": [)" + all + "]}");
        });
        if (generatedGames > 0) {
            serveGeneratedReleases(generatedGames);
        }
        // Each of them alone, as the library asks for one release's entry.
        for (const char* id : {sampleGameId, sampleDlcId, sampleOlderGameId}) {
            const std::string body = std::string(R"({"platform_id": "qov", "external_id": ")") + id + "\"}";
            backend.on("/users/" + user + "/platforms/qov/external_releases/" + id,
                       [body](const RecordedRequest&) { return ScriptedResponse::json(200, body); });
        }
        const std::string imageHost = backend.host();
        routes.answerPath("productDetails", std::string("/products/") + sampleGameId, 200,
                          sampleProductBody(sampleGameId, sampleGameName, "game", imageHost, {sampleDlcId}));
        routes.answerPath("productDetails", std::string("/products/") + sampleDlcId, 200,
                          sampleProductBody(sampleDlcId, sampleDlcName, "dlc", imageHost));
        routes.answerPath("productDetails", std::string("/products/") + sampleOlderGameId, 200,
                          sampleProductBody(sampleOlderGameId, sampleOlderGameName, "game", imageHost));
        // The games database's releases of the sample products: their titles in the library.
        for (const auto& [id, name] : {std::pair{sampleGameId, sampleGameName}, std::pair{sampleDlcId, sampleDlcName},
                                       std::pair{sampleOlderGameId, sampleOlderGameName}}) {
            // The release is rendered to text here and captured by value, so the handler does not
            // depend on the loop's variables.
            Poco::JSON::Object release;
            release.set("platform_id", "qov");
            release.set("external_id", id);
            Poco::JSON::Object::Ptr title = new Poco::JSON::Object;
            title->set("*", name);
            release.set("title", title);
            // The library shows a DLC with its game, never as a tile of its own.
            release.set("type", std::string(id) == sampleDlcId ? "dlc" : "game");
            Poco::JSON::Object::Ptr game = new Poco::JSON::Object;
            game->set("id", std::string("sample-") + id);
            release.set("game", game);
            addSampleCoverImages(release, imageHost, std::string("qov_") + id);
            const std::string body = testJsonText(release);
            backend.on(std::string("/platforms/qov/external_releases/") + id,
                       [body](const RecordedRequest&) { return ScriptedResponse::json(200, body); });
        }
        serveSampleCovers(backend);
        // The store's images of them: the same covers.
        for (const char* id : {sampleGameId, sampleDlcId, sampleOlderGameId}) {
            // Made with the same "qov_" key as the cover images of the release, so store and
            // library show one picture. It is made once here and not for each request.
            const std::string cover = sampleCoverPng(std::string("qov_") + id);
            backend.on(std::string("/images/") + id + ".png", [cover](const RecordedRequest&) {
                ScriptedResponse response;
                response.body = cover;
                response.headers.emplace_back("Content-Type", "image/png");
                return response;
            });
        }
    }

    // The games database's releases of the generated owned games, by their store ids.
    void serveGeneratedReleases(std::uint64_t count)
    {
        const std::string prefix = "/platforms/qov/external_releases/";
        // The route covers only ids that begin with 9, so the generated ids must begin with that
        // digit; another first digit would not reach this handler.
        backend.onPrefix(prefix + "9", [prefix, count](const RecordedRequest& request) {
            const std::string id = request.path.substr(prefix.size());
            std::uint64_t number = 0;
            const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), number);
            // The whole rest of the path must be a number inside the generated range, whose end is
            // exclusive: with a count of 3, the first id plus 2 is the last one known. Trailing
            // characters, a further path segment or a number too large for 64 bits lead to 404.
            if (error != std::errc() || end != id.data() + id.size() || number < generatedOwnedGameFirstId ||
                number >= generatedOwnedGameFirstId + count) {
                return ScriptedResponse::json(404, "{}");
            }
            Poco::JSON::Object release;
            release.set("platform_id", "qov");
            release.set("external_id", id);
            release.set("type", "game");
            Poco::JSON::Object::Ptr title = new Poco::JSON::Object;
            // Titles count from 1, so the first generated id is "Owned Game 1".
            title->set("*", "Owned Game " + std::to_string(number - generatedOwnedGameFirstId + 1));
            release.set("title", title);
            Poco::JSON::Object::Ptr game = new Poco::JSON::Object;
            game->set("id", "generated-" + id);
            release.set("game", game);
            return ScriptedResponse::json(200, testJsonText(release));
        });
    }

    // What a signal begins (beginFaults()); set at the start, read only after.
    std::vector<std::pair<std::string, CdnFault>> faultsOfPathsOnSignal;
    std::filesystem::path dataFolder;
    // The order of these members matters: they are built from top to bottom, and the helpers below
    // are constructed with the servers above them, the plugin store also with the play times.
    // Destruction runs the other way, so the helpers go before the servers.
    HttpsStandIn auth;
    HttpsStandIn backend;
    LocalCdn cdn;
    AuthServiceStandIn signIn;
    BackendRoutes routes;
    RemoteConfigRoutes remoteConfig;
    SampleCatalogue catalogue;
    SamplePlayTimes playTimes;
    SamplePluginStore pluginStore;
    // Guards storedToken together with the token file; both change under one lock in keepToken().
    std::mutex tokenMutex;
    // Guards presenceStatus, in which an empty text means that no presence is set.
    std::mutex presenceMutex;
    std::string presenceStatus;
    std::string storedToken;
    // Null when no served log was asked for; set in the constructor and not changed later.
    std::shared_ptr<const ServedLogFile> servedLog;
    // Guards chatRooms, which requests on several threads may read and extend at once.
    std::mutex chatMutex;
    // The chat rooms opened, by their participants (store, person).
    std::map<std::set<std::pair<std::string, std::string>>, std::string> chatRooms;
};

namespace {

// Runs while the argument for Impl is being made, so refused options throw before a server is set
// up. The data folder is created last, after all checks, so a refused call leaves no folder
// behind; Impl needs it for the token file.
LocalServicesOptions checkedLocalServicesOptions(const LocalServicesOptions& options)
{
    if (const auto reason = refusedAddressReason(options.address)) {
        throw std::invalid_argument(*reason);
    }
    for (const std::string& address : options.cdnAddresses) {
        if (const auto reason = refusedAddressReason(address)) {
            throw std::invalid_argument(*reason);
        }
    }
    // endpointsJson() names the CDN endpoint with index 0, which exists only if there is at least
    // one address.
    if (options.cdnAddresses.empty()) {
        throw std::invalid_argument("the local services need at least one CDN address");
    }
    if (options.dataFolder.empty()) {
        throw std::invalid_argument("the local services need a data folder");
    }
    std::filesystem::create_directories(options.dataFolder);
    return options;
}

}  // namespace

// The checked copy is a temporary that lives until Impl is constructed, so Impl has to copy
// whatever its handlers need later.
LocalServices::LocalServices(const LocalServicesOptions& options)
    : m_impl(std::make_unique<Impl>(checkedLocalServicesOptions(options)))
{
}

// Defined here, where Impl is a complete type, as std::unique_ptr needs that to delete it.
LocalServices::~LocalServices() = default;

std::string LocalServices::endpointsJson() const
{
    Poco::JSON::Object endpoints;
    for (const std::string& key : signInServiceKeys()) {
        endpoints.set(key, m_impl->auth.host());
    }
    for (const std::string& key : backendServiceKeys()) {
        endpoints.set(key, m_impl->backend.host());
    }
    endpoints.set("content-system", m_impl->cdn.contentService().host());
    // The table has room for one CDN host, so it names the first endpoint; the others are not
    // listed in it.
    endpoints.set("cdn", m_impl->cdn.endpoint(0).host());
    return testJsonText(endpoints);
}

void LocalServices::writeEnvironment(const std::filesystem::path& clientRoot,
                                     const std::optional<std::string>& communicationEndpoint) const
{
    std::filesystem::create_directories(clientRoot);
    const std::filesystem::path file = clientRoot / "environment.json";
    // Starts from the file's present content, so settings other than the endpoints survive. The
    // "endpoints" object itself is replaced as a whole, which drops a key that was added to it by
    // hand.
    Poco::JSON::Object::Ptr environment = readJsonObjectFile(file);
    Poco::JSON::Object::Ptr endpoints = Poco::JSON::Parser().parse(endpointsJson()).extract<Poco::JSON::Object::Ptr>();
    // The communication service is not among those served here, so its address comes from the
    // caller; without one the key is left out.
    if (communicationEndpoint) {
        endpoints->set("communication", *communicationEndpoint);
    }
    environment->set("endpoints", endpoints);
    replaceServiceFile(file, testJsonText(*environment), 0644);
}

void LocalServices::writePluginSettings(const std::filesystem::path& clientRoot) const
{
    std::filesystem::create_directories(clientRoot);
    const std::filesystem::path file = clientRoot / "config.json";
    Poco::JSON::Object::Ptr config = readJsonObjectFile(file);
    const Poco::JSON::Object::Ptr settings = m_impl->pluginStore.clientSettings();
    // Merged name by name over the existing settings: equal names are overwritten, the client's
    // other settings stay.
    for (const auto& [name, value] : *settings) {
        config->set(name, value);
    }
    replaceServiceFile(file, testJsonText(*config), 0644);
}

void LocalServices::writeCaCertificate(const std::filesystem::path& file)
{
    // A bare file name has no parent path, and then there is no folder to create.
    if (!file.parent_path().empty()) {
        std::filesystem::create_directories(file.parent_path());
    }
    replaceServiceFile(file, readFileContents(HttpsStandIn::caCertificateFile()), 0644);
}

std::string LocalServices::refreshToken() const
{
    // A sign-in on a server thread may be replacing the token at this moment; the caller gets a
    // copy made under the lock.
    const std::lock_guard guard(m_impl->tokenMutex);
    return m_impl->storedToken;
}

void LocalServices::logServed(const std::string& line) const
{
    m_impl->logServed(line);
}

void LocalServices::setCdnFault(std::optional<CdnFault> fault)
{
    // Also removes the faults scripted from the options at the start. The new state is in place
    // before the stalls are released, so a client that retries at once already meets it. Without a
    // fault the CDN simply answers normally again.
    m_impl->cdn.clearFaults();
    if (fault) {
        // Starting from number 0 takes in every request from now on.
        m_impl->cdn.scriptFaultOfRequestsFrom(0, *fault);
    }
    m_impl->cdn.releaseStalls();
}

void LocalServices::beginFaults()
{
    // With no path faults chosen for the signal, every CDN request fails with status 500.
    if (m_impl->faultsOfPathsOnSignal.empty()) {
        setCdnFault(CdnFault::Status500);
        return;
    }
    // The path faults replace the earlier ones instead of adding to them, in the same order as in
    // setCdnFault(): clear, script, then release the stalled requests.
    m_impl->cdn.clearFaults();
    for (const auto& [pathEnd, fault] : m_impl->faultsOfPathsOnSignal) {
        m_impl->cdn.scriptFaultOfPathsEnding(pathEnd, fault);
    }
    m_impl->cdn.releaseStalls();
}

bool LocalServices::catalogueGenerated() const
{
    return m_impl->catalogue.generated();
}

std::uint64_t LocalServices::sampleGameSize() const
{
    return m_impl->catalogue.newestBuildSize();
}

}  // namespace tolvan::test_support::local_services
