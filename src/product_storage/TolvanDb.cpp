/*
 * Runs units of work on the main SQLite database: a TolvanDb opens its own connection, switches
 * foreign keys on and begins a transaction at once. release() commits and throws when that fails,
 * reacquire() begins again on the same connection, and destruction goes through finalise(), which
 * rolls back what is left, logs how long the transaction was held and closes the session.
 * release() and reacquire() look at the session's transaction state first, so a repeated call only
 * logs. The busy time-out is shared by the whole process.
 */
#include "product_storage/TolvanDb.h"

#include "error_handling/TracedError.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/StdChronoClock.h"
#include "preferences/StoragePath.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ProductFamily.h"
#include "sql_fundamentals/WriteStatement.h"

#include <Poco/Data/DataException.h>
#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Exception.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace tolvan::product_storage::tolvan_db {
namespace {

using service_library::Logger;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds tolvanDbBusyTimeout = 15000ms;
// Atomic, so that storing a new value and opening a session on another thread do not race. It
// holds the bare count, 15000 at first, which openTolvanDbSession() turns back into milliseconds.
std::atomic<std::chrono::milliseconds::rep> tolvanDbBusyTimeoutInUse{tolvanDbBusyTimeout.count()};

const fundamentals::Stopwatch::Clock& tolvanDbSteadyClock()
{
    static const fundamentals::StdChronoClock<std::chrono::steady_clock> clock;
    return clock;
}

// The schema's ON DELETE actions are relied on: enforcement is switched on before anything else
// runs on the connection, and outside a transaction, where SQLite would ignore the switch.
std::unique_ptr<sql_fundamentals::DatabaseSession> openTolvanDbSession(std::string name)
{
    auto session = std::make_unique<sql_fundamentals::DatabaseSession>(
        std::move(name), tolvanDatabasePathFileName(), std::chrono::milliseconds(tolvanDbBusyTimeoutInUse.load()));
    sql_fundamentals::WriteStatement statement(*session);
    statement << "PRAGMA foreign_keys = ON;", sql_fundamentals::now;
    return session;
}

}  // namespace

std::string gameNameInLibrary(const fundamentals::ProductId& productId)
{
    const std::string number = "product " + productId.str();
    try {
        TolvanDb database("gameNameInLibrary");
        std::string name = sql_fundamentals::lookUpGameName(productId, database.session());
        database.release();
        // A name equal to the id counts as none: for id 1207 both an empty name and "1207" come
        // back as "product 1207".
        return name.empty() || name == productId.str() ? number : name;
    } catch (const std::exception& error) {
        Logger::Warning("The name of product '{}' could not be read: {}", productId.str(),
                        error_handling::shortErrorMessage(error));
        return number;
    }
}

std::string tolvanDatabasePathFileName()
{
    return fundamentals::path_algorithms::appendPath(preferences::StoragePath::storagePath(), "tolvan-2.0.db");
}

TolvanDb::TolvanDb(std::string name) : TolvanDb(std::move(name), tolvanDbSteadyClock()) {}

// When begin() throws, the destructor does not run and finalise() is skipped; the unique_ptr alone
// then disposes of the opened session.
TolvanDb::TolvanDb(std::string name, const fundamentals::Stopwatch::Clock& clock)
    : m_session(openTolvanDbSession(std::move(name))), m_clock(clock), m_stopwatch(clock)
{
    Logger::Debug("Starting transaction for session '{}'.", m_session->name());
    m_session->begin();
}

TolvanDb::~TolvanDb()
{
    finalise();
}

void TolvanDb::setBusyTimeoutForTesting(std::chrono::milliseconds timeout)
{
    tolvanDbBusyTimeoutInUse.store(timeout.count());
}

sql_fundamentals::DatabaseSession& TolvanDb::session()
{
    return *m_session;
}

