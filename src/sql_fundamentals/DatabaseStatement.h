#pragma once

#include "sql_fundamentals/BoundValue.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::sql_fundamentals {

class DatabaseSession;

// Runs a statement at once: `statement << sql, bind(value), now`. The layer's own mark, not Poco's
// `Keywords::now`: Poco's is an inline function, so each library of a program may hold a copy of its
// own (one per shared layer once a layer binds its own functions to itself, or hides its inline
// functions), and a statement that told `now` apart by its address would take another library's copy
// for a manipulator of some other kind and run a write without beginning as the file's writer. A
// mark of a type of its own is told apart by the compiler, wherever it is written:
//   DatabaseStatement, now          -> the statement runs (as the writer where it changes rows)
//   Poco::Data::Statement, now      -> Poco's own `now` runs it (operator, below)
//   DatabaseStatement, a Poco manipulator (Poco's now among them) -> refused by the compiler
struct ExecuteNow {};
inline constexpr ExecuteNow now{};

// A statement on a session. SQL text enters only through ReadStatement and WriteStatement;
// bindings, extractions and the mark `now` are added with the comma operator.
// Single values bound (`bind`, `use`, and the layer's own `bind` of values) return this statement; anything else is
// handed to the Poco statement of the same text and bindings and returns it for further calls. A WriteStatement that
// changes rows (INSERT, UPDATE, DELETE, REPLACE) and is run with `now` on a session without the write lock begins as
// the file's writer first (DatabaseSession::runUnlockedWrite), so that it waits out another program's lock instead
// of being refused at once after a read. A statement of single values bound and nothing else, run with `now`, runs on
// the session's prepared statement of the same text (compiled once per session) and never makes a Poco statement; any
// other runs through Poco. Used on the thread that owns the session, and never outlives it.
class DatabaseStatement {
public:
    using Manipulator = Poco::Data::Statement::Manipulator;

    explicit DatabaseStatement(DatabaseSession& session);
    DatabaseStatement(const DatabaseStatement&) = delete;
    DatabaseStatement& operator=(const DatabaseStatement&) = delete;
    virtual ~DatabaseStatement();

    DatabaseStatement& operator,(Poco::Data::AbstractBinding::Ptr binding);
    DatabaseStatement& operator,(BoundValue value);
    DatabaseStatement& operator,(ExecuteNow);
    // Poco's manipulators cannot be told apart from one another here (see ExecuteNow).
    DatabaseStatement& operator,(Manipulator manipulator) = delete;
    // Extractions, limits, bulk and range markers, binding vectors, values bound by copy.
    template <typename Other>
    Poco::Data::Statement& operator,(Other&& other)
    {
        return pocoStatement().operator,(std::forward<Other>(other));
    }

    // The rows of the executed statement. Keep the result where it is made
    // (`auto records = statement.records();`): Poco 1.11's RecordSet must not be copied or moved.
    Poco::Data::RecordSet records() const;

    DatabaseSession& session() const { return m_session; }

protected:
    // Marks the statement as one that may change rows (WriteStatement).
    void markAsWrite() { m_writes = true; }
    void appendSql(const std::string& text);
    void appendSql(const char* text);

private:
    // The Poco statement, made on first need with the text and bindings given so far; from then
    // on every addition goes to it.
    Poco::Data::Statement& pocoStatement() const;
    // False when the statement is not of the kind the prepared statements serve; nothing has
    // run then.
    bool executePrepared();
    void executeNow();
    bool changesRows() const;
    void appendSqlText(std::string_view text);
    std::string_view sqlText() const;
    void addBinding(BoundValue value);
    // The parameters bound so far, in order; `Self` is const or not as the visit needs.
    template <typename Self, typename Visit>
    static void forEachBinding(Self& self, Visit&& visit);
    BoundValue& inlineBinding(std::size_t index);
    const BoundValue& inlineBinding(std::size_t index) const;

    // Most statements are run once, right where they are written, with a short text and a few
    // values: those stay in the statement itself, so running one allocates nothing of its own.
    static constexpr std::size_t inlineSqlCapacity = 256;
    static constexpr std::size_t inlineBindingCapacity = 8;

    DatabaseSession& m_session;
    // Only the first m_inlineSqlSize characters are ever read.
    std::array<char, inlineSqlCapacity> m_inlineSql;
    std::size_t m_inlineSqlSize = 0;
    // The whole text once it no longer fits inline.
    std::string m_sql;
    bool m_sqlSpilled = false;
    // Room for the first parameters, made only as they come: most statements bind two or three.
    alignas(BoundValue) std::array<std::byte, inlineBindingCapacity * sizeof(BoundValue)> m_inlineBindings;
    std::size_t m_inlineBindingCount = 0;
    // The parameters after the inline ones, in order.
    std::vector<BoundValue> m_moreBindings;
    mutable std::unique_ptr<Poco::Data::Statement> m_poco;
    bool m_writes = false;
};

// `now` on a statement of Poco's own (the rows of a read with `into`, a session's `<<`): Poco runs it.
Poco::Data::Statement& operator,(Poco::Data::Statement& statement, ExecuteNow);
Poco::Data::Statement& operator,(Poco::Data::Statement&& statement, ExecuteNow);

}  // namespace tolvan::sql_fundamentals
