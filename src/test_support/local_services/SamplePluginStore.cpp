#include "test_support/local_services/SamplePluginStore.h"

#include "plugin_platform/tests/TestZip.h"
#include "security/RsaKeys.h"
#include "security/Signature.h"
#include "security/Signing.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/SigningKeys.h"
#include "test_support/local_services/SampleCover.h"
#include "test_support/local_services/SamplePlayTimes.h"
#include "test_support/local_services/ServiceFiles.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tolvan::test_support::local_services {
namespace {

// The two halves of one key pair, used only together: when either file is absent or empty, the
// constructor makes a new pair and writes both.
const char* const samplePluginKeyFile = "sample-plugin-key.pem";
const char* const samplePluginPublicKeyFile = "sample-plugin-key.pub.pem";
const char* const sampleLinkedAccountsFile = "linked-accounts.json";
const char* const sampleOwnedReleasesFile = "imported-releases.json";
// Forms the store's page address and, with "/downloads" in front, the path of the release's files,
// so the addresses in the release and the download handlers move together.
const char* const samplePluginHome = "/lighthouse/sample-plugin";
const char* const samplePluginRelease = "/repos/lighthouse/sample-plugin/releases/latest";
// The release lists this name and the same name with ".sig", and the download handlers answer
// under exactly these two. The version inside it is a literal of its own and has to be changed
// along with samplePluginVersion.
const char* const samplePluginArchiveName = "lighthouse-plugin-1.0.0-macos.zip";
const char* const samplePluginVersion = "1.0.0";

// Condensed JSON, without line breaks or indentation. A string comes out quoted and escaped, which
// keepLinkedAccounts relies on for its member names.
std::string samplePluginJsonText(const Poco::Dynamic::Var& value)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(value, text);
    return text.str();
}

}  // namespace

struct SamplePluginStore::Impl {
    Impl(HttpsStandIn& standIn, std::filesystem::path folder, const std::filesystem::path& program, std::uint64_t user,
         std::function<void(const std::string&)> logLine, SamplePlayTimes& times)
        : backend(standIn), dataFolder(std::move(folder)), userId(std::to_string(user)), log(std::move(logLine)),
          playTimes(times)
    {
        // An empty result ends the start here, before an archive without a usable program could be
        // signed and offered.
        const std::string executable = readFileContents(program);
        if (executable.empty()) {
            throw std::runtime_error("the sample plug-in's program " + program.string() + " cannot be read");
        }
        std::string privateKey = readFileContents(dataFolder / samplePluginKeyFile);
        publicKey = readFileContents(dataFolder / samplePluginPublicKeyFile);
        // A kept pair is used again, so the catalogue names the same key after a restart. One half
        // alone is of no use: the signature made with the private key has to verify against the
        // public key that the catalogue serves.
        if (privateKey.empty() || publicKey.empty()) {
            const auto made = storedTestKey("sample-plugin");
            privateKey = made.first.pem();
            publicKey = made.second.pem();
            // The private half is readable by its owner alone (0600), the public half by everyone
            // (0644).
            replaceServiceFile(dataFolder / samplePluginKeyFile, privateKey, 0600);
            replaceServiceFile(dataFolder / samplePluginPublicKeyFile, publicKey, 0644);
        }
        const security::RsaPrivateKey key(privateKey);
        Poco::JSON::Object manifest;
        manifest.set("platform", platform);
        manifest.set("guid", pluginGuid);
        manifest.set("name", catalogueName);
        manifest.set("version", samplePluginVersion);
        manifest.set("url", backend.url(samplePluginHome));
        // Has to equal the name of the archive's second entry below, which is the program itself.
        manifest.set("executable", "tolvan-sample-plugin");
        // The numbers are Unix permissions stored with each entry; 0755 marks the program as
        // executable, 0644 the manifest as plain data.
        archive = plugin_platform::test::makeTestZip({
            {"manifest.json", samplePluginJsonText(manifest), 0644},
            {"tolvan-sample-plugin", executable, 0755},
        });
        // Made anew on each start over the very bytes that are served, so a rebuilt program or a
        // changed manifest never meets an old signature.
        signature = security::sign(archive, key).encoded();
        // Both lists are filled without the mutex, which is fine only because no handler is
        // registered before serve() below.
        readLinkedAccounts();
        if (const std::string text = readFileContents(dataFolder / sampleOwnedReleasesFile); !text.empty()) {
            // A file that holds something other than a JSON array throws here, and the store is
            // not constructed.
            const auto stored = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Array::Ptr>();
            for (const auto& id : *stored) {
                ownedIds.insert(id.convert<std::string>());
            }
        }
        // Comes last: the handlers read the key, archive, signature and lists that the lines above
        // set.
        serve();
    }

