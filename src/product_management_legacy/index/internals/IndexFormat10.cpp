#include "fundamentals/BadOptionalAccess.h"
#include "product_management_legacy/index/IndexAccessError.h"
#include "product_management_legacy/index/ProductIndex.h"
#include "product_management_legacy/index/internals/IndexStatements.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>
#include <Poco/Nullable.h>

#include <string>
#include <utility>

namespace tolvan::product_management_legacy::index::internals {

using content_system::legacy::AvailableProductLanguages;
using fundamentals::Optional;
using fundamentals::ProductId;
using fundamentals::language::Language;
using product_management::ProductBuildIdentification;
using sql_fundamentals::readColumn;
using sql_fundamentals::optionals::readNullableColumn;
using namespace Poco::Data::Keywords;

namespace {

template <typename T>
Poco::Nullable<T> nullableOf(const Optional<T>& value)
{
    return value ? Poco::Nullable<T>(*value) : Poco::Nullable<T>();
}

Poco::Nullable<Poco::UInt64> nullableBuildId(const Optional<unsigned long long>& value)
{
    return value ? Poco::Nullable<Poco::UInt64>(static_cast<Poco::UInt64>(*value)) : Poco::Nullable<Poco::UInt64>();
}

void insertSyncInfo(Poco::Data::Session& session, const std::string& productId, const std::string& endpoint,
                    const ProductBuildIdentification& build)
{
    session << "INSERT INTO SyncInfo(productId, endpoint, language, branch, version, versionWhenImported) VALUES(?, ?, "
               "?, ?, ?, ?)",
        bind(productId), bind(endpoint), bind(build.language.code()), bind(nullableOf(build.branch)),
        bind(nullableBuildId(build.buildId)), bind(nullableBuildId(build.latestBuildId)), now;
}

void insertDlcs(Poco::Data::Session& session, const std::string& productId, const std::string& endpoint,
                const ProductBuildIdentification& build)
{
    for (const ProductId& dlc : build.dlcs) {
        session << "INSERT INTO DLCs(productId, endpoint, dlcId) VALUES(?, ?, ?)", bind(productId), bind(endpoint),
            bind(dlc.str()), now;
    }
}

// Writes one entry inside the caller's transaction: every table by delete-then-insert, Products by
// REPLACE, so the same call adds a product and updates a known one.
void serializeSingleProductToIndex(Poco::Data::Session& session, const ProductIndexEntry& entry)
{
    const std::string& productId = entry.productId().str();
    const std::string local(localEndpoint);
    const std::string remote(remoteEndpoint);
    const auto& games = entry.availableLanguages.products();
    for (const auto& [gameId, nameAndLanguages] : games) {
        session << "DELETE FROM AvailableLanguages WHERE productId=?;", bind(gameId.str()), now;
        for (const Language& language : nameAndLanguages.second) {
            session << "INSERT INTO AvailableLanguages(productId, language) VALUES(?, ?);", bind(gameId.str()),
                bind(language.code()), now;
        }
    }
    session << "DELETE FROM AvailableGameIDInfo WHERE productId=?;", bind(productId), now;
    session << "DELETE FROM AvailableGameIDNames WHERE productId=?;", bind(productId), now;
    for (const auto& [gameId, nameAndLanguages] : games) {
        session << "INSERT INTO AvailableGameIDInfo(productId, gameID) VALUES(?, ?);", bind(productId),
            bind(gameId.str()), now;
        session << "INSERT INTO AvailableGameIDNames(productId, gameID, locCode, name) VALUES(?, ?, ?, ?);",
            bind(productId), bind(gameId.str()), bind(std::string("*")), bind(nameAndLanguages.first), now;
    }
    session << "REPLACE INTO Products(productId, installationState, operationState, localpath, downloadsPath, "
               "supportPath, installationId) VALUES(?, ?, ?, ?, ?, ?, ?);",
        bind(productId), bind(static_cast<Poco::UInt16>(entry.installationState)),
        bind(static_cast<Poco::UInt16>(entry.operationState)), bind(entry.localPath), bind(entry.downloadsPath),
        bind(entry.supportPath), bind(static_cast<Poco::UInt64>(entry.installationId)), now;
    session << "DELETE FROM SyncInfo WHERE productId=?;", bind(productId), now;
    insertSyncInfo(session, productId, local, entry.currentBuild);
    if (entry.targetBuild) {
        insertSyncInfo(session, productId, remote, *entry.targetBuild);
    }
    session << "DELETE FROM DLCs WHERE productId=?;", bind(productId), now;
    insertDlcs(session, productId, local, entry.currentBuild);
    if (entry.targetBuild) {
        insertDlcs(session, productId, remote, *entry.targetBuild);
    }
    session << "DELETE FROM CloudSyncInfo WHERE productId=?;", bind(productId), now;
    session << "INSERT INTO CloudSyncInfo(productId, lastSyncSuccess, lastSyncFailure) VALUES(?, datetime(?, "
               "'unixepoch'), datetime(?, 'unixepoch'));",
        bind(productId), bind(nullableOf(entry.lastSyncSuccess)), bind(nullableOf(entry.lastSyncFailure)), now;
}

Optional<ProductBuildIdentification>
readSyncInfoIdentification(Poco::Data::Session& session, const std::string& productId, const std::string& endpoint)
{
    ProductBuildIdentification identification(ProductId(productId), fundamentals::nullOpt, {},
                                              Language::NeutralLanguage, fundamentals::nullOpt, fundamentals::nullOpt);
    Poco::Data::Statement syncInfo(session);
    syncInfo << "SELECT endpoint, language, branch, version, versionWhenImported FROM SyncInfo WHERE productId=? AND "
                "endpoint=?;",
        bind(productId), bind(endpoint), now;
    Poco::Data::RecordSet syncRows(syncInfo);
    if (syncRows.rowCount() == 0) {
        return fundamentals::nullOpt;
    }
    Poco::Data::Row& first = *syncRows.begin();
    identification.language = Language(readColumn<std::string>(first, "language"));
    identification.branch = readNullableColumn<std::string>(first, "branch");
    identification.buildId = readNullableBuildId(first, "version");
    identification.latestBuildId = readNullableBuildId(first, "versionWhenImported");

    Poco::Data::Statement dlcs(session);
    dlcs << "SELECT endpoint, dlcId FROM DLCs WHERE productId=? AND endpoint=?;", bind(productId), bind(endpoint), now;
    Poco::Data::RecordSet dlcRows(dlcs);
    for (auto& row : dlcRows) {
        const std::string dlcId = readColumn<std::string>(row, "dlcId");
        requireProductIdText(dlcId, "a DLC");
        identification.dlcs.insert(ProductId(dlcId));
    }
    return identification;
}

std::vector<ProductIndexEntry> readFormat10(Poco::Data::Session& session)
{
    std::vector<ProductIndexEntry> entries;
    Poco::Data::Statement products(session);
    products << "SELECT productId, installationState, operationState, localpath, downloadsPath, supportPath, "
                "installationId FROM Products;",
        now;
    Poco::Data::RecordSet productRows(products);
    entries.reserve(productRows.rowCount());
    for (auto& row : productRows) {
        const std::string productId = readColumn<std::string>(row, "productId");
        requireProductIdText(productId, "a product");
        Optional<ProductBuildIdentification> current = readSyncInfoIdentification(session, productId, "local");
        const auto installationState = static_cast<product_modification::ProductInstallationState>(
            readColumn<Poco::Int16>(row, "installationState"));
        const auto operationState =
            static_cast<product_modification::ProductOperationState>(readColumn<Poco::Int16>(row, "operationState"));
        std::string localPath = readColumn<std::string>(row, "localpath");
        std::string downloadsPath = readColumn<std::string>(row, "downloadsPath");
        std::string supportPath = readColumn<std::string>(row, "supportPath");
        const std::uint64_t installationId = readColumn<Poco::UInt64>(row, "installationId");
        AvailableProductLanguages languages = readLanguageData(session, "productId", productId, &languageFromCode);

        Poco::Data::Statement cloud(session);
        cloud << "SELECT productId, strftime('%s', lastSyncSuccess) as lastSyncSuccess, strftime('%s', "
                 "lastSyncFailure) as lastSyncFailure FROM CloudSyncInfo WHERE productId=?;",
            bind(productId), now;
        Poco::Data::RecordSet cloudRows(cloud);
        Poco::Data::Row& cloudRow = firstIndexRow(cloudRows, "CloudSyncInfo");
        Optional<std::int32_t> lastSyncSuccess = readNullableColumn<std::int32_t>(cloudRow, "lastSyncSuccess");
        Optional<std::int32_t> lastSyncFailure = readNullableColumn<std::int32_t>(cloudRow, "lastSyncFailure");

        Optional<ProductBuildIdentification> target = readSyncInfoIdentification(session, productId, "remote");
        if (!current) {
            throw fundamentals::BadOptionalAccess();
        }
        entries.emplace_back(std::move(*current), std::move(target), installationState, operationState,
                             std::move(languages), std::move(localPath), std::move(downloadsPath),
                             std::move(supportPath), lastSyncSuccess, lastSyncFailure, installationId);
    }
    return entries;
}

}  // namespace

void dropCreate(Poco::Data::Session& session)
{
    try {
        IndexTransaction drop(session);
        for (const char* table :
             {"Products", "AvailableLanguages", "AvailableGameIDInfo", "AvailableGameIDDependencies",
              "AvailableGameIDNames", "SyncInfo", "DLCs", "CloudSyncInfo"}) {
            session << std::string("DROP TABLE IF EXISTS ") + table, now;
        }
        drop.commit();
    } catch (const Poco::Exception& error) {
        throw IndexAccessError("ProductIndexInternal: dropIndex failed", error);
    }
    try {
        IndexTransaction create(session);
        session << "CREATE TABLE IF NOT EXISTS Products(productId VARCHAR PRIMARY KEY, installationState INT16, "
                   "operationState INT16, localpath VARCHAR, downloadsPath VARCHAR, supportPath VARCHAR, "
                   "installationId BIGINT NOT NULL UNIQUE)",
            now;
        session << "CREATE TABLE IF NOT EXISTS AvailableLanguages(id INTEGER PRIMARY KEY AUTOINCREMENT, productId "
                   "VARCHAR, language VARCHAR)",
            now;
        session << "CREATE TABLE IF NOT EXISTS AvailableGameIDInfo(id INTEGER PRIMARY KEY AUTOINCREMENT, productId "
                   "VARCHAR, gameID VARCHAR)",
            now;
        session << "CREATE TABLE IF NOT EXISTS AvailableGameIDNames(id INTEGER PRIMARY KEY AUTOINCREMENT, productId "
                   "VARCHAR, gameID VARCHAR, locCode VARCHAR, name VARCHAR)",
            now;
        session << "CREATE TABLE IF NOT EXISTS SyncInfo(productId VARCHAR, endpoint VARCHAR, version INT64, branch "
                   "VARCHAR, versionWhenImported INT64, language VARCHAR)",
            now;
        session << "CREATE TABLE IF NOT EXISTS DLCs(id INTEGER PRIMARY KEY AUTOINCREMENT, productId VARCHAR, endpoint "
                   "VARCHAR, dlcId VARCHAR)",
            now;
        session << "CREATE TABLE IF NOT EXISTS CloudSyncInfo(productId VARCHAR, lastSyncSuccess TEXT, lastSyncFailure "
                   "TEXT)",
            now;
        create.commit();
    } catch (const Poco::Exception& error) {
        throw IndexAccessError("ProductIndexInternal: dropCreate failed", error);
    }
}

std::vector<ProductIndexEntry> deserializeIndex(Poco::Data::Session& session)
{
    try {
        return readFormat10(session);
    } catch (const Poco::Exception& error) {
        throw IndexAccessError("ProductIndexInternal: deserializeIndex failed", error);
    }
}

void serializeIndexDuringInitialization(Poco::Data::Session& session, const std::vector<ProductIndexEntry>& entries)
{
    dropCreate(session);
    try {
        IndexTransaction transaction(session);
        for (const ProductIndexEntry& entry : entries) {
            serializeSingleProductToIndex(session, entry);
        }
        transaction.commit();
    } catch (const Poco::Exception& error) {
        throw IndexAccessError("ProductIndexInternal: serializeIndexDuringInitialization failed", error);
    }
}

void insertOrUpdateProductInIndex(Poco::Data::Session& session, const ProductIndexEntry& entry)
{
    try {
        IndexTransaction transaction(session);
        serializeSingleProductToIndex(session, entry);
        transaction.commit();
    } catch (const Poco::Exception& error) {
        throw IndexAccessError("ProductIndexInternal: insertOrUpdateProductInIndex failed", error);
    }
}

}  // namespace tolvan::product_management_legacy::index::internals
