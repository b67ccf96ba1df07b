#pragma once

#include "test_support/HttpsStandIn.h"
#include "test_support/TemporaryDirectory.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::test_support {

class LocalServiceStandIn;
struct LocalServiceFrame;

// The cloud storage of game saves behind the communication-service stand-in, and the stand-in's
// storage mode. The storage is an HTTPS stand-in of its own on 127.0.0.1 with three routes per
// client id and location: GET "/storage/<client>/<location>" lists the files (one line each:
// name, size, modification time, content hash, separated by tabs; names percent-encoded), GET
// and PUT "/storage/<client>/<location>/<name>" read and write one whole file.
//
// Attached to a LocalServiceStandIn, every StartStorageSynchronizationRequest it reads starts a
// synchronisation on a worker thread: each location folder is compared with the storage and with
// what the last synchronisation of that client and location into that same folder left (a small
// state file), files are pulled and pushed whole over HTTPS by the request's policy and modifier
// flags, progress notifications go out after each file, and the outcome is a success notification
// or a failure notification: CONFLICT (both sides changed a file, or without a history both differ;
// with the policy failing on conflicts), QUOTA_EXCEEDED (the pushes would pass the configured
// quota; nothing is changed), ABORTED (an AbortStorageSynchronizationRequest of the client id
// arrived) or UNDEFINED (a name the storage offered was refused, or a location folder is itself a
// link; then nothing is read or written).
//
// The modifier flags as the service takes them: DO_NOT_PULL (1) and DO_NOT_PUSH (2) keep one side
// as it is; RESTORE_MISSING (4) brings back a save deleted locally; DO_NOT_USE_DATABASE (8, part of
// a backup's flags) neither reads nor writes the history, so the synchronisation after it meets
// what the one before it left; VERIFY_LOCAL_DATA (16) is what the stand-in always does (it hashes
// every local save); DISABLE_LOCAL_DELETION (32) keeps local saves the cloud no longer has. The
// quota limits what is stored, never what is read: a synchronisation that pushes nothing is never
// refused for it.
//
// It writes only below each location folder: names with "..", absolute names and paths through
// links are refused and counted; it never follows links. It acts only inside its data root: a
// location folder that the kernel resolves (links and ".." of the path taken as the kernel takes
// them) to a place outside the root is refused and counted before anything is read or written,
// and the folder is used as resolved from then on: each file a step reads, writes or removes is
// opened from the root's own descriptor, the kernel following no link on the way, so a folder that
// is turned into a link afterwards (between two steps) fails the step instead of leading it out.
// The storage answers only requests that carry its credential, made for each stand-in and held by
// its service alone (as the real storage asks for the user's token): without it, 401 and nothing
// read or stored.
//
// | location folder                                   | synchronisation            |
// |---------------------------------------------------|----------------------------|
// | empty                                             | left out                   |
// | resolves to the root or a folder below it         | runs on the resolved folder|
// | itself a link                                     | refused, UNDEFINED         |
// | relative, unresolvable, outside the root, or else | refused, UNDEFINED         |
//
// Every member may be called from any thread; destruction detaches from the service stand-in and
// joins the workers.
class CloudStorageStandIn {
public:
    // Throws std::invalid_argument for a data root that does not resolve to a folder.
    CloudStorageStandIn(LocalServiceStandIn& service, const std::filesystem::path& dataRoot);
    ~CloudStorageStandIn();
    CloudStorageStandIn(const CloudStorageStandIn&) = delete;
    CloudStorageStandIn& operator=(const CloudStorageStandIn&) = delete;

    HttpsStandIn& storage();
    // The "Authorization" value the storage asks of every request: the service's own. Only a
    // program of this process that stands in for the service's client (a benchmark's baseline)
    // sends it.
    const std::string& storageCredential() const;

    // A file of the storage, as if another computer had pushed it (its modification time is the
    // storage's next tick).
    void putRemoteFile(const std::string& clientId, const std::string& location, const std::string& name,
                       const std::string& bytes);
    std::optional<std::string> remoteFile(const std::string& clientId, const std::string& location,
                                          const std::string& name) const;
    // The storage's limit in bytes for each client id; none: no limit.
    void setQuota(std::optional<std::uint64_t> bytes);

    // While held, a synchronisation stops after its first progress notification until release,
    // an abort or the end of the stand-in.
    void holdSyncs();
    // While held, a synchronisation waits before it looks at anything or says anything.
    void holdSyncsBeforeStart();
    // Releases both holds.
    void releaseSyncs();

    // Synchronisations started, and finished (whatever their outcome), so far.
    std::size_t syncsStarted() const;
    std::size_t syncsFinished() const;
    bool waitForSyncsStarted(std::size_t count, std::chrono::milliseconds timeout) const;
    bool waitForSyncsFinished(std::size_t count, std::chrono::milliseconds timeout) const;
    // Names the storage offered that were refused, and location folders refused as links.
    std::size_t refusedNames() const;

    // Told, on the thread that did it, of every file the storage stored ("stored CLIENT/LOCATION/NAME
    // SIZE") and of every synchronisation's end ("synced CLIENT OUTCOME": success, conflict,
    // quota-exceeded, aborted or failed), for a log of what the storage served.
    void setActivityObserver(std::function<void(const std::string&)> observer);
    // Every frame the service stand-in reads is also handed here, after the storage looked at it,
    // so that the service's other requests can still be watched (the stand-in has one observer).
    void setOtherFrameObserver(std::function<void(const LocalServiceFrame&)> observer);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace tolvan::test_support