    // An absent or empty file means that no account is linked. It returns early because the parser
    // does not accept an empty text.
    void readLinkedAccounts()
    {
        const std::string text = readFileContents(dataFolder / sampleLinkedAccountsFile);
        if (text.empty()) {
            return;
        }
        const auto stored = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
        for (const auto& [name, value] : *stored) {
            // Each account is kept as the JSON text of its answer, so the handlers can send it or
            // join it into a list without building it again.
            accounts[name] = samplePluginJsonText(value);
        }
    }

    // Static, so that ownedReleaseItems can use it without the handlers' state. For the id "101"
    // the text is {"external_id":"101","platform_id":"itch"}.
    static std::string releaseItem(const std::string& id)
    {
        Poco::JSON::Object item;
        item.set("platform_id", platform);
        item.set("external_id", id);
        return samplePluginJsonText(item);
    }

    // Under the lock.
    void keepOwnedIds()
    {
        // The set makes the ids unique and sorts them as text, so "10" is written before "9".
        Poco::JSON::Array ids;
        for (const std::string& id : ownedIds) {
            ids.add(id);
        }
        replaceServiceFile(dataFolder / sampleOwnedReleasesFile, samplePluginJsonText(ids), 0600);
    }

    // Under the lock.
    void keepLinkedAccounts()
    {
        // The accounts are JSON texts already and are inserted as they stand; passing them through
        // the stringifier would turn them into quoted strings. At the first account the text is
        // just "{", of size 1, so no comma is put before it.
        std::string text = "{";
        for (const auto& [name, account] : accounts) {
            text += (text.size() > 1 ? "," : "") + samplePluginJsonText(name) + ":" + account;
        }
        replaceServiceFile(dataFolder / sampleLinkedAccountsFile, text + "}", 0600);
    }

    // Registers the handlers for the catalogue, the release, its two downloads, the imported games
    // and the account sessions.
    void serve()
    {
        backend.on(cataloguePath, [this](const RecordedRequest&) {
            Poco::JSON::Object::Ptr entry(new Poco::JSON::Object);
            entry->set("platform", platform);
            entry->set("guid", pluginGuid);
            entry->set("name", catalogueName);
            // The same address as the manifest's "url", so the catalogue entry and the unpacked
            // plug-in name one page.
            entry->set("url", backend.url(samplePluginHome));
            entry->set("popular", true);
            entry->set("public_key", publicKey);
            Poco::JSON::Array::Ptr plugins(new Poco::JSON::Array);
            plugins->add(entry);
            Poco::JSON::Object body;
            body.set("plugins", plugins);
            return ScriptedResponse::json(200, samplePluginJsonText(body));
        });
        backend.on(samplePluginRelease, [this](const RecordedRequest&) {
            Poco::JSON::Array::Ptr assets(new Poco::JSON::Array);
            for (const std::string& name :
                 {std::string(samplePluginArchiveName), std::string(samplePluginArchiveName) + ".sig"}) {
                Poco::JSON::Object::Ptr asset(new Poco::JSON::Object);
                asset->set("name", name);
                // Gives, for the archive, the path
                // /downloads/lighthouse/sample-plugin/lighthouse-plugin-1.0.0-macos.zip, which is
                // the one registered for the download below.
                asset->set("browser_download_url",
                           backend.url("/downloads" + std::string(samplePluginHome) + "/" + name));
                assets->add(asset);
            }
            Poco::JSON::Object body;
            body.set("tag_name", std::string("v") + samplePluginVersion);
            body.set("assets", assets);
            return ScriptedResponse::json(200, samplePluginJsonText(body));
        });
        const std::string downloads = "/downloads" + std::string(samplePluginHome) + "/" + samplePluginArchiveName;
        backend.on(downloads, [this](const RecordedRequest&) {
            log("plugin archive served: " + std::string(samplePluginArchiveName));
            ScriptedResponse response = ScriptedResponse::text(200, archive);
            // The archive is binary, so the assignment replaces whatever headers the text answer
            // came with.
            response.headers = {{"Content-Type", "application/octet-stream"}};
            return response;
        });
        backend.on(downloads + ".sig",
                   [this](const RecordedRequest&) { return ScriptedResponse::text(200, signature); });
        serveImportedGames();
        const std::string sessions = "/users/" + userId + "/platform_login_sessions";
        backend.on(sessions, [this](const RecordedRequest& request) {
            if (request.method != "GET") {
                return ScriptedResponse::json(405, R"({"error": "not allowed"})");
            }
            // Another request may link or unlink an account at the same time, and the loop must
            // not walk a map that is changing.
            const std::lock_guard guard(mutex);
            std::string items;
            for (const auto& [name, account] : accounts) {
                // Joins the stored texts with commas; with no account linked the answer is
                // {"items": []}.
                items += (items.empty() ? "" : ",") + account;
            }
            return ScriptedResponse::json(200, R"({"items": [)" + items + "]}");
        });
        // The path is captured by value, because the local string is gone by the time a request
        // arrives.
        backend.onPrefix(sessions + "/", [this, sessions](const RecordedRequest& request) {
            // What follows the slash is the platform: ".../platform_login_sessions/itch" gives
            // "itch". An empty rest or one with a further slash names no account and gets 404.
            const std::string name = request.path.substr(sessions.size() + 1);
            if (name.empty() || name.find('/') != std::string::npos) {
                return ScriptedResponse::json(404, R"({"error": "not found"})");
            }
            return sessionOf(name, request);
        });
    }

