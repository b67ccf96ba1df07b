#pragma once

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>

namespace tolvan::sql_fundamentals {

class DatabaseSession;

// A statement on a session. SQL text enters only through ReadStatement and WriteStatement;
// bindings, extractions and manipulators (such as `now`) are added with the comma operator,
// which returns the Poco statement for further calls. Neither kind takes the write lock.
// A statement of single values bound and nothing extracted, run with `now`, runs on the session's
// prepared statement of the same text (compiled once per session); any other runs through Poco.
// Used on the thread that owns the session, and never outlives it.
class DatabaseStatement : protected Poco::Data::Statement {
public:
    explicit DatabaseStatement(DatabaseSession& session);
    DatabaseStatement(const DatabaseStatement&) = delete;
    DatabaseStatement& operator=(const DatabaseStatement&) = delete;
    virtual ~DatabaseStatement();

    using Poco::Data::Statement::operator, ;
    DatabaseStatement& operator,(Poco::Data::AbstractBinding::Ptr binding);
    DatabaseStatement& operator,(Manipulator manipulator);

    // The rows of the executed statement. Keep the result where it is made
    // (`auto records = statement.records();`): Poco 1.11's RecordSet must not be copied or moved.
    Poco::Data::RecordSet records() const;

    DatabaseSession& session() const { return m_session; }

protected:
    template <typename Text>
    void appendSql(const Text& text)
    {
        Poco::Data::Statement::operator<<(text);
    }

private:
    // False when the statement is not of the kind the prepared statements serve; nothing has
    // run then.
    bool executePrepared();

    DatabaseSession& m_session;
    Poco::Data::AbstractBindingVec m_bindings;
};

}  // namespace tolvan::sql_fundamentals
