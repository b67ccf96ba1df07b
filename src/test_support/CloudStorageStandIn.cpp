/*
 * Runs a cloud save storage for tests: it serves files held in memory over HTTPS and carries out
 * the synchronisations that clients request in frames of the local service. A start frame gets a
 * worker thread of its own, which lists the cloud's files, compares them with the local saves and
 * the hashes left by earlier synchronisations, and plans steps from the differences. The steps
 * then run in order, and the outcome goes back as a notification. Separate mutexes guard the
 * storage with its counters, the history file and the observers. The workers must be joined before
 * the storage stops, since they send requests to it.
 */
#include "test_support/CloudStorageStandIn.h"

#include "test_support/CloudStorageLocalSaves.h"
#include "test_support/FileContents.h"
#include "test_support/LocalServiceStandIn.h"

#include <tolvan_communication_service.pb.h>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

namespace tolvan::test_support {

namespace {

namespace cs = protocols::communication_service;
namespace fs = std::filesystem;

// The sort and the types of the frames in both directions: observeOwn acts on the start and abort
// types, and the other three are sent back with the same sort.
constexpr std::uint32_t commSort = 1;
constexpr std::uint32_t startSyncType = 51;
constexpr std::uint32_t progressType = 53;
constexpr std::uint32_t successType = 54;
constexpr std::uint32_t failureType = 55;
constexpr std::uint32_t abortSyncType = 56;

// Bits of the request's modifier_flags, tested by mask so that they combine: 9 is doNotPull
// together with doNotUseDatabase.
constexpr std::uint32_t doNotPull = 1;
constexpr std::uint32_t doNotPush = 2;
constexpr std::uint32_t restoreMissing = 4;
constexpr std::uint32_t doNotUseDatabase = 8;
constexpr std::uint32_t disableLocalDeletion = 32;

// The text by which contents are compared: the hash, a dash and the length. std::hex stays set on
// the stream, so the length is hexadecimal too: 20 bytes end in "-14". The plan compares these
// texts from both sides, so the listing and the local saves must both go through this function.
std::string storageHash(const std::string& bytes)
{
    std::ostringstream text;
    text << std::hex << std::hash<std::string>{}(bytes) << '-' << bytes.size();
    return text.str();
}

// The encoded characters include the tab and the line end that separate fields and lines in the
// listing and the history file, and the '/' that separates a request's segments. A name like "a/b"
// thus travels as the single segment "a%2Fb".
std::string percentEncoded(const std::string& text)
{
    std::string encoded;
    Poco::URI::encode(text, "/?#%&=+\t\n ", encoded);
    return encoded;
}

// Applied after the text was split, not before: decoded, "a%2Fb" contains a separator again and
// would fall into two parts.
std::string percentDecoded(const std::string& text)
{
    std::string decoded;
    Poco::URI::decode(text, decoded);
    return decoded;
}

// Empty parts in the middle are kept, so "a//b" gives "a", "" and "b", but a separator at the very
// end adds no empty part. A listing that ends in a line end therefore yields no extra line, and an
// empty text yields no parts.
std::vector<std::string> splitOn(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

// A relative name of plain components only.
bool isSafeStorageName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) {
        return false;
    }
    for (const auto& part : splitOn(name, '/')) {
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
    }
    return true;
}

// The location's folder itself is a link. A missing folder is none: it is created when a save
// comes down.
bool isLinkedFolder(const fs::path& folder)
{
    // A trailing separator would make the status follow the link.
    auto text = folder.string();
    // The size check keeps "/" itself from becoming an empty path.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    // With an error code the status of a missing folder is returned instead of thrown, and counts
    // as no link.
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(text, error));
}

// Neither the folder nor any entry on the way from it to the name's file is a link.
bool reachesWithoutLinks(const fs::path& folder, const std::string& name)
{
    if (isLinkedFolder(folder)) {
        return false;
    }
    // Goes one component deeper at a time, because a link in the middle diverts the path as much
    // as one at the end: for "a/b" it looks at folder/a, then at folder/a/b. An entry that does
    // not exist yet is no link, so a new save may come down.
    fs::path path = folder;
    for (const auto& part : splitOn(name, '/')) {
        path /= part;
        std::error_code error;
        const auto status = fs::symlink_status(path, error);
        if (!error && fs::is_symlink(status)) {
            return false;
        }
    }
    return true;
}