    // What the client uploads of the games it imported from the sample store: their ownership, play
    // sessions and achievements, taken and counted; the backend knows nothing more of them.
    void serveImportedGames()
    {
        const std::string owned = "/users/" + userId + "/platforms/" + platform + "/external_releases";
        backend.on(owned, [this](const RecordedRequest& request) {
            if (request.method != "POST") {
                return ScriptedResponse::json(405, R"({"error": "not allowed"})");
            }
            std::vector<std::string> ids;
            try {
                const auto body = Poco::JSON::Parser().parse(request.body).extract<Poco::JSON::Array::Ptr>();
                // A body that is no array throws in the extraction above and gets 400, while an
                // empty array passes and counts as an upload of 0 games.
                for (std::size_t index = 0; body && index < body->size(); ++index) {
                    const auto release = body->getObject(static_cast<unsigned int>(index));
                    if (!release || !release->has("external_id")) {
                        return ScriptedResponse::json(400, R"({"error": "invalid body"})");
                    }
                    // The ids are gathered aside first, so one bad entry refuses the whole upload
                    // and leaves the owned games as they were.
                    ids.push_back(release->get("external_id").convert<std::string>());
                }
            } catch (const std::exception&) {
                return ScriptedResponse::json(400, R"({"error": "invalid body"})");
            }
            {
                // The lock covers the set and its file together, so two uploads cannot write their
                // lists in the wrong order. The log line follows outside it.
                const std::lock_guard guard(mutex);
                ownedIds.insert(ids.begin(), ids.end());
                keepOwnedIds();
            }
            // Counts the entries of this upload, not the new ones: sending "101" twice logs 2
            // while the set holds it once.
            log("owned games uploaded: " + std::string(platform) + " " + std::to_string(ids.size()));
            return ScriptedResponse::json(201, "{}");
        });
        backend.onPrefix(owned + "/", [this, owned](const RecordedRequest& request) {
            const std::string id = request.path.substr(owned.size() + 1);
            const std::lock_guard guard(mutex);
            // Comes before the look at the method, so a game that was not uploaded gets 404 for
            // every method.
            if (!ownedIds.contains(id)) {
                return ScriptedResponse::json(404, R"({"error": "not owned"})");
            }
            if (request.method == "GET") {
                return ScriptedResponse::json(200, releaseItem(id));
            }
            ScriptedResponse response;
            response.status = 204;
            return response;
        });
        // The games database's entries of the store's games: their titles in the library.
        const std::pair<const char*, const char*> titles[] = {
            {"101", "Beacon Keeper"}, {"102", "Tide Charts"}, {"103", "Fog Signal"}};
        // Each answer is built once here and captured by value, so its handler touches no shared
        // state and needs no lock.
        for (const auto& [id, name] : titles) {
            Poco::JSON::Object release;
            release.set("platform_id", platform);
            release.set("external_id", id);
            Poco::JSON::Object::Ptr title = new Poco::JSON::Object;
            title->set("*", name);
            release.set("title", title);
            release.set("type", "game");
            Poco::JSON::Object::Ptr game = new Poco::JSON::Object;
            game->set("id", std::string("lighthouse-") + id);
            release.set("game", game);
            // The last argument is the release key, "itch_101" for the first game.
            addSampleCoverImages(release, backend.host(), std::string(platform) + "_" + id);
            const std::string body = samplePluginJsonText(release);
            backend.on("/platforms/" + std::string(platform) + "/external_releases/" + id,
                       [body](const RecordedRequest&) { return ScriptedResponse::json(200, body); });
        }
        const std::string releases = "/external_releases/" + std::string(platform) + "_";
        backend.onPrefix(releases, [this, releases](const RecordedRequest& request) {
            // Splits the rest of the path at its first slash: "101/users/7/achievements" gives the
            // game "101" and the remainder "/users/7/achievements". Without a slash the whole rest
            // is the game and the remainder is empty, which ends in the 404 below unless it is a
            // play request.
            const std::string rest = request.path.substr(releases.size());
            const std::string game = rest.substr(0, rest.find('/'));
            const std::string what = rest.substr(game.size());
            const std::string user = "/users/" + userId;
            // Both forms, with and without the user, are answered alike. An upload is logged with
            // its release key and not kept, so a later read still gets an empty list.
            if (what == "/achievements" || what == user + "/achievements") {
                if (request.method == "POST") {
                    log("external achievements stored: " + std::string(platform) + "_" + game);
                    return ScriptedResponse::json(201, "{}");
                }
                return ScriptedResponse::json(200, R"({"items": []})");
            }
            if (what == "/achievements_stats") {
                return ScriptedResponse::json(200, R"({"total_count": 0})");
            }
            // Takes the whole request, since answerRelease reads the path itself, and holds no
            // lock of this store: the play times have their own mutex.
            if (auto played = playTimes.answerRelease(request)) {
                return std::move(*played);
            }
            return ScriptedResponse::json(404, R"({"error": "not found"})");
        });
    }

