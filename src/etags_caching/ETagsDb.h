#pragma once

#include "sql_fundamentals/DbInitializationResult.h"
#include "sql_fundamentals/OptimizedSessionInterface.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::etags_caching {

// Serialises every use of an ETag database in the process.
extern std::mutex eTagsDbGuard;

// "etags.db", or "etags-{suffix}.db", in the client's storage folder.
std::string eTagsDbPath(const std::string& suffix);

// A session on the ETag database of a suffix, holding eTagsDbGuard from construction to
// destruction unless released early. Not copied; one thread at a time.
class ETagsDb : public sql_fundamentals::OptimizedSessionInterface {
public:
    static constexpr std::chrono::milliseconds defaultSessionMaxRetryWaitTime_{1000};

    // Waits for the guard and opens the session "ETags{suffix}"; TracedError "Creating ETags DB
    // session failed" (guard released) when it cannot be opened.
    ETagsDb(std::string owner, const std::string& suffix);
    ETagsDb(const ETagsDb&) = delete;
    ETagsDb& operator=(const ETagsDb&) = delete;
    ETagsDb(ETagsDb&&) noexcept;
    ~ETagsDb() override;

    sql_fundamentals::DatabaseSession& session() override;
    void release() override;
    void reacquire() override;

private:
    std::unique_lock<std::mutex> m_lock;
    std::unique_ptr<sql_fundamentals::DatabaseSession> m_session;
    std::string m_owner;
};

class ETag;

// Sessions on the ETag database of a suffix kept open for the requests of one transport client.
// Opening and closing the file twice for every request (and with it making and deleting its
// write-ahead log) under eTagsDbGuard was most of what the request workers did: a request borrows
// an idle session instead, or opens one when none is idle, and gives it back when done. The
// database is in write-ahead logging, where a reader never waits for a writer and sees only what
// was committed, so look-ups take no process-wide lock; a store holds eTagsDbGuard as every other
// write of an ETag database does (pruning, creation, vacuuming), beside the session's own write lock.
// Any thread; each session is used by one thread at a time.
class ETagsSessions {
public:
    explicit ETagsSessions(std::string suffix);
    ETagsSessions(const ETagsSessions&) = delete;
    ETagsSessions& operator=(const ETagsSessions&) = delete;
    ~ETagsSessions();

    const std::string& suffix() const { return m_suffix; }

    // Reads the entry of the entity's key into it; false when none is stored. A session that fails
    // is closed, not kept; the failure reaches the caller (TracedError "Creating ETags DB session
    // failed" when none can be opened, or the database's error).
    bool read(ETag& eTag);
    // Stores the entity as an ETagsDb session's stream does; failures as for read().
    void store(const ETag& eTag);
    // Closes the idle sessions: a vacuum wants the file to itself.
    void closeIdle();

private:
    std::unique_ptr<sql_fundamentals::DatabaseSession> take();
    void giveBack(std::unique_ptr<sql_fundamentals::DatabaseSession> session);

    std::string m_suffix;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<sql_fundamentals::DatabaseSession>> m_idle;
};

// Makes the file of the suffix exist at schema version 2.
sql_fundamentals::DbInitializationResult createOrUpgradeETagsDbIfNeeded(const std::string& suffix);
// The same for a start that goes on without the cache: a file that cannot be reached now (another
// program holds it, the disk is full) is left as it is, said so, and false returned; each request
// then tries the cache on its own and goes without it where that fails. Any other failure reaches
// the caller.
bool prepareETagsDbOrGoWithout(const std::string& suffix);
bool shouldAttemptETagsDbUpgrade(const std::string& suffix);
bool exists(const std::string& suffix);
// Drops everything and creates the current schema.
void dropCreate(sql_fundamentals::DatabaseSession& session);
// Deletes every entry written before the time; the number deleted.
std::uint64_t removeETagsOlderThan(const std::chrono::system_clock::time_point& before, const std::string& suffix);

}  // namespace tolvan::etags_caching
