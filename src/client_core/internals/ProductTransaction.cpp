#include "client_core/internals/ProductTransaction.h"

#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"

#include <Poco/Data/SQLite/Utility.h>
#include <sqlite3.h>

#include <exception>

namespace TolvanClient::internals {

using tolvan::service_library::Logger;

ProductTransaction::ProductTransaction(tolvan::product_storage::tolvan_db::TolvanDb& database) : m_database(database)
{
    m_database.reacquire();
}

ProductTransaction::~ProductTransaction()
{
    if (m_committed) {
        return;
    }
    auto& session = m_database.session();
    try {
        session.reset();
        sqlite3* connection = Poco::Data::SQLite::Utility::dbHandle(session);
        if (sqlite3_get_autocommit(connection) != 0) {
            return;
        }
        if (sqlite3_txn_state(connection, nullptr) == SQLITE_TXN_WRITE) {
            Logger::Warning("The session '{}' ends with changes it did not commit; they are rolled back.",
                            session.name());
        }
        session.rollback();
    } catch (const std::exception& error) {
        try {
            Logger::Warning("Rolling back the transaction of session '{}' failed. {}", session.name(), error.what());
        } catch (...) {
            // Nothing may leave the destructor; the failure cannot be logged.
        }
    } catch (...) {
    }
}

void ProductTransaction::commit()
{
    m_committed = true;
    m_database.release();
}

}  // namespace TolvanClient::internals