    // Reads, unlinks, renames or links one platform's account, according to the method. The lock
    // is held from the lookup to the end, because the iterator and the decisions taken from it are
    // valid only while no other request changes the map. The log is called under it too, so the
    // callback must not ask this store for anything that takes the mutex.
    ScriptedResponse sessionOf(const std::string& name, const RecordedRequest& request)
    {
        const std::lock_guard guard(mutex);
        const auto found = accounts.find(name);
        if (request.method == "GET") {
            return found == accounts.end() ? ScriptedResponse::json(404, R"({"error": "not linked"})")
                                           : ScriptedResponse::json(200, found->second);
        }
        if (request.method == "DELETE") {
            if (found == accounts.end()) {
                return ScriptedResponse::json(404, R"({"error": "not linked"})");
            }
            // The iterator is invalid after this; the log line below uses the caller's name, which
            // does not belong to the erased entry.
            accounts.erase(found);
            keepLinkedAccounts();
            log("external account unlinked: " + name);
            return ScriptedResponse::json(200, "{}");
        }
        if (request.method != "PUT" && request.method != "POST") {
            return ScriptedResponse::json(405, R"({"error": "not allowed"})");
        }
        // A body that does not parse, or is no object, leaves the pointer null, so one check
        // answers both with 400.
        Poco::JSON::Object::Ptr body;
        try {
            body = Poco::JSON::Parser().parse(request.body).extract<Poco::JSON::Object::Ptr>();
        } catch (const std::exception&) {
        }
        if (!body) {
            return ScriptedResponse::json(400, R"({"error": "invalid body"})");
        }
        if (request.method == "POST") {
            if (found == accounts.end() || !body->has("username")) {
                return ScriptedResponse::json(found == accounts.end() ? 404 : 400, R"({"error": "not linked"})");
            }
            // Only the username changes: the stored text is parsed, that one member is set and the
            // result is stored again with its other members.
            auto account = Poco::JSON::Parser().parse(found->second).extract<Poco::JSON::Object::Ptr>();
            account->set("username", body->get("username"));
            found->second = samplePluginJsonText(account);
            keepLinkedAccounts();
            return ScriptedResponse::json(200, "{}");
        }
        if (!body->has("external_user_id") || !body->has("login_date")) {
            return ScriptedResponse::json(400, R"({"error": "invalid body"})");
        }
        // Built from the named members alone, so anything else in the body is dropped, and the
        // platform comes from the path rather than from the body.
        Poco::JSON::Object account;
        account.set("platform", name);
        account.set("external_user_id", body->get("external_user_id"));
        account.set("login_date", body->get("login_date"));
        // A null username is treated like an absent one, so the stored answer has no such member.
        if (body->has("username") && !body->isNull("username")) {
            account.set("username", body->get("username"));
        }
        account.set("trusted", false);
        const std::string text = samplePluginJsonText(account);
        if (found != accounts.end()) {
            const auto linked = Poco::JSON::Parser().parse(found->second).extract<Poco::JSON::Object::Ptr>();
            // Compared as text, so the number 42 and the string "42" are the same user. Another
            // user gets 409 until the first is unlinked with DELETE; the same user may log in
            // again.
            if (linked->getValue<std::string>("external_user_id") !=
                body->get("external_user_id").convert<std::string>()) {
                return ScriptedResponse::json(409, R"({"error": "another account is linked"})");
            }
        }
        // Replaces the entry whole: a username stored earlier remains only if this body carries it
        // again.
        accounts[name] = text;
        keepLinkedAccounts();
        log("external account linked: " + name + " " + body->get("external_user_id").convert<std::string>());
        ScriptedResponse response;
        response.status = 204;
        return response;
    }

