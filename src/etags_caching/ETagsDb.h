#pragma once

#include "sql_fundamentals/DbInitializationResult.h"
#include "sql_fundamentals/OptimizedSessionInterface.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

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

// Makes the file of the suffix exist at schema version 2.
sql_fundamentals::DbInitializationResult createOrUpgradeETagsDbIfNeeded(const std::string& suffix);
bool shouldAttemptETagsDbUpgrade(const std::string& suffix);
bool exists(const std::string& suffix);
// Drops everything and creates the current schema.
void dropCreate(sql_fundamentals::DatabaseSession& session);
// Deletes every entry written before the time; the number deleted.
std::uint64_t removeETagsOlderThan(const std::chrono::system_clock::time_point& before, const std::string& suffix);

}  // namespace tolvan::etags_caching
