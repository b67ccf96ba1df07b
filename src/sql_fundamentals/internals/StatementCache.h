#pragma once

#include "sql_fundamentals/internals/PreparedQuery.h"

#include <Poco/Data/AbstractBinder.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::sql_fundamentals::internals {

// The prepared statements of one connection, by their SQL text, for texts that are a single
// statement returning no rows (the writes of entity stores): repeated stores then skip compiling
// the same SQL again. The cache finalizes
// them all when it goes, before the connection may close. Used on the session's thread.
// Statements are handed out reset and with no values bound; texts are bound without a copy, so a
// run clears its values before they go.
class StatementCache {
public:
    struct Prepared {
        sqlite3_stmt* statement = nullptr;
        // Binds values to `statement`; one per statement, shared by all its runs.
        Poco::Data::AbstractBinder::Ptr binder;
    };

    StatementCache() = default;
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement of the text on the connection, compiled on first use; nullptr when the text is
    // not one statement without result rows, or does not compile (it then takes the general path,
    // which reports the error). A text that cannot be compiled because the file is busy or locked
    // throws the library's error at once.
    Prepared* find(sqlite3* connection, std::string_view sql);
    // The session's query of the text, compiled on first use and handed out reset. Only texts
    // fixed in the code come here (there is no bound on their number), and a query handed out
    // stays valid while its connection is the session's.
    PreparedQuery& query(DatabaseSession& session, sqlite3* connection, const std::string& sql);
    void clear();

private:
    void clearStatements();

    // Looks texts up without copying them into a string first.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    sqlite3* m_connection = nullptr;
    // A null statement: the text is known not to be one statement without result rows.
    std::unordered_map<std::string, Prepared, TextHash, std::equal_to<>> m_statements;
    // The entry found last; entries stay where they are until the statements are cleared.
    std::pair<const std::string, Prepared>* m_last = nullptr;
    std::unordered_map<std::string, std::unique_ptr<PreparedQuery>> m_queries;
};

}  // namespace tolvan::sql_fundamentals::internals