    // Not owned, like the play times below; both have to outlive this object.
    HttpsStandIn& backend;
    std::filesystem::path dataFolder;
    std::string userId;
    std::function<void(const std::string&)> log;
    SamplePlayTimes& playTimes;
    // This, the archive and the signature are set before serve() and not changed later, so the
    // handlers read them without the mutex.
    std::string publicKey;
    std::string archive;
    std::string signature;
    // Guards the two containers below and the writing of their files. It is not recursive, so the
    // functions marked as under the lock do not take it themselves.
    std::mutex mutex;
    // Per platform, the account's backend answer.
    std::map<std::string, std::string> accounts;
    // The store's games the client uploaded as owned.
    std::set<std::string> ownedIds;
};

SamplePluginStore::SamplePluginStore(HttpsStandIn& backend, std::filesystem::path dataFolder,
                                     const std::filesystem::path& program, std::uint64_t userId,
                                     std::function<void(const std::string&)> log, SamplePlayTimes& playTimes)
    : m_impl(std::make_unique<Impl>(backend, std::move(dataFolder), program, userId, std::move(log), playTimes))
{
}

// Defined here because the header only declares Impl, and the unique_ptr needs the complete type
// to delete it.
SamplePluginStore::~SamplePluginStore() = default;

// Returns copies made under the lock, so the caller can use them while uploads go on.
std::vector<std::string> SamplePluginStore::ownedReleaseItems() const
{
    const std::lock_guard guard(m_impl->mutex);
    std::vector<std::string> items;
    for (const std::string& id : m_impl->ownedIds) {
        items.push_back(Impl::releaseItem(id));
    }
    return items;
}

Poco::JSON::Object::Ptr SamplePluginStore::clientSettings() const
{
    Poco::JSON::Object::Ptr settings = new Poco::JSON::Object;
    settings->set("availablePluginsListUrl", m_impl->backend.url(cataloguePath));
    const std::string host = m_impl->backend.host();
    settings->set("pluginsWebHost", host.substr(0, host.rfind(':')));
    settings->set("pluginsApiHost", host.substr(0, host.rfind(':')));
    return settings;
}

}  // namespace tolvan::test_support::local_services
