/*
 * Collects SQL text and bound values, then runs them by one of two routes. Text and values stay in
 * the object's own buffers until `now` tries the session's prepared statement, or until something
 * needs a Poco statement. Once that one exists, it alone receives additions and is what runs.
 * Before either route, a row-changing statement on a session without the write lock is passed to
 * runUnlockedWrite.
 */
#include "sql_fundamentals/DatabaseStatement.h"

#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/internals/StatementCache.h"

#include <Poco/Data/SQLite/Utility.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <string_view>

namespace tolvan::sql_fundamentals {

DatabaseStatement::DatabaseStatement(DatabaseSession& session) : m_session(session) {}

DatabaseStatement::~DatabaseStatement()
{
    // The array is raw bytes, so the values built in it with placement new must be destroyed by
    // hand, and only as many as were made.
    for (std::size_t index = 0; index < m_inlineBindingCount; ++index) {
        inlineBinding(index).~BoundValue();
    }
}

BoundValue& DatabaseStatement::inlineBinding(std::size_t index)
{
    return std::launder(reinterpret_cast<BoundValue*>(m_inlineBindings.data()))[index];
}

const BoundValue& DatabaseStatement::inlineBinding(std::size_t index) const
{
    return std::launder(reinterpret_cast<const BoundValue*>(m_inlineBindings.data()))[index];
}

void DatabaseStatement::appendSql(const std::string& text)
{
    if (m_poco) {
        *m_poco << text;
    } else {
        appendSqlText(text);
    }
}

void DatabaseStatement::appendSql(const char* text)
{
    if (m_poco) {
        *m_poco << text;
    } else {
        appendSqlText(text);
    }
}

void DatabaseStatement::appendSqlText(std::string_view text)
{
    // With 250 characters stored, 6 more still fit the 256 inline; 7 move the whole text to m_sql.
    // After that even a short piece goes to m_sql, or the order of the text would break.
    if (!m_sqlSpilled && m_inlineSqlSize + text.size() <= m_inlineSql.size()) {
        std::copy(text.begin(), text.end(), m_inlineSql.begin() + static_cast<std::ptrdiff_t>(m_inlineSqlSize));
        m_inlineSqlSize += text.size();
        return;
    }
    if (!m_sqlSpilled) {
        m_sql.assign(m_inlineSql.data(), m_inlineSqlSize);
        m_sqlSpilled = true;
    }
    m_sql += text;
}

std::string_view DatabaseStatement::sqlText() const
{
    return m_sqlSpilled ? std::string_view(m_sql) : std::string_view(m_inlineSql.data(), m_inlineSqlSize);
}

void DatabaseStatement::addBinding(BoundValue value)
{
    // Parameters are positional, so the vector takes over for good once used: the ninth value is
    // its first, and an inline value added later would be visited too early.
    if (m_inlineBindingCount < inlineBindingCapacity && m_moreBindings.empty()) {
        new (m_inlineBindings.data() + m_inlineBindingCount * sizeof(BoundValue)) BoundValue(std::move(value));
        ++m_inlineBindingCount;
    } else {
        m_moreBindings.push_back(std::move(value));
    }
}

template <typename Self, typename Visit>
void DatabaseStatement::forEachBinding(Self& self, Visit&& visit)
{
    for (std::size_t index = 0; index < self.m_inlineBindingCount; ++index) {
        visit(self.inlineBinding(index));
    }
    for (auto& binding : self.m_moreBindings) {
        visit(binding);
    }
}

Poco::Data::Statement& DatabaseStatement::pocoStatement() const
{
    // Replays the text and bindings so far, in order. m_poco is set only afterwards, so an
    // exception on the way leaves the collected state in charge.
    if (!m_poco) {
        auto statement = std::make_unique<Poco::Data::Statement>(m_session);
        *statement << std::string(sqlText());
        forEachBinding(*this, [&statement](const BoundValue& value) { statement->operator,(value.pocoBinding()); });
        m_poco = std::move(statement);
    }
    return *m_poco;
}

Poco::Data::RecordSet DatabaseStatement::records() const
{
    return Poco::Data::RecordSet(pocoStatement());
}

DatabaseStatement &DatabaseStatement::operator,(Poco::Data::AbstractBinding::Ptr binding)
{
    if (m_poco) {
        m_poco->operator,(std::move(binding));
    } else {
        addBinding(BoundValue(std::move(binding)));
    }
    return *this;
}

DatabaseStatement &DatabaseStatement::operator,(BoundValue value)
{
    if (m_poco) {
        m_poco->operator,(value.pocoBinding());
    } else {
        addBinding(std::move(value));
    }
    return *this;
}

DatabaseStatement &DatabaseStatement::operator,(ExecuteNow)
{
    // Under the lock the write already has its transaction. Without it, runUnlockedWrite chooses
    // the transaction and calls back into executeNow.
    if (!m_session.isWriteLocked() && changesRows()) {
        m_session.runUnlockedWrite([this] { executeNow(); });
    } else {
        executeNow();
    }
    return *this;
}

void DatabaseStatement::executeNow()
{
    // An existing Poco statement may hold bindings or extractions the buffers lack, so the
    // prepared route is skipped. That route returns false only before its first step, so falling
    // back cannot run a statement twice.
    if (m_poco || !executePrepared()) {
        pocoStatement().operator,(Poco::Data::Keywords::now);
    }
}

// Judges by the first keyword, in any case: "  (insert into t" is compared from offset 3 and
// matches INSERT. Blank text and statements not marked as writes give false.
bool DatabaseStatement::changesRows() const
{
    if (!m_writes) {
        return false;
    }
    // Kept in a local because the view below points into it.
    const std::string pocoText = m_poco ? m_poco->toString() : std::string();
    std::string_view text = m_poco ? std::string_view(pocoText) : sqlText();
    const auto start = text.find_first_not_of(" \t\r\n(");
    if (start == std::string_view::npos) {
        return false;
    }
    text.remove_prefix(start);
    const auto startsWith = [text](std::string_view keyword) {
        return text.size() >= keyword.size() &&
               std::equal(keyword.begin(), keyword.end(), text.begin(), [](char expected, char actual) {
                   return expected == static_cast<char>(std::toupper(static_cast<unsigned char>(actual)));
               });
    };
    return startsWith("INSERT") || startsWith("UPDATE") || startsWith("DELETE") || startsWith("REPLACE");
}

bool DatabaseStatement::executePrepared()
{
    // A value may fill several parameters, so columns are summed: values of 1 and 3 columns need a
    // text with exactly 4 parameters. Any other count, or a value that is not a single row, leaves
    // the work to Poco.
    std::size_t columns = 0;
    bool singleRows = true;
    forEachBinding(*this, [&columns, &singleRows](const BoundValue& value) {
        singleRows = singleRows && value.singleRow();
        columns += value.columns();
    });
    if (!singleRows) {
        return false;
    }
    sqlite3* connection = m_session.handle();
    auto* prepared = m_session.preparedStatements().find(connection, sqlText());
    if (prepared == nullptr || static_cast<std::size_t>(sqlite3_bind_parameter_count(prepared->statement)) != columns) {
        return false;
    }
    sqlite3_stmt* statement = prepared->statement;
    // The connection's own lock is held over the whole run, so that the calls within take it again
    // without waiting.
    sqlite3_mutex* const mutex = sqlite3_db_mutex(connection);
    sqlite3_mutex_enter(mutex);
    // Declared before `release`, hence destroyed after it: the reset and the clearing still happen
    // under the mutex, also when a binding or a step throws.
    const std::unique_ptr<sqlite3_mutex, void (*)(sqlite3_mutex*)> held(mutex, &sqlite3_mutex_leave);
    // Whatever happens, the statement goes back to the cache reset and without values: texts are
    // bound without a copy and go with this statement's bindings.
    struct Release {
        sqlite3_stmt* statement;
        ~Release()
        {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    } release{statement};
    // SQLite numbers parameters from 1. After a value of one column the next starts at 2; if that
    // has three columns, the one after starts at 5.
    std::size_t position = 1;
    forEachBinding(*this, [&prepared, &position](BoundValue& value) {
        value.bindTo(prepared->binder, position);
        position += value.columns();
    });
    int result = SQLITE_ROW;
    // Rows are stepped over and dropped, since nothing here extracts them; the statement must
    // reach SQLITE_DONE to have run completely.
    while (result == SQLITE_ROW) {
        result = sqlite3_step(statement);
    }
    // Raised as the library's own exception for the result code, so callers that catch Poco's
    // SQLite errors need not know which route ran.
    if (result != SQLITE_DONE) {
        Poco::Data::SQLite::Utility::throwException(connection, result,
                                                    "Iterator Error: trying to check if there is a next value");
    }
    return true;
}

Poco::Data::Statement& operator,(Poco::Data::Statement& statement, ExecuteNow)
{
    return statement.operator,(Poco::Data::Keywords::now);
}

Poco::Data::Statement& operator,(Poco::Data::Statement&& statement, ExecuteNow)
{
    return statement.operator,(Poco::Data::Keywords::now);
}

}  // namespace tolvan::sql_fundamentals