// The path as the kernel resolves it: the longest part of it that exists, with its links and ".."
// resolved, and after it the names that do not exist yet, which must be plain; none for a relative
// path or one the kernel cannot resolve.
std::optional<fs::path> resolvedAsTheKernelDoes(const fs::path& path)
{
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    // Names are cut from the end until the rest exists, so they are collected last first and put
    // back in reverse. With only /data present, /data/x/y collects "y", then "x", resolves /data
    // and returns /data/x/y.
    std::vector<std::string> missing;
    fs::path existing = path;
    while (true) {
        char resolved[PATH_MAX];
        if (::realpath(existing.c_str(), resolved) != nullptr) {
            fs::path whole(resolved);
            for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
                whole /= *name;
            }
            return whole;
        }
        // Only a missing entry is a reason to try the parent. Another error, such as a denied
        // folder, ends the search, and so does reaching "/", which has no parent left to try.
        if (errno != ENOENT || !existing.has_relative_path()) {
            return std::nullopt;
        }
        // A trailing separator names no file of its own.
        const std::string name = existing.filename().string();
        if (!name.empty()) {
            // Nothing can resolve ".." behind a folder that does not exist, and appending it as
            // text could lead the result out of the part that was resolved. /data/new/../x is
            // therefore turned down while /data/new is missing.
            if (name == "." || name == "..") {
                return std::nullopt;
            }
            missing.push_back(name);
        }
        existing = existing.parent_path();
    }
}

// The folder as the kernel resolves it, when that lies in the root (itself resolved) or is it.
std::optional<fs::path> folderInRoot(const fs::path& root, const fs::path& folder)
{
    const auto resolved = resolvedAsTheKernelDoes(folder);
    if (!resolved) {
        return std::nullopt;
    }
    const std::string text = resolved->string();
    const std::string rootText = root.string();
    // A common beginning is not enough: with the root /data, the folder /database begins with the
    // same text but has no '/' after it and is turned down, while /data/saves passes. The root "/"
    // already ends in the separator, so the next character is not looked at for it.
    if (text == rootText || (text.size() > rootText.size() && text.compare(0, rootText.size(), rootText) == 0 &&
                             (rootText == "/" || text[rootText.size()] == '/'))) {
        return resolved;
    }
    return std::nullopt;
}

std::string freshStorageCredential()
{
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw std::runtime_error("no random bytes for the cloud storage's credential");
    }
    std::string text;
    static constexpr char digits[] = "0123456789abcdef";
    for (const unsigned char byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

}  // namespace

// The records the stand-in's own class captures in its lambdas live in a named namespace: GCC
// rejects a member's lambda that holds a type of an anonymous namespace in a source a unity batch
// includes.
namespace cloud_storage_records {

// One parsed line of the storage's listing. The hash takes the place of the content, so planning
// downloads no file; the size goes into the quota sum and the time into the details of a conflict.
struct RemoteEntry {
    std::uint64_t size = 0;
    std::uint32_t modified = 0;
    std::string hash;
};

// No kind deletes in the cloud: a save that is missing here while the cloud's copy is unchanged
// stays in the cloud.
enum class PlannedKind { Push, Pull, DeleteLocal };

// The folder is the resolved one, not the path from the request, because both the history key and
// the path below the root are derived from it. The content is not kept: a step reads or fetches it
// when its turn comes.
struct PlannedStep {
    PlannedKind kind;
    std::string location;
    fs::path folder;
    std::string name;
};

}  // namespace cloud_storage_records

using cloud_storage_records::LocalSave;
using cloud_storage_records::localSaves;
using cloud_storage_records::PlannedKind;
using cloud_storage_records::PlannedStep;
using cloud_storage_records::readLocalSave;
using cloud_storage_records::RemoteEntry;
using cloud_storage_records::removeLocalSave;
using cloud_storage_records::writeLocalSave;

// Shared by the HTTP handler, the frame observer, the workers and the public methods, which take
// `mutex` before they touch the stored files, holds and counters. The callbacks capture its
// address, so it must stay in place until the owner's destructor has detached them and joined the
// workers.
struct CloudStorageStandIn::Impl {
    struct StoredFile {
        std::string bytes;
        std::uint32_t modified = 0;
    };
    using FileKey = std::tuple<std::string, std::string, std::string>;
    // What a synchronisation left is kept per client, location, local folder and name: the same
    // location synchronised into another folder (a backup) has a history of its own.
    using StateKey = std::tuple<std::string, std::string, std::string, std::string>;

