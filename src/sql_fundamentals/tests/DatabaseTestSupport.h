/*
 * Gives database tests a temporary SQLite file with a table of notes, a raw connection and a
 * session on it, and sample entities to stream through that session. Note runs real SQL unless a
 * result is forced, and its EntityTrait supplies the statements and row conversion for work on the
 * whole table. The fixture's members build on one another in the order they are declared.
 */
#pragma once

#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/Entity.h"
#include "sql_fundamentals/EntityTrait.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Data/Session.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvan::sql_fundamentals::testing_support {

using namespace std::chrono_literals;
using namespace Poco::Data::Keywords;

// A row of the table "notes": stored as an insert or an update, retrieved by id. A forced result
// replaces what store() or retrieve() would answer; its change announcement counts the times it ran.
class Note : public Entity {
public:
    explicit Note(int id, std::string text = {}) : m_id(id), m_text(std::move(text)) {}

    int id() const { return m_id; }
    const std::string& text() const { return m_text; }
    int changes() const { return *m_changes; }
    // Stays in force for all later stores and retrieves of this note; remove() and exists() ignore
    // it.
    void forceResult(DatabaseOperationResult result) { m_forced = result; }

    DatabaseOperationOutcome store(DatabaseSession& session) const override
    {
        if (m_forced) {
            return {*m_forced, "forced " + fundamentals::string_algorithms::toString(*m_forced)};
        }
        // Decides between update and insert. A second store of id 2 finds the row and changes its
        // text, where an insert would break the primary key.
        const bool stored = exists(session);
        WriteStatement statement(session);
        if (stored) {
            statement << "UPDATE notes SET text = ? WHERE id = ?", bind(m_text), bind(m_id), sql_fundamentals::now;
            return {DatabaseOperationResult::Updated, {}};
        }
        statement << "INSERT INTO notes(id, text) VALUES(?, ?)", bind(m_id), bind(m_text), sql_fundamentals::now;
        return {DatabaseOperationResult::Inserted, {}};
    }

    DatabaseOperationOutcome retrieve(DatabaseSession& session) override
    {
        if (m_forced) {
            return {*m_forced, "forced " + fundamentals::string_algorithms::toString(*m_forced)};
        }
        // Checked first so that an absent row is answered as MissingEntity and m_text keeps its
        // value.
        if (!exists(session)) {
            return {DatabaseOperationResult::MissingEntity, "Note " + std::to_string(m_id) + " is not stored."};
        }
        ReadStatement statement(session);
        statement >> "SELECT text FROM notes WHERE id = ?", bind(m_id), into(m_text), sql_fundamentals::now;
        return {DatabaseOperationResult::Retrieved, {}};
    }

    void remove(DatabaseSession& session) const override
    {
        WriteStatement statement(session);
        // An id that is not stored matches no row, which SQL does not treat as an error.
        statement << "DELETE FROM notes WHERE id = ?", bind(m_id), sql_fundamentals::now;
    }

    bool exists(DatabaseSession& session) const override
    {
        int count = 0;
        ReadStatement statement(session);
        statement >> "SELECT count(*) FROM notes WHERE id = ?", bind(m_id), into(count), sql_fundamentals::now;
        return count > 0;
    }

    std::function<void()> changeAnnouncement() const override
    {
        // Captures the pointer and not this. Copies of a note hold the same pointer, so they share
        // one count.
        return [changes = m_changes] { ++*changes; };
    }

private:
    int m_id;
    std::string m_text;
    std::optional<DatabaseOperationResult> m_forced;
    // Shared with the announcements, which may run after this copy is gone.
    std::shared_ptr<int> m_changes = std::make_shared<int>(0);
};

// An entity that implements nothing.
class Blank : public Entity {};

// A temporary database file with the table "notes" and a session on it.
class DatabaseTest : public ::testing::Test {
protected:
    DatabaseTest() { m_session << "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT)", sql_fundamentals::now; }

    static void exec(Poco::Data::Session& session, const std::string& sql)
    {
        Poco::Data::Statement statement(session);
        statement << sql, sql_fundamentals::now;
    }

    // The condition goes into the SQL as it stands; the default "1" is true for each row. The new
    // connection sees committed rows only.
    int countNotes(const std::string& condition = "1")
    {
        Poco::Data::Session reader("SQLite", m_path);
        int count = 0;
        reader << "SELECT count(*) FROM notes WHERE " + condition, into(count), sql_fundamentals::now;
        return count;
    }

    // The order of these members matters: the path needs the folder, and both connections need the
    // path. Destruction runs in reverse, so the connections go before the folder.
    test_support::TemporaryDirectory m_folder;
    std::string m_path = (m_folder / "test.db").string();
    Poco::Data::Session m_session{createSchema()};
    DatabaseSession m_database{"main", m_path, 1000ms};

private:
    // Opens the raw connection; the table itself is created in the constructor body. It runs while
    // members are still being initialised, so it may use m_path but nothing declared after it.
    Poco::Data::Session createSchema()
    {
        // The session constructor registers the connector; a throwaway session does it first.
        DatabaseSession registering("schema", m_path, 0ms);
        return Poco::Data::Session("SQLite", m_path);
    }
};

// How messages about notes name their type.
inline const std::string noteType = "tolvan::sql_fundamentals::testing_support::Note";

}  // namespace tolvan::sql_fundamentals::testing_support

// Has to be visible before a test first uses a whole-table operation on Note.
template <>
struct tolvan::sql_fundamentals::EntityTrait<tolvan::sql_fundamentals::testing_support::Note> {
    static const std::string& allEntriesSql()
    {
        // A static local, so the reference returned stays valid after the call.
        static const std::string sql = "SELECT id, text FROM notes ORDER BY id";
        return sql;
    }
    static const std::string& deleteAllEntriesSql()
    {
        static const std::string sql = "DELETE FROM notes";
        return sql;
    }
    static testing_support::Note toEntity(Poco::Data::Row& row, DatabaseSession&)
    {
        // The names must match the columns selected in allEntriesSql().
        return testing_support::Note(readColumn<int>(row, "id"), readColumn<std::string>(row, "text"));
    }
};
