#pragma once

#include "fundamentals/Optional.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Poco::Data {
class Session;
}

namespace TolvanClient {

class Job;
class JobData;
class JobListSerializer;

// The job queue's store: the file "jobs.db" in the storage folder, always read and written in the
// current schema (older schemas are converted, files that hold no list of this client set aside and
// replaced by an empty list when met). At most
// one access to the file runs in the process at a time, on the caller's thread.
class StorageDBSerializer {
public:
    // Registers the database connector and the serializers; before anything else here.
    static void Start();
    // Withdraws the connector registered by Start.
    static void Shutdown();

    // Appends the stored jobs in queue order. False when there is no file (none is created) or
    // the list cannot be read; then nothing is appended. A file that cannot be reached just now
    // (busy, locked, an I/O error, a full disk) is kept for the next start; one that is no job list
    // of this client, or whose list cannot be read, is set aside as "jobs.db.corrupt", so that the
    // next save starts a new one. Setting aside happens on opening too (then the load goes on with
    // an empty list).
    static bool DeserializeJobList(std::vector<std::shared_ptr<JobData>>& jobs);
    // Makes the file hold exactly these jobs, in this order, in one transaction: false when that
    // failed, and the file still holds the list it held before.
    static bool SerializeJobList(const std::vector<std::shared_ptr<Job>>& jobs);
    // The same; empty when the list was written, else what went wrong, in words.
    static tolvan::fundamentals::Optional<std::string>
    TrySerializeJobList(const std::vector<std::shared_ptr<Job>>& jobs);

    // The path of "jobs.db" in the storage folder.
    static std::string JobListPath();

    // One access to the file: holds the job list lock and a session on the file, whose schema it
    // has checked (and converted or rebuilt) when it is constructed. Another program's lock on the
    // file is waited for a minute at most over the whole access, however many statements it runs.
    class JobListAccess {
    public:
        JobListAccess();
        ~JobListAccess();
        JobListAccess(const JobListAccess&) = delete;
        JobListAccess& operator=(const JobListAccess&) = delete;

        Poco::Data::Session& session() { return *m_session; }
        JobListSerializer& serializer() { return *m_serializer; }
        // Ends the session and moves the file aside as "jobs.db.corrupt" (replacing an earlier
        // one), with a Warning that gives the reason; the lock is still held.
        void setFileAside(const std::string& reason);

        // When the access began and when every wait for another program's lock ends (after the
        // settings' bound); read by the session's busy handler.
        struct Bound {
            std::chrono::steady_clock::time_point begun;
            std::chrono::steady_clock::time_point deadline;
        };

    private:
        std::unique_lock<std::mutex> m_lock;
        Bound m_bound;
        std::unique_ptr<Poco::Data::Session> m_session;
        JobListSerializer* m_serializer = nullptr;
    };

    class VersionChecker {
    public:
        // Leaves the file holding a valid list of the version, converted from an older one, or an
        // empty one when it was new, empty or could not be converted.
        static void CheckJobListVersionAndUpgradeIfNeeded(Poco::Data::Session& session, JobListSerializer* current,
                                                          unsigned int version);
        // True when the file holds the version, after converting an older list to it.
        static bool CheckJobListIntegrity(Poco::Data::Session& session, unsigned int version);
    };
};

}  // namespace TolvanClient
