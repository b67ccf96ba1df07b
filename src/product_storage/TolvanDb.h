#pragma once

#include "fundamentals/ProductId.h"
#include "fundamentals/Stopwatch.h"
#include "sql_fundamentals/OptimizedSessionInterface.h"

#include <chrono>
#include <memory>
#include <string>

namespace tolvan::product_storage::tolvan_db {

// The full path of the main database: "tolvan-2.0.db" in the storage folder of the preferences.
// The folder is not created here.
std::string tolvanDatabasePathFileName();

// The game's name as the library knows it, for the lines a person reads: "product <id>" when the
// library has none or cannot be read (which is logged).
std::string gameNameInLibrary(const fundamentals::ProductId& productId);

// One unit of work on the main database: a named connection of its own, with foreign keys
// enforced, that holds one transaction from construction until release(), which commits it and
// lets a failed commit reach the caller. Every store that writes ends with release();
// destruction rolls back whatever is still uncommitted (a Warning when that holds changes). The
// name stands in every log line and problem report about the connection. Lives in one scope on
// the thread that made it; neither copied nor moved.
class TolvanDb : public sql_fundamentals::OptimizedSessionInterface {
public:
    explicit TolvanDb(std::string name);
    // The stopwatch of the held transaction reads `clock`, which must outlive the object.
    TolvanDb(std::string name, const fundamentals::Stopwatch::Clock& clock);
    TolvanDb(const TolvanDb&) = delete;
    TolvanDb& operator=(const TolvanDb&) = delete;
    // Rolls back an open transaction and closes the connection. Never throws: a failure is logged
    // at fatal level and reported.
    ~TolvanDb() override;

    sql_fundamentals::DatabaseSession& session() override;
    // Sessions opened afterwards wait for a busy database this long instead of 15 s.
    static void setBusyTimeoutForTesting(std::chrono::milliseconds timeout);
    // Commits the transaction early. A failed commit rolls the transaction back and throws.
    void release() override;
    void reacquire() override;

private:
    void rollBackUncommitted();
    void finalise();

    std::unique_ptr<sql_fundamentals::DatabaseSession> m_session;
    const fundamentals::Stopwatch::Clock& m_clock;
    fundamentals::Stopwatch m_stopwatch;
};

}  // namespace tolvan::product_storage::tolvan_db