    // `this->root` is the member; the parameter of the same name is already moved from when the
    // folder is opened. This relies on `root` being declared before `rootDescriptor`, as members
    // are initialised in the order of their declaration.
    Impl(LocalServiceStandIn& service, fs::path root)
        : service(service), root(std::move(root)),
          rootDescriptor(::open(this->root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
          credential("Bearer " + freshStorageCredential())
    {
        if (rootDescriptor < 0) {
            throw std::invalid_argument("The cloud storage's data root '" + this->root.string() +
                                        "' cannot be opened: " + std::strerror(errno));
        }
    }
    // The workers reach the saves through this descriptor, so they must have ended by now; the
    // owner's destructor joins them before it releases this object.
    ~Impl() { ::close(rootDescriptor); }
    // A copy would close the same descriptor a second time.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    LocalServiceStandIn& service;
    // The data root, resolved: no synchronisation reads or writes outside it.
    const fs::path root;
    // The root as opened: every file of a synchronisation is reached from it.
    const int rootDescriptor;
    // What the storage asks of every request: the service's own, made for this run.
    const std::string credential;
    HttpsStandIn storage;
    TemporaryDirectory stateFolder;
    // Guards the state file's read-merge-write; synchronisations of several clients run at once.
    std::mutex stateMutex;

    // `changed` is notified after any change that can end a wait: a start, a finish, an abort, a
    // release of the holds or the shutdown. New state that a wait depends on must be changed under
    // `mutex` and notified in the same way.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<FileKey, StoredFile> files;
    // Goes up by one with each stored file, so a later store has a later time however quickly they
    // follow each other. The first file gets 1700000001.
    std::uint32_t clock = 1700000000;
    // Bytes allowed per client, summed over its locations; none means no limit.
    std::optional<std::uint64_t> quota;
    // Two places to stop: `held` stops a synchronisation after its first step, with part of the
    // work done, `heldBeforeStart` before it has read the history or looked at a folder.
    bool held = false;
    bool heldBeforeStart = false;
    bool stopping = false;
    // Totals since construction that are not reset, so a test waits for an absolute count.
    // `refused` counts location folders as well as names.
    std::size_t started = 0;
    std::size_t finished = 0;
    std::size_t refused = 0;
    // Client ids, not single synchronisations: an abort stays noted until the client's next start
    // frame removes it.
    std::set<std::string> abortRequested;
    // Threads that have finished stay here as well, until the destructor joins them.
    std::vector<std::thread> workers;
    // Under their own lock: they are called without the storage's.
    mutable std::mutex observersMutex;
    std::function<void(const std::string&)> activityObserver;
    std::function<void(const LocalServiceFrame&)> otherFrameObserver;

    // The observer is copied under its lock and called after the lock is released. It may
    // therefore replace itself through setActivityObserver, which would otherwise wait for a lock
    // its own thread holds.
    void tellActivity(const std::string& line) const
    {
        std::function<void(const std::string&)> observer;
        {
            const std::lock_guard lock(observersMutex);
            observer = activityObserver;
        }
        if (observer) {
            observer(line);
        }
    }

    // Gives the word used in the activity line; FAILURE_REASON_UNDEFINED falls into the default
    // and reads "failed".
    static const char* failureOutcome(const cs::StorageSynchronizationFailureNotification& failure)
    {
        switch (failure.failure_reason()) {
        case cs::StorageSynchronizationFailureNotification::FAILURE_REASON_CONFLICT:
            return "conflict";
        case cs::StorageSynchronizationFailureNotification::FAILURE_REASON_QUOTA_EXCEEDED:
            return "quota-exceeded";
        case cs::StorageSynchronizationFailureNotification::FAILURE_REASON_ABORTED:
            return "aborted";
        default:
            return "failed";
        }
    }

    fs::path stateFile() const { return stateFolder / "sync-state"; }

    // Gives the folder's part of the history key. Planning and execution must both use it, or a
    // step would store its hash under a key that the next plan does not look up.
    static std::string folderText(const fs::path& folder) { return fs::absolute(folder).lexically_normal().string(); }

    // What the last synchronisations left: content hash by client, location, folder and name.
    std::map<StateKey, std::string> readState() const
    {
        std::map<StateKey, std::string> state;
        std::ifstream stream(stateFile());
        std::string line;
        while (std::getline(stream, line)) {
            const auto fields = splitOn(line, '\t');
            // A line without exactly five fields is passed over. The hash is taken as it stands,
            // since storageHash writes nothing but hexadecimal digits and a dash, which need no
            // encoding.
            if (fields.size() == 5) {
                state[{percentDecoded(fields[0]), percentDecoded(fields[1]), percentDecoded(fields[2]),
                       percentDecoded(fields[3])}] = fields[4];
            }
        }
        return state;
    }

    // Applies one synchronisation's changes (a hash, or none for a name it removed) to what is
    // stored now, so that synchronisations running side by side keep each other's.
    void mergeState(const std::map<StateKey, std::optional<std::string>>& changes)
    {
        if (changes.empty()) {
            return;
        }
        // Held from the reading to the rename. If two synchronisations read the same state, the
        // one that writes last would drop the other's changes.
        const std::lock_guard lock(stateMutex);
        auto state = readState();
        for (const auto& [key, hash] : changes) {
            if (hash) {
                state[key] = *hash;
            } else {
                state.erase(key);
            }
        }
        // Synchronisations read the history without this lock when they start. Writing a second
        // file and renaming it over the first lets such a reader find either the old state or the
        // new one, not half of one. The inner block closes the stream first, so that its buffer is
        // written out before the rename.
        const auto temporary = stateFile().string() + ".new";
        {
            std::ofstream stream(temporary, std::ios::trunc);
            for (const auto& [key, hash] : state) {
                stream << percentEncoded(std::get<0>(key)) << '\t' << percentEncoded(std::get<1>(key)) << '\t'
                       << percentEncoded(std::get<2>(key)) << '\t' << percentEncoded(std::get<3>(key)) << '\t' << hash
                       << '\n';
            }
        }
        fs::rename(temporary, stateFile());
    }

    // Answers the requests below "/storage/", the prefix the constructor registers, so the path is
    // long enough to cut that prefix off. Two further segments name a location, whose files can be
    // listed; three name a file, which can be read or stored.
    ScriptedResponse serve(const RecordedRequest& request)
    {
        // Nothing is read or stored for a request without the service's credential.
        const std::string given = request.header("Authorization").value_or("");
        // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must match
        // first. Its running time does not depend on where the bytes differ.
        if (given.size() != credential.size() || CRYPTO_memcmp(given.data(), credential.data(), given.size()) != 0) {
            return ScriptedResponse::text(401, "a credential is needed");
        }
        // Split while still encoded, so an encoded '/' in a client, location or file name stays
        // inside its segment.
        const auto segments = splitOn(request.path.substr(std::string("/storage/").size()), '/');
        if (segments.size() < 2 || segments.size() > 3) {
            return ScriptedResponse::text(404, "no such storage");
        }
        const auto client = percentDecoded(segments[0]);
        const auto location = percentDecoded(segments[1]);
        const std::lock_guard lock(mutex);
        // A location without files gives an empty list with status 200, not 404, so a first
        // synchronisation goes on and plans its uploads.
        if (segments.size() == 2 && request.method == "GET") {
            std::string listing;
            for (const auto& [key, file] : files) {
                if (std::get<0>(key) == client && std::get<1>(key) == location) {
                    listing += percentEncoded(std::get<2>(key)) + '\t' + std::to_string(file.bytes.size()) + '\t' +
                               std::to_string(file.modified) + '\t' + storageHash(file.bytes) + '\n';
                }
            }
            return ScriptedResponse::text(200, listing);
        }
        if (segments.size() != 3) {
            return ScriptedResponse::text(405, "not allowed");
        }
        const FileKey key{client, location, percentDecoded(segments[2])};
        if (request.method == "GET") {
            const auto found = files.find(key);
            return found == files.end() ? ScriptedResponse::text(404, "no such file")
                                        : ScriptedResponse::text(200, found->second.bytes);
        }
        if (request.method == "PUT") {
            // Storing replaces the former content and gives the file a new time, even when the
            // bytes are the same. The 204 is what the upload step checks for.
            files[key] = StoredFile{request.body, ++clock};
            tellActivity("stored " + percentEncoded(client) + "/" + percentEncoded(location) + "/" +
                         percentEncoded(std::get<2>(key)) + " " + std::to_string(request.body.size()));
            return ScriptedResponse::text(204, "");
        }
        return ScriptedResponse::text(405, "not allowed");
    }

    // One request to the storage over TLS, trusting only the test authority.
    std::pair<int, std::string> call(const std::string& method, const std::string& path, const std::string& body = {})
    {
        // Built once, by the first caller, and shared by all workers; the initialisation of a
        // local static is safe against threads that arrive together. The session is new for each
        // request, so workers share no connection.
        static const Poco::Net::Context::Ptr context =
            new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", HttpsStandIn::caCertificateFile(),
                                   Poco::Net::Context::VERIFY_STRICT);
        Poco::Net::HTTPSClientSession session("127.0.0.1", storage.port(), context);
        Poco::Net::HTTPRequest request(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
        request.set("Authorization", credential);
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        session.sendRequest(request) << body;
        Poco::Net::HTTPResponse response;
        std::istream& stream = session.receiveResponse(response);
        std::string answer;
        Poco::StreamCopier::copyToString(stream, answer);
        return {static_cast<int>(response.getStatus()), std::move(answer)};
    }

    // The name is encoded as a whole, so a save in a subfolder still makes three segments: "a/b"
    // ends the path as "a%2Fb", which serve decodes back to "a/b".
    static std::string filePath(const std::string& client, const std::string& location, const std::string& name)
    {
        return "/storage/" + percentEncoded(client) + "/" + percentEncoded(location) + "/" + percentEncoded(name);
    }

    void observe(const LocalServiceFrame& frame)
    {
        observeOwn(frame);
        std::function<void(const LocalServiceFrame&)> observer;
        {
            const std::lock_guard lock(observersMutex);
            observer = otherFrameObserver;
        }
        if (observer) {
            observer(frame);
        }
    }

    void observeOwn(const LocalServiceFrame& frame)
    {
        // An absent `oseq` counts as zero, and such frames are passed over.
        if (frame.header.sort != commSort || frame.header.oseq.value_or(0) == 0) {
            return;
        }
        if (frame.header.type == abortSyncType) {
            cs::AbortStorageSynchronizationRequest abort;
            if (abort.ParseFromString(frame.content)) {
                // The notification wakes a synchronisation of this client that is waiting in a
                // hold; otherwise it would not notice the abort before the release.
                const std::lock_guard lock(mutex);
                abortRequested.insert(abort.client_id());
                changed.notify_all();
            }
            return;
        }
        if (frame.header.type != startSyncType) {
            return;
        }
        cs::StartStorageSynchronizationRequest request;
        if (!request.ParseFromString(frame.content)) {
            return;
        }
        const std::lock_guard lock(mutex);
        // Checked under the same lock with which the destructor takes the workers away, so no
        // thread can be added after that and be left without a join.
        if (stopping) {
            return;
        }
        // Removes an abort meant for an earlier synchronisation of this client, which would
        // otherwise end the new one as well.
        abortRequested.erase(request.client_id());
        ++started;
        changed.notify_all();
        // Runs on its own thread, so the frame observer returns at once and can still receive the
        // abort. The request is captured by value because the local one is gone when this method
        // returns.
        workers.emplace_back([this, request] { synchronise(request); });
    }

    // The caller must hold `mutex`. Shutdown counts as an abort for every client, which is what
    // lets the destructor end waiting workers.
    bool isAborted(const std::string& client) const { return abortRequested.count(client) != 0 || stopping; }

    void notifyProgress(const std::string& client, std::uint32_t current, std::uint32_t total)
    {
        cs::StorageSynchronizationProgressNotification progress;
        progress.set_current(current);
        progress.set_total(total);
        progress.set_client_id(client);
        service.sendNotification(commSort, progressType, progress.SerializeAsString());
    }

    // Fills in the client id itself, so callers set just the reason and its details.
    void notifyFailure(const std::string& client, cs::StorageSynchronizationFailureNotification& failure)
    {
        failure.set_client_id(client);
        service.sendNotification(commSort, failureType, failure.SerializeAsString());
        tellActivity("synced " + percentEncoded(client) + " " + failureOutcome(failure));
    }

    // Called after the outcome has been sent and the history written, so a test that waited for
    // the count finds both done.
    void finish()
    {
        const std::lock_guard lock(mutex);
        ++finished;
        changed.notify_all();
    }

    // An exception that left the thread's function would end the whole process, so it is turned
    // into a failure notification here, for instance when a request to the storage cannot be made.
    // finish follows on both ways, or waiting tests would run into their timeout.
    void synchronise(const cs::StartStorageSynchronizationRequest& request)
    {
        try {
            synchroniseLocations(request);
        } catch (const std::exception&) {
            cs::StorageSynchronizationFailureNotification failure;
            failure.set_failure_reason(cs::StorageSynchronizationFailureNotification::FAILURE_REASON_UNDEFINED);
            notifyFailure(request.client_id(), failure);
        }
        finish();
    }

    // Works in phases: check the folders, compare both sides, test for conflict and quota, then
    // carry out the steps. The early returns lie before the first step and before the history is
    // merged, so a refused synchronisation leaves the saves, the storage and the history as they
    // were.
    void synchroniseLocations(const cs::StartStorageSynchronizationRequest& request)
    {
        const std::string client = request.client_id();
        {
            // An abort ends this wait too, but not yet the synchronisation; the abort is evaluated
            // in afterStep.
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !heldBeforeStart || isAborted(client); });
        }
        const std::uint32_t flags = request.modifier_flags();
        const auto policy = request.policy();
        // Without the database a synchronisation neither reads nor leaves a history: what it finds
        // on both sides is all it knows, and the next synchronisation knows what the one before it
        // left.
        const bool useDatabase = (flags & doNotUseDatabase) == 0;
        const auto state = useDatabase ? readState() : std::map<StateKey, std::string>{};
        std::map<StateKey, std::optional<std::string>> stateChanges;

        // A location folder that is itself a link is refused as the links inside a folder are, in
        // both directions, and so is one that the kernel resolves to a place outside the data root:
        // before anything is read or written, so neither side changes. The folders are used as
        // resolved from here on.
        std::map<std::string, fs::path> folders;
        for (const auto& location : request.locations()) {
            if (location.path().empty()) {
                continue;
            }
            // One refused folder ends the request for all its locations, since this loop runs
            // before any of them is compared. Locations with an empty path are skipped here and in
            // the planning loop alike, which is why folders.at finds its entry there.
            const auto inRoot = isLinkedFolder(location.path()) ? std::nullopt : folderInRoot(root, location.path());
            if (inRoot) {
                folders[location.path()] = *inRoot;
            } else {
                {
                    const std::lock_guard lock(mutex);
                    ++refused;
                }
                cs::StorageSynchronizationFailureNotification failure;
                failure.set_failure_reason(cs::StorageSynchronizationFailureNotification::FAILURE_REASON_UNDEFINED);
                notifyFailure(client, failure);
                return;
            }
        }

        std::vector<PlannedStep> steps;
        std::vector<std::pair<StateKey, std::string>> unchanged;
        std::uint32_t conflictLocal = 0;
        std::uint32_t conflictRemote = 0;
        bool conflict = false;
        bool failed = false;
        std::uint64_t toUpload = 0;
        std::uint64_t replaced = 0;

        for (const auto& location : request.locations()) {
            if (location.path().empty()) {
                continue;
            }
            const fs::path folder = folders.at(location.path());
            const auto folderKey = folderText(folder);
            // Gives the path relative to the root's descriptor: with the root /data, /data/saves
            // becomes "saves" and /data itself becomes ".".
            const auto local = localSaves(rootDescriptor, folder.lexically_relative(root));
            std::map<std::string, RemoteEntry> remote;
            const auto [status, listing] =
                call("GET", "/storage/" + percentEncoded(client) + "/" + percentEncoded(location.name()));
            // The other locations are still synchronised, but the outcome will be a failure.
            if (status != 200) {
                failed = true;
                continue;
            }
            for (const auto& line : splitOn(listing, '\n')) {
                const auto fields = splitOn(line, '\t');
                if (fields.size() != 4) {
                    continue;
                }
                const auto name = percentDecoded(fields[0]);
                // Names come from the storage and become local paths, so they are checked before
                // they enter the plan. A refused name is counted and makes the outcome a failure,
                // while the remaining names go on.
                if (!isSafeStorageName(name) || !reachesWithoutLinks(folder, name)) {
                    const std::lock_guard lock(mutex);
                    ++refused;
                    failed = true;
                    continue;
                }
                remote[name] =
                    RemoteEntry{std::stoull(fields[1]), static_cast<std::uint32_t>(std::stoul(fields[2])), fields[3]};
            }
            // The union of both sides, so a name present on just one of them is considered too.
            // The set is ordered, so the steps of a location follow the order of the names.
            std::set<std::string> names;
            for (const auto& [name, save] : local) {
                names.insert(name);
            }
            for (const auto& [name, entry] : remote) {
                names.insert(name);
            }
            for (const auto& name : names) {
                const StateKey key{client, location.name(), folderKey, name};
                const auto localSave = local.find(name);
                const auto remoteEntry = remote.find(name);
                const std::optional<std::string> localHash =
                    localSave == local.end() ? std::nullopt : std::optional(storageHash(localSave->second.bytes));
                const std::optional<std::string> remoteHash =
                    remoteEntry == remote.end() ? std::nullopt : std::optional(remoteEntry->second.hash);
                // The base is the hash both sides had when they last agreed or were counted as
                // seen. Comparing each side with it tells which one has changed since: with base
                // A, local A and cloud B the cloud changed, with local B and cloud A this computer
                // did. A missing base equals neither hash.
                const auto baseFound = state.find(key);
                const std::optional<std::string> base =
                    baseFound == state.end() ? std::nullopt : std::optional(baseFound->second);
                // The sums for the quota grow only with a push that is really planned. `replaced`
                // is the size of the cloud's copy that the upload will overwrite.
                const auto push = [&] {
                    if ((flags & doNotPush) == 0) {
                        steps.push_back({PlannedKind::Push, location.name(), folder, name});
                        toUpload += localSave->second.bytes.size();
                        replaced += remoteEntry == remote.end() ? 0 : remoteEntry->second.size;
                    }
                };
                const auto pull = [&] {
                    if ((flags & doNotPull) == 0) {
                        steps.push_back({PlannedKind::Pull, location.name(), folder, name});
                    }
                };
                // Each name comes from at least one side, so equal hashes mean that both exist and
                // localHash can be read. The pair is recorded even without a step, which gives
                // files that already matched a base for the next comparison.
                if (localHash == remoteHash) {
                    unchanged.emplace_back(key, *localHash);
                } else if (!remoteHash) {
                    // Gone from the cloud but unchanged here since the last synchronisation means
                    // it was deleted there, so the local copy goes too. With no base, or a
                    // different one, the local save is new or edited and goes up instead. A
                    // deletion is a change coming from the cloud, so doNotPull holds it back as
                    // well.
                    if (base && base == localHash) {
                        if ((flags & disableLocalDeletion) == 0 && (flags & doNotPull) == 0) {
                            steps.push_back({PlannedKind::DeleteLocal, location.name(), folder, name});
                        }
                    } else {
                        push();
                    }
                } else if (!localHash) {
                    // With a base equal to the cloud's hash, the save was here before and was
                    // removed on this computer; it is not fetched again unless restoreMissing asks
                    // for it. With no base it is new to this computer, and with a different one
                    // the cloud has changed since, so both are pulled.
                    if (!base || base != remoteHash || (flags & restoreMissing) != 0) {
                        pull();
                    }
                } else if (base == localHash) {
                    pull();
                } else if (base == remoteHash) {
                    // Only this computer has changed, so pushing overwrites nothing new in the
                    // cloud.
                    push();
                } else if (policy == cs::SYNCHRONIZATION_POLICY_PREFER_LOCAL) {
                    push();
                    // The user kept this computer's save where pushing is not allowed (a pull-only
                    // sync before a game): the cloud's copy counts as seen, so the next push
                    // replaces it instead of meeting the same conflict again.
                    if ((flags & doNotPush) != 0) {
                        unchanged.emplace_back(key, *remoteHash);
                    }
                } else if (policy == cs::SYNCHRONIZATION_POLICY_PREFER_REMOTE) {
                    pull();
                    if ((flags & doNotPull) != 0) {
                        // The mirror case: the local hash becomes the base, so the next
                        // synchronisation that may pull sees a change in the cloud alone and takes
                        // it without a conflict.
                        unchanged.emplace_back(key, *localHash);
                    }
                } else if (policy == cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT) {
                    // The loop goes on after a conflict, so the reported times are the latest
                    // among all conflicting saves of the request, each side on its own. Times of
                    // 100 and 300 here and 200 and 150 in the cloud are reported as 300 and 200.
                    conflict = true;
                    conflictLocal = std::max(conflictLocal, localSave->second.modified);
                    conflictRemote = std::max(conflictRemote, remoteEntry->second.modified);
                }
            }
        }

        if (conflict) {
            cs::StorageSynchronizationFailureNotification failure;
            failure.set_failure_reason(cs::StorageSynchronizationFailureNotification::FAILURE_REASON_CONFLICT);
            failure.mutable_conflict_details()->set_local_time(conflictLocal);
            failure.mutable_conflict_details()->set_remote_time(conflictRemote);
            notifyFailure(client, failure);
            return;
        }
        {
            std::unique_lock lock(mutex);
            std::uint64_t used = 0;
            for (const auto& [key, file] : files) {
                used += std::get<0>(key) == client ? file.bytes.size() : 0;
            }
            // The quota limits what is stored, never what is read: a synchronisation that stores
            // nothing is never refused for it.
            const bool stores = std::any_of(steps.begin(), steps.end(),
                                            [](const PlannedStep& step) { return step.kind == PlannedKind::Push; });
            // Compares what the client would store afterwards, over all its locations, with the
            // limit. With 100 bytes used, 30 of them replaced and 50 to upload, the result is 120:
            // a quota of 120 lets it pass, one of 119 does not.
            if (quota && stores && used - replaced + toUpload > *quota) {
                const auto limit = *quota;
                lock.unlock();
                cs::StorageSynchronizationFailureNotification failure;
                failure.set_failure_reason(
                    cs::StorageSynchronizationFailureNotification::FAILURE_REASON_QUOTA_EXCEEDED);
                auto* details = failure.mutable_quota_exceeded_details();
                details->set_quota_bytes(limit);
                details->set_quota_used_bytes(used);
                details->set_to_upload_bytes(toUpload);
                details->set_additional_bytes(0);
                notifyFailure(client, failure);
                return;
            }
        }

        for (const auto& [key, hash] : unchanged) {
            stateChanges[key] = hash;
        }
        // At least 1, so that a synchronisation without steps reports 1 of 1 rather than 1 of 0.
        const auto total = static_cast<std::uint32_t>(std::max<std::size_t>(steps.size(), 1));
        std::uint32_t done = 0;
        bool aborted = false;
        // Reports the progress before it waits, so a held synchronisation has already shown its
        // first step. The abort is read after the wait, since an abort may be what ended it.
        const auto afterStep = [&] {
            notifyProgress(client, done, total);
            std::unique_lock lock(mutex);
            // Stops after the first step alone; one that is already further on is not stopped by a
            // later hold.
            if (done == 1 || steps.empty()) {
                changed.wait(lock, [&] { return !held || isAborted(client); });
            }
            aborted = isAborted(client);
        };
        // Without steps there is still one report and one place to hold, so tests can stop a
        // synchronisation that has nothing to transfer.
        if (steps.empty()) {
            done = 1;
            afterStep();
        }
        for (const auto& step : steps) {
            if (aborted) {
                break;
            }
            const StateKey key{client, step.location, folderText(step.folder), step.name};
            const auto path = filePath(client, step.location, step.name);
            if (step.kind == PlannedKind::Push) {
                // Only the one file: reading the whole folder for every step made a first sync of
                // many saves quadratic in their bytes.
                const auto bytes = readLocalSave(rootDescriptor, step.folder.lexically_relative(root), step.name);
                if (!bytes) {
                    failed = true;
                } else {
                    // The request stands on the left of the `||` so that it is sent even when an
                    // earlier step has failed.
                    failed = call("PUT", path, *bytes).first != 204 || failed;
                    stateChanges[key] = storageHash(*bytes);
                }
            } else if (step.kind == PlannedKind::Pull) {
                const auto [status, bytes] = call("GET", path);
                // The history takes the hash only after the file has been written. Otherwise the
                // missing save would look deleted by the user next time and would not be pulled
                // again.
                if (status == 200 &&
                    writeLocalSave(rootDescriptor, step.folder.lexically_relative(root), step.name, bytes)) {
                    stateChanges[key] = storageHash(bytes);
                } else {
                    failed = true;
                }
            } else {
                removeLocalSave(rootDescriptor, step.folder.lexically_relative(root), step.name);
                // No hash means that mergeState removes the entry. If it stayed and the same
                // content came back to the cloud, the base would equal the cloud's hash, and the
                // save would be taken for one deleted here.
                stateChanges[key] = std::nullopt;
            }
            ++done;
            afterStep();
        }
        // Merged after an abort or a failed step too, so the steps that were carried out are known
        // to the next synchronisation and it continues from there.
        if (useDatabase) {
            mergeState(stateChanges);
        }

        // Tested before `failed`: a synchronisation that was aborted after a failed step is
        // reported as aborted.
        if (aborted) {
            cs::StorageSynchronizationFailureNotification failure;
            failure.set_failure_reason(cs::StorageSynchronizationFailureNotification::FAILURE_REASON_ABORTED);
            notifyFailure(client, failure);
        } else if (failed) {
            cs::StorageSynchronizationFailureNotification failure;
            failure.set_failure_reason(cs::StorageSynchronizationFailureNotification::FAILURE_REASON_UNDEFINED);
            notifyFailure(client, failure);
        } else {
            cs::StorageSynchronizationSuccessNotification success;
            success.set_client_id(client);
            service.sendNotification(commSort, successType, success.SerializeAsString());
            tellActivity("synced " + percentEncoded(client) + " success");
        }
    }
};

