#include "product_management_legacy/index/ProductIndex.h"

#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/PathAlgorithms.h"
#include "preferences/StoragePath.h"
#include "product_management_legacy/index/IndexAccessError.h"
#include "product_management_legacy/index/internals/IndexStatements.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/legacy/VersionTable.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>

#include <algorithm>
#include <exception>
#include <vector>

namespace tolvan::product_management_legacy::index {

using fundamentals::ProductId;
using service_library::Logger;
using namespace Poco::Data::Keywords;

std::mutex indexDbGuard;

namespace {

// Poco keeps retrying a failing open for its login time-out, a minute by default; a file whose
// folder is gone would hold the guard, and every thread waiting for the index, that long.
constexpr std::size_t indexOpenTimeoutSeconds = 5;

std::unique_ptr<Poco::Data::Session> openIndexFile()
{
    return std::make_unique<Poco::Data::Session>("SQLite", indexDatabasePathFileName(), indexOpenTimeoutSeconds);
}

void registerIndexConnector()
{
    static const bool registered = [] {
        Poco::Data::SQLite::Connector::registerConnector();
        return true;
    }();
    (void)registered;
}

// Runs the call; every error becomes an IndexAccessError with the message and the error as root.
template <typename Call>
auto wrapEveryIndexError(const std::string& message, Call&& call) -> decltype(call())
{
    try {
        return call();
    } catch (const std::exception& error) {
        throw IndexAccessError(message, error);
    }
}

}  // namespace

ProductIndexSession::ProductIndexSession() : m_guard(indexDbGuard)
{
    registerIndexConnector();
    // The guard member unlocks by itself when opening throws.
    m_session = openIndexFile();
}

ProductIndexSession::~ProductIndexSession()
{
    try {
        if (m_session) {
            m_session->close();
        }
    } catch (const std::exception& error) {
        Logger::Warning("Closing the index session failed: {}", error.what());
    }
    m_session.reset();
}

Poco::Data::Session& ProductIndexSession::session()
{
    if (!m_session) {
        throw error_handling::TracedError("Attempted to use the database session without initialising.");
    }
    return *m_session;
}

void ProductIndexSession::replaceWithEmptyFile()
{
    if (m_session) {
        m_session->close();
        m_session.reset();
    }
    file_system::deleteFile(file_system::Path(indexDatabasePathFileName()));
    m_session = openIndexFile();
}

std::string indexDatabasePathFileName()
{
    return fundamentals::path_algorithms::appendPath(preferences::StoragePath::storagePath(), "index.db");
}

bool indexDataBaseExists()
{
    return file_system::fileExists(file_system::Path(indexDatabasePathFileName()));
}

std::vector<ProductIndexEntry> deserializeIndex()
{
    return wrapEveryIndexError("deserializeIndex failed", [] {
        ProductIndexSession index;
        return internals::deserializeIndex(index.session());
    });
}

void serializeIndexDuringInitialization(const std::vector<ProductIndexEntry>& entries)
{
    wrapEveryIndexError("serializeIndexDuringInitialization failed", [&entries] {
        ProductIndexSession index;
        internals::serializeIndexDuringInitialization(index.session(), entries);
    });
}

void insertOrUpdateProductInIndex(const ProductIndexEntry& entry, Poco::Data::Session& session)
{
    Logger::Info("Serializing product {} to index", entry.productId().str());
    wrapEveryIndexError("insertOrUpdateProductInIndex failed",
                        [&entry, &session] { internals::insertOrUpdateProductInIndex(session, entry); });
}

void deleteProductFromIndex(const ProductId& productId)
{
    wrapEveryIndexError("deleteProductFromIndex failed", [&productId] {
        ProductIndexSession index;
        Poco::Data::Session& session = index.session();
        const std::string& id = productId.str();
        Poco::Data::RecordSet held =
            internals::runIndexQuery(session, "SELECT productId FROM Products WHERE productId=?;", {id});
        if (held.rowCount() == 0) {
            Logger::Error("ProductId {} not found in index, cannot delete", id);
            return;
        }
        // Only the product's own rows go, and the languages of its game ids that no other product
        // names: what rewriting the index from the other entries leaves, without reading and
        // writing every other product for each deletion.
        internals::IndexTransaction transaction(session);
        Poco::Data::RecordSet games =
            internals::runIndexQuery(session, "SELECT gameID FROM AvailableGameIDInfo WHERE productId=?;", {id});
        std::vector<std::string> gameIds;
        for (auto& row : games) {
            gameIds.push_back(sql_fundamentals::readColumn<std::string>(row, "gameID"));
        }
        for (const char* table :
             {"Products", "AvailableGameIDInfo", "AvailableGameIDNames", "SyncInfo", "DLCs", "CloudSyncInfo"}) {
            session << std::string("DELETE FROM ") + table + " WHERE productId=?;", bind(id), now;
        }
        for (const std::string& gameId : gameIds) {
            session << "DELETE FROM AvailableLanguages WHERE productId=? AND NOT EXISTS (SELECT 1 FROM "
                       "AvailableGameIDInfo WHERE gameID=?);",
                bind(gameId), bind(gameId), now;
        }
        transaction.commit();
        Logger::Info("ProductId {} deleted from index", id);
    });
}

std::uint64_t installationIdForProduct(const ProductId& productId, Poco::Data::Session& session)
{
    // A product id that is not a number fails here, before the database is asked.
    const Poco::UInt64 number = productId.asNumber();
    try {
        Poco::Data::Statement statement(session);
        statement << "SELECT installationId FROM Products WHERE productId=?;", bind(number), now;
        Poco::Data::RecordSet records(statement);
        return sql_fundamentals::readColumn<Poco::UInt64>(internals::firstIndexRow(records, "Products"),
                                                          "installationId");
    } catch (const Poco::Exception& error) {
        throw IndexAccessError("ProductIndex: could not read installationId for product " + productId.str() + ".",
                               error);
    } catch (const error_handling::TracedError& error) {
        throw IndexAccessError("ProductIndex: could not read installationId for product " + productId.str() + ".",
                               error);
    }
}

namespace internals {

void stampIndexFormat(Poco::Data::Session& session, unsigned format)
{
    // The version functions log instead of throwing; a stamp that did not reach the file must not
    // pass for one that did.
    sql_fundamentals::legacy::storeVersionPoco(session, format);
    const fundamentals::Optional<unsigned> stored = sql_fundamentals::legacy::fetchVersionPoco(session);
    if (!stored || *stored != format) {
        throw IndexAccessError("ProductIndexInternal: storing the index format " + std::to_string(format) + " failed");
    }
}

void requireProductIdText(const std::string& text, std::string_view what)
{
    const bool decimal = !text.empty() && text.size() <= 20 &&
                         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!decimal) {
        throw IndexAccessError("ProductIndexInternal: the index holds " + std::string(what) +
                               " that is not a product id");
    }
}

}  // namespace internals

}  // namespace tolvan::product_management_legacy::index
