#include "user_library/internals/AvailableOperationsReadTransaction.h"

#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/internals/PreparedQuery.h"

#include <exception>
#include <string>

namespace tolvan::user_library::internals {

using service_library::Logger;

namespace {

void readTransactionStatement(sql_fundamentals::DatabaseSession& session, const std::string& sql)
{
    auto& statement = session.preparedQuery(sql);
    const sql_fundamentals::internals::QueryResetGuard done(statement);
    statement.run();
}

}  // namespace

AvailableOperationsReadTransaction::AvailableOperationsReadTransaction(sql_fundamentals::DatabaseSession& session)
    : m_session(session)
{
}

AvailableOperationsReadTransaction::~AvailableOperationsReadTransaction()
{
    end();
}

void AvailableOperationsReadTransaction::beginFor(const fundamentals::ProductId& productId)
{
    if (m_open || m_session.isTransaction()) {
        return;
    }
    try {
        static const std::string begin = "BEGIN;";
        readTransactionStatement(m_session, begin);
        m_open = true;
        m_beganFor = productId;
    } catch (const std::exception& error) {
        Logger::Debug("The available operations of '{}' are read without a transaction: {}", productId.str(),
                      error.what());
    }
}

void AvailableOperationsReadTransaction::end() noexcept
{
    if (!m_open) {
        return;
    }
    m_open = false;
    try {
        static const std::string commit = "COMMIT;";
        readTransactionStatement(m_session, commit);
    } catch (const std::exception& error) {
        try {
            Logger::Warning("Ending the read transaction of the available operations of '{}' failed: {}",
                            m_beganFor.str(), error.what());
            static const std::string rollBack = "ROLLBACK;";
            readTransactionStatement(m_session, rollBack);
        } catch (...) {
            // The session's next transaction reports what is wrong with the connection.
        }
    } catch (...) {
        // Nothing leaves here; the session's next transaction reports the connection's state.
    }
}

}  // namespace tolvan::user_library::internals