// The root is resolved first because folderInRoot compares it as text with resolved folders; a
// root given through a link would match none of them. A root that does not exist is refused. The
// service must outlive this object, whose destructor still calls it.
CloudStorageStandIn::CloudStorageStandIn(LocalServiceStandIn& service, const std::filesystem::path& dataRoot)
{
    char resolved[PATH_MAX];
    if (dataRoot.empty() || ::realpath(dataRoot.c_str(), resolved) == nullptr) {
        throw std::invalid_argument("The cloud storage's data root '" + dataRoot.string() + "' cannot be resolved");
    }
    m_impl = std::make_unique<Impl>(service, fs::path(resolved));
    Impl* impl = m_impl.get();
    // Registered before the frame observer, so that a synchronisation starting right away finds
    // the storage answering.
    impl->storage.onPrefix("/storage/", [impl](const RecordedRequest& request) { return impl->serve(request); });
    service.setFrameObserver([impl](const LocalServiceFrame& frame) { impl->observe(frame); });
}

CloudStorageStandIn::~CloudStorageStandIn()
{
    // The order matters. Detaching the observer comes first, so that new frames stop arriving;
    // `stopping` then ends the holds and lets running workers leave after their current step.
    m_impl->service.setFrameObserver({});
    std::vector<std::thread> workers;
    {
        const std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
        m_impl->changed.notify_all();
        // Taken out under the lock but joined without it, because a worker needs `mutex` to finish
        // and would otherwise wait for this thread while this thread waits for it.
        workers.swap(m_impl->workers);
    }
    for (auto& worker : workers) {
        worker.join();
    }
    // Stopped after the joins, since a worker in its last step may still be waiting for an answer.
    m_impl->storage.stop();
}