void TolvanDb::release()
{
    if (!m_session->isTransaction()) {
        Logger::Debug("Transaction already committed for session '{}'.", m_session->name());
        return;
    }
    Logger::Debug("Committing transaction early for session '{}'.", m_session->name());
    try {
        m_session->commit();
    } catch (const Poco::Exception& error) {
        // The caller learns that its work did not reach the file; a transaction left open would
        // only fail the same way again when the object goes.
        try {
            // A rollback is tried only while the session still counts as in a transaction. Its own
            // failure is just logged, so that the commit error below is the one the caller gets.
            if (m_session->isTransaction()) {
                m_session->rollback();
            }
        } catch (const Poco::Exception& rollbackError) {
            Logger::ExceptionError(rollbackError, "Rolling back the transaction of session '{}' failed.",
                                   m_session->name());
        }
        // Stopped on failure too; otherwise finalise() would count the time until destruction as
        // time held.
        m_stopwatch.stop();
        throw sql_fundamentals::GeneralDatabaseError(
            fmt::format("Committing the transaction of session '{}' failed.", m_session->name()), error);
    }
    m_stopwatch.stop();
}

void TolvanDb::reacquire()
{
    if (m_session->isTransaction()) {
        Logger::Debug("The session, '{}', is already in a transaction.", m_session->name());
        return;
    }
    Logger::Debug("Starting transaction again for session '{}'.", m_session->name());
    m_session->begin();
    // Started only once begin() has succeeded, which keeps a start without a transaction out of
    // the sum in finalise().
    m_stopwatch.start();
}

// A unit of work commits by release(), where a failure reaches it; what is left at the end was
// never meant to be kept, or its commit already failed. Changes left behind are a fault of the
// store that made them, so they are named; a transaction that only read ends quietly.
void TolvanDb::rollBackUncommitted()
{
    sqlite3* connection = Poco::Data::SQLite::Utility::dbHandle(*m_session);
    // SQLite reports autocommit as nonzero while no BEGIN is in effect: after release(), or when
    // SQLite itself ended the transaction on an error.
    if (sqlite3_get_autocommit(connection) != 0) {
        return;
    }
    // With a null schema name SQLite gives the highest state among the connection's databases. A
    // plain BEGIN followed by SELECTs alone stays at read, so it does not draw the warning.
    if (sqlite3_txn_state(connection, nullptr) == SQLITE_TXN_WRITE) {
        Logger::Warning("The session '{}' ends with changes it did not commit; they are rolled back.",
                        m_session->name());
    } else {
        Logger::Debug("Ending the transaction of session '{}'.", m_session->name());
    }
    m_session->rollback();
}

void TolvanDb::finalise()
{
    bool reported = false;
    // Each step runs in its own guard, so a failed rollback neither leaves the destructor nor
    // keeps the session from being closed.
    const auto finalisationStep = [this, &reported](const std::function<void()>& step) {
        try {
            step();
        } catch (const Poco::Exception& error) {
            try {
                Logger::Fatal("Failed to finalise session {}. {}", m_session->name(), error.displayText());
                const bool unknownDatabase =
                    dynamic_cast<const Poco::Data::UnknownDataBaseException*>(&error) != nullptr;
                // The flag spans the steps: once a Poco failure has been handled here, later ones
                // are logged but no longer reported, even if the filter declined the first. A
                // rollback and a close that both fail thus do not make two reports.
                if (!reported &&
                    problem_reporter::legacy::shouldSendDbProblemReport(m_session->name(), error, unknownDatabase)) {
                    problem_reporter::legacy::ProblemReporter::Instance().databaseSessionFinalisationFailed(
                        m_session->name(), error.message() + " -- " + error.name());
                }
                reported = true;
            } catch (...) {
                // Nothing may leave the destructor; the failure was logged or cannot be.
            }
        } catch (const std::exception& error) {
            try {
                Logger::Fatal("Failed to finalise session {}. {}", m_session->name(), error.what());
            } catch (...) {
            }
        } catch (...) {
        }
    };
    finalisationStep([this] { rollBackUncommitted(); });
    finalisationStep([this] {
        long long heldMilliseconds = 0;
        const auto& starts = m_stopwatch.starts();
        const auto& stops = m_stopwatch.stops();
        for (std::size_t index = 0; index < starts.size(); ++index) {
            // An interval without a stop is still running and is counted up to now: starts at 0
            // and 500 ms with one stop at 200 ms, read at 650 ms, give 200 + 150 = 350 ms.
            const auto end = index < stops.size() ? stops[index] : m_clock.now();
            heldMilliseconds += std::chrono::duration_cast<std::chrono::milliseconds>(end - starts[index]).count();
        }
        Logger::Debug("The database session '{}' held the transaction for {} ms.", m_session->name(), heldMilliseconds);
    });
    finalisationStep([this] { m_session->close(); });
}

}  // namespace tolvan::product_storage::tolvan_db
