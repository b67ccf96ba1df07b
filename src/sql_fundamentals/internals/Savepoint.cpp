#include "sql_fundamentals/internals/Savepoint.h"

#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/WriteStatement.h"

#include <Poco/Exception.h>

namespace tolvan::sql_fundamentals::internals {

using namespace Poco::Data::Keywords;

namespace {

void execute(DatabaseSession& session, const std::string& sql)
{
    WriteStatement statement(session);
    statement << sql, now;
}

}  // namespace

// Savepoint names are identifiers of our own code, never outside input.
Savepoint::Savepoint(DatabaseSession& session, std::string name) : m_session(session), m_name(std::move(name))
{
    execute(m_session, "SAVEPOINT " + m_name);
}

Savepoint::~Savepoint()
{
    if (!m_open) {
        return;
    }
    try {
        execute(m_session, "ROLLBACK TO " + m_name);
        execute(m_session, "RELEASE " + m_name);
    } catch (const Poco::Exception& error) {
        service_library::Logger::ExceptionWarning(error, "Session '{}' could not roll back the savepoint '{}'.",
                                                  m_session.name(), m_name);
    } catch (...) {
        service_library::Logger::Warning("Session '{}' could not roll back the savepoint '{}'.", m_session.name(),
                                         m_name);
    }
}

void Savepoint::release()
{
    execute(m_session, "RELEASE " + m_name);
    m_open = false;
}

}  // namespace tolvan::sql_fundamentals::internals