HttpsStandIn& CloudStorageStandIn::storage()
{
    return m_impl->storage;
}

// The complete value of the Authorization header, with "Bearer " in front, as serve compares it.
const std::string& CloudStorageStandIn::storageCredential() const
{
    return m_impl->credential;
}

// Stores directly, without a request, so no activity line is told. The name is taken as given,
// which lets a test place one that the synchronisation must refuse.
void CloudStorageStandIn::putRemoteFile(const std::string& clientId, const std::string& location,
                                        const std::string& name, const std::string& bytes)
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->files[{clientId, location, name}] = Impl::StoredFile{bytes, ++m_impl->clock};
}

// Returns a copy, so the result stays valid when a worker replaces the file afterwards.
std::optional<std::string> CloudStorageStandIn::remoteFile(const std::string& clientId, const std::string& location,
                                                           const std::string& name) const
{
    const std::lock_guard lock(m_impl->mutex);
    const auto found = m_impl->files.find({clientId, location, name});
    return found == m_impl->files.end() ? std::nullopt : std::optional(found->second.bytes);
}

// Takes effect on synchronisations that have not yet reached their quota check; files already
// stored stay even when they exceed it.
void CloudStorageStandIn::setQuota(std::optional<std::uint64_t> bytes)
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->quota = bytes;
}

void CloudStorageStandIn::holdSyncs()
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->held = true;
}

void CloudStorageStandIn::holdSyncsBeforeStart()
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->heldBeforeStart = true;
}

// Lifts both holds and wakes all waiting workers, each of which tests its own condition again.
void CloudStorageStandIn::releaseSyncs()
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->held = false;
    m_impl->heldBeforeStart = false;
    m_impl->changed.notify_all();
}

std::size_t CloudStorageStandIn::syncsStarted() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->started;
}

std::size_t CloudStorageStandIn::syncsFinished() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->finished;
}

// The count is the total since construction: after two earlier synchronisations, waiting for the
// next one takes 3. Returns false when the time runs out first.
bool CloudStorageStandIn::waitForSyncsStarted(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->started >= count; });
}

bool CloudStorageStandIn::waitForSyncsFinished(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->finished >= count; });
}

// Counts a location folder refused as a link or outside the root too, and counts the same name
// again in each synchronisation that meets it.
std::size_t CloudStorageStandIn::refusedNames() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->refused;
}

// An empty function removes the observer. A call already under way works on its own copy, so the
// former observer may still be running when this returns.
void CloudStorageStandIn::setActivityObserver(std::function<void(const std::string&)> observer)
{
    const std::lock_guard lock(m_impl->observersMutex);
    m_impl->activityObserver = std::move(observer);
}

void CloudStorageStandIn::setOtherFrameObserver(std::function<void(const LocalServiceFrame&)> observer)
{
    const std::lock_guard lock(m_impl->observersMutex);
    m_impl->otherFrameObserver = std::move(observer);
}

}  // namespace tolvan::test_support
