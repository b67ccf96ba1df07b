#include "content_system/InstalledFilesStore.h"
#include "content_system/ProductContents.h"
#include "content_system/internals/InstalledFilesStoreSql.h"
#include "content_system_base/ProductContentFile.h"
#include "error_handling/TracedError.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Exception.h>
#include <fmt/format.h>

#include <cstdint>
#include <vector>

namespace tolvan::content_system {

using content_system_base::FileChunk;
using content_system_base::ProductContentFile;
using content_system_base::ProductContentFilePtr;
using fundamentals::ProductId;
using internals::InstalledFilesStatements;
using sql_fundamentals::DatabaseSession;
using sql_fundamentals::GeneralDatabaseError;
using namespace Poco::Data::Keywords;

namespace {

constexpr std::string_view installedFilesWritingChannel = "InstallProductDebug";

// Runs the action; a failure of the database library becomes GeneralDatabaseError with the
// message, while the client's own errors pass unchanged (the innermost wrapping stays).
template <typename Action, typename Message>
auto wrapInstalledFilesLibraryErrors(Action&& action, Message&& message)
{
    try {
        return action();
    } catch (const Poco::Exception& error) {
        throw GeneralDatabaseError(message(), error);
    }
}

std::string joinedExecutableArguments(const std::vector<std::string>& arguments)
{
    std::string joined;
    for (const std::string& argument : arguments) {
        if (joined.empty()) {
            joined = argument;
        } else {
            joined += ' ';
            joined += argument;
        }
    }
    return joined;
}

unsigned int dependencyIdFor(InstalledFilesStatements& statements, const ProductId& productId,
                             const fundamentals::Optional<std::string>& dependencyName)
{
    // Throws BadOptionalAccess for a dependency entry without its dependency's name.
    const std::string& name = dependencyName.value();
    return internals::lookUpDependencyId(statements, productId, name);
}

// The physical kinds: the insert statement is run, then the new row's id looked up and the chunks
// stored under it.
void insertPhysicalFileChunks(internals::FileTableName fileTable, internals::ChunkTableName chunkTable,
                              const ProductContentFilePtr& file, const ProductId& productId,
                              InstalledFilesStatements& statements)
{
    const unsigned long long fileId =
        internals::lookUpFileId(internals::fileTableName(fileTable), file, productId, statements);
    const std::string table = internals::chunkTableName(chunkTable);
    for (const FileChunk& chunk : static_cast<const content_system_base::PhysicalFile&>(*file).chunks()) {
        internals::insertOrUpdateFileChunk(table, fileId, chunk, *file, statements);
    }
}

void storeDependencyRow(DatabaseSession& session, const ProductId& productId,
                        const content_system_base::QovSuppliedDependency& dependency,
                        InstalledFilesStatements& statements)
{
    const std::string name = dependency.name();
    const std::string& path = dependency.executableInformation().path;
    const std::string& arguments = dependency.executableInformation().arguments;
    const bool global = dependency.isGlobal();
    wrapInstalledFilesLibraryErrors(
        [&] {
            sql_fundamentals::ReadStatement select(session);
            select >> "SELECT id, path, argument, global FROM Dependencies WHERE dependencyName=?;", bind(name),
                sql_fundamentals::now;
            Poco::Data::RecordSet records = select.records();
            std::uint32_t dependencyId = 0;
            if (global && records.rowCount() == 1) {
                Poco::Data::Row& row = records.row(0);
                dependencyId = sql_fundamentals::readColumn<std::uint32_t>(row, "id");
                const bool unchanged = sql_fundamentals::readColumn<std::string>(row, "path") == path &&
                                       sql_fundamentals::readColumn<std::string>(row, "argument") == arguments &&
                                       sql_fundamentals::readColumn<bool>(row, "global");
                if (!unchanged) {
                    service_library::Logger::Info("Dependency {} already exists. It will be updated.", name);
                    sql_fundamentals::WriteStatement update(session);
                    update << "UPDATE Dependencies SET dependencyName=?, path=?, argument=?, global=? WHERE id=?;",
                        bind(name), bind(path), bind(arguments), bind(true), bind(dependencyId), sql_fundamentals::now;
                }
            } else {
                sql_fundamentals::WriteStatement insert(session);
                insert << "INSERT INTO Dependencies(dependencyName, path, argument, global) VALUES(?, ?, ?, ?); "
                          "SELECT LAST_INSERT_ROWID();",
                    bind(name), bind(path), bind(arguments), bind(global), into(dependencyId), sql_fundamentals::now;
            }
            for (const char* sql : {"DELETE FROM DependencyFiles WHERE dependencyId=?;",
                                    "DELETE FROM DependencyDirectories WHERE dependencyId=?;"}) {
                sql_fundamentals::WriteStatement remove(session);
                remove << sql, bind(dependencyId), sql_fundamentals::now;
            }
            statements.query("INSERT INTO ProductDependencies(productId, dependencyId) VALUES (?, ?);")
                .bind(1, productId.asNumber())
                .bind(2, dependencyId)
                .run();
        },
        [&] { return "Inserting or updating QOVDependency " + name + " failed for product " + productId.str(); });
}

}  // namespace

namespace internals {

std::string fileTableName(const FileTableName& table)
{
    switch (table) {
    case FileTableName::GameFiles:
        return "GameFiles";
    case FileTableName::SupportFiles:
        return "SupportFiles";
    case FileTableName::ExecutableSupportFiles:
        return "ExecutableSupportFiles";
    case FileTableName::DependencyFiles:
        return "DependencyFiles";
    case FileTableName::SymbolicLinks:
        return "SymbolicLinks";
    case FileTableName::Directories:
        return "Directories";
    case FileTableName::SupportDirectories:
        return "SupportDirectories";
    case FileTableName::DependencyDirectories:
        return "DependencyDirectories";
    }
    throw error_handling::TracedError("Unknown file table name");
}

std::string chunkTableName(const ChunkTableName& table)
{
    switch (table) {
    case ChunkTableName::GameFileChunkHashes:
        return "GameFileChunkHashes";
    case ChunkTableName::SupportFileChunkHashes:
        return "SupportFileChunkHashes";
    case ChunkTableName::ExecutableSupportFileChunkHashes:
        return "ExecutableSupportFileChunkHashes";
    case ChunkTableName::DependencyFileChunkHashes:
        return "DependencyFileChunkHashes";
    }
    throw error_handling::TracedError("Unknown file table name");
}

InstalledFilesStatements::InstalledFilesStatements(DatabaseSession& session) : m_session(session) {}

InstalledFilesStatements::~InstalledFilesStatements() = default;

sql_fundamentals::internals::PreparedQuery& InstalledFilesStatements::query(const std::string& sql)
{
    auto found = m_queries.find(sql);
    if (found == m_queries.end()) {
        found =
            m_queries.emplace(sql, std::make_unique<sql_fundamentals::internals::PreparedQuery>(m_session, sql)).first;
    }
    return found->second->reset();
}

void serializeProductHashes(DatabaseSession& session, const ProductContents& contents)
{
    const ProductId& productId = contents.productId();
    // The old record goes first; whatever fails later must not leave the product with part of a
    // record or none at all.
    sql_fundamentals::internals::Savepoint savepoint(session, "serialize_product_hashes");
    InstalledFilesStatements statements(session);
    wrapInstalledFilesLibraryErrors(
        [&] {
            deleteProductContents(session, productId);
            for (const auto& file : contents.base()) {
                insertOrUpdateProductContentFile(file, productId, fundamentals::nullOpt, statements);
            }
        },
        [&] { return "Inserting failed for base product " + productId.str() + "."; });

    for (const auto& dlc : contents.dlcs()) {
        const auto& dlcId = dlc.first;
        const auto& files = dlc.second;
        const ProductId dlcProductId(dlcId.asNumber());
        wrapInstalledFilesLibraryErrors(
            [&] {
                for (const auto& file : files) {
                    insertOrUpdateProductContentFile(file, dlcProductId, fundamentals::nullOpt, statements);
                }
            },
            [&] { return fmt::format("Inserting DLC failed for product {} DLC {}", productId.str(), dlcId.str()); });
    }

    wrapInstalledFilesLibraryErrors(
        [&] {
            for (const auto& dependency : contents.dependencies()) {
                storeDependencyRow(session, productId, dependency, statements);
                const fundamentals::Optional<std::string> name = dependency.name();
                for (const auto& file : dependency.files()) {
                    insertOrUpdateProductContentFile(file, productId, name, statements);
                }
            }
        },
        [] { return std::string("TolvanDbSql: serializeFilesToDb failed"); });
    savepoint.release();
}

void insertOrUpdateProductContentFile(const ProductContentFilePtr& file, const ProductId& productId,
                                      const fundamentals::Optional<std::string>& dependencyName,
                                      DatabaseSession& session)
{
    InstalledFilesStatements statements(session);
    insertOrUpdateProductContentFile(file, productId, dependencyName, statements);
}

void insertOrUpdateProductContentFile(const ProductContentFilePtr& file, const ProductId& productId,
                                      const fundamentals::Optional<std::string>& dependencyName,
                                      InstalledFilesStatements& statements)
{
    using namespace content_system_base;
    const ProductContentFile* entry = file.get();
    if (entry == nullptr) {
        throw error_handling::TracedError("Unknown Product Content File type.");
    }
    const std::string& path = entry->installPathFileName();
    const auto failure = [&](const char* kind) {
        return [&, kind] { return kind + path + " failed for product " + productId.str(); };
    };

    if (const auto* executable = dynamic_cast<const ExecutableSupportFile*>(entry)) {
        wrapInstalledFilesLibraryErrors(
            [&] {
                statements
                    .query("INSERT INTO ExecutableSupportFiles(installPath, productId, arguments, hash, hidden)  "
                           "VALUES (?, ?, ?, ?, ?);")
                    .bind(1, path)
                    .bind(2, productId.asNumber())
                    .bind(3, joinedExecutableArguments(executable->arguments))
                    .bind(4, executable->md5())
                    .bind(5, executable->isAttributeSet(InstallFileAttributes::Hidden))
                    .run();
            },
            failure("Inserting executable support file "));
        insertPhysicalFileChunks(FileTableName::ExecutableSupportFiles,
                                 ChunkTableName::ExecutableSupportFileChunkHashes, file, productId, statements);
    } else if (const auto* support = dynamic_cast<const SupportFile*>(entry)) {
        wrapInstalledFilesLibraryErrors(
            [&] {
                statements
                    .query(
                        "INSERT INTO SupportFiles(installPath, productId, hash, fileAttribute)  VALUES (?, ?, ?, ?);")
                    .bind(1, path)
                    .bind(2, productId.asNumber())
                    .bind(3, support->md5())
                    .bind(4, toUInt8(support->attributes()))
                    .run();
            },
            failure("Inserting support file "));
        insertPhysicalFileChunks(FileTableName::SupportFiles, ChunkTableName::SupportFileChunkHashes, file, productId,
                                 statements);
    } else if (const auto* dependencyFile = dynamic_cast<const DependencyFile*>(entry)) {
        const std::string& name = dependencyName.value();
        wrapInstalledFilesLibraryErrors(
            [&] {
                const unsigned int dependencyId = dependencyIdFor(statements, productId, dependencyName);
                statements
                    .query("INSERT INTO DependencyFiles( installPath, dependencyId, hash, fileAttribute)  VALUES (?, "
                           "?, ?, ?);")
                    .bind(1, path)
                    .bind(2, std::uint32_t{dependencyId})
                    .bind(3, dependencyFile->md5())
                    .bind(4, toUInt8(dependencyFile->attributes()))
                    .run();
            },
            [&] {
                return "Inserting dependency file " + path + " failed for product " + productId.str() +
                       ", dependency " + name;
            });
        insertPhysicalFileChunks(FileTableName::DependencyFiles, ChunkTableName::DependencyFileChunkHashes, file,
                                 productId, statements);
    } else if (const auto* gameFile = dynamic_cast<const GameFile*>(entry)) {
        wrapInstalledFilesLibraryErrors(
            [&] {
                statements
                    .query("INSERT INTO GameFiles(installPath, productId, hash, fileAttribute)  VALUES (?, ?, ?, ?);")
                    .bind(1, path)
                    .bind(2, productId.asNumber())
                    .bind(3, gameFile->md5())
                    .bind(4, toUInt8(gameFile->attributes()))
                    .run();
            },
            failure("Inserting game file "));
        insertPhysicalFileChunks(FileTableName::GameFiles, ChunkTableName::GameFileChunkHashes, file, productId,
                                 statements);
    } else if (const auto* link = dynamic_cast<const SymbolicLink*>(entry)) {
        wrapInstalledFilesLibraryErrors(
            [&] {
                statements.query("INSERT INTO SymbolicLinks(installPath, targetPath, productId)  VALUES (?, ?, ?);")
                    .bind(1, path)
                    .bind(2, link->targetPath)
                    .bind(3, productId.asNumber())
                    .run();
            },
            failure("Inserting symbolic link "));
    } else if (dynamic_cast<const SupportDirectory*>(entry) != nullptr) {
        wrapInstalledFilesLibraryErrors(
            [&] {
                statements.query("INSERT INTO SupportDirectories(installPath, productId) VALUES(?, ?);")
                    .bind(1, path)
                    .bind(2, productId.asNumber())
                    .run();
            },
            failure("Inserting support directory "));
    } else if (dynamic_cast<const DependencyDirectory*>(entry) != nullptr) {
        const std::string& name = dependencyName.value();
        wrapInstalledFilesLibraryErrors(
            [&] {
                const unsigned int dependencyId = dependencyIdFor(statements, productId, dependencyName);
                statements
                    .query("INSERT OR IGNORE INTO DependencyDirectories(installPath, dependencyId)  VALUES (?, ?);")
                    .bind(1, path)
                    .bind(2, std::uint32_t{dependencyId})
                    .run();
            },
            [&] {
                return "Inserting dependency directory " + path + " failed for product " + productId.str() +
                       ", dependency " + name;
            });
    } else if (dynamic_cast<const Directory*>(entry) != nullptr) {
        wrapInstalledFilesLibraryErrors(
            [&] {
                statements.query("INSERT INTO Directories(installPath, productId) VALUES(?, ?);")
                    .bind(1, path)
                    .bind(2, productId.asNumber())
                    .run();
            },
            failure("Inserting directory "));
    } else if (dynamic_cast<const ExtraFile*>(entry) != nullptr) {
        service_library::Logger::ChannelInfo(installedFilesWritingChannel,
                                             "Skipping 'Extra' file for DB insertion: '{}'.", path);
    } else if (dynamic_cast<const SmallFilesContainer*>(entry) != nullptr) {
        service_library::Logger::ChannelInfo(installedFilesWritingChannel,
                                             "Skipping 'SmallFilesContainer' file for DB insertion: '{}'.", path);
    } else if (dynamic_cast<const DiffPatchFile*>(entry) != nullptr) {
        service_library::Logger::ChannelInfo(
            installedFilesWritingChannel, "Skipping diff patch file for DB insertion: '{}' ({}).", path, entry->md5());
    } else {
        throw error_handling::TracedError("Unknown Product Content File type.");
    }
}

unsigned long long lookUpFileId(const std::string& tableName, const ProductContentFilePtr& file,
                                const ProductId& productId, DatabaseSession& session)
{
    InstalledFilesStatements statements(session);
    return lookUpFileId(tableName, file, productId, statements);
}

unsigned long long lookUpFileId(const std::string& tableName, const ProductContentFilePtr& file,
                                const ProductId& productId, InstalledFilesStatements& statements)
{
    const std::string sql = tableName.starts_with("Dependency")
                                ? fmt::format(" SELECT  tbl.id  FROM {} AS tbl  INNER JOIN Dependencies  ON "
                                              "tbl.dependencyId = Dependencies.id  INNER JOIN ProductDependencies  ON "
                                              "tbl.dependencyId = ProductDependencies.dependencyId  WHERE "
                                              "ProductDependencies.productId=? AND tbl.installPath=?;",
                                              tableName)
                                : fmt::format("SELECT id FROM {} WHERE productId=? AND installPath=?;", tableName);
    return wrapInstalledFilesLibraryErrors(
        [&] {
            auto& query = statements.query(sql).bind(1, productId.asNumber()).bind(2, file->installPathFileName());
            if (!query.step()) {
                throw Poco::NotFoundException("no row of the file");
            }
            const unsigned long long id = query.readUInt64("id");
            query.reset();
            return id;
        },
        [&] {
            return "Getting fileId from table " + tableName + " failed for product " + productId.str() + " on file " +
                   file->installPathFileName();
        });
}

void insertOrUpdateFileChunk(const std::string& tableName, unsigned long long fileId, const FileChunk& chunk,
                             const ProductContentFile& file, DatabaseSession& session)
{
    InstalledFilesStatements statements(session);
    insertOrUpdateFileChunk(tableName, fileId, chunk, file, statements);
}

void insertOrUpdateFileChunk(const std::string& tableName, unsigned long long fileId, const FileChunk& chunk,
                             const ProductContentFile& file, InstalledFilesStatements& statements)
{
    // One statement inserts the chunk or updates the row of the same file and install offset.
    const std::string sql = fmt::format(
        "INSERT INTO {}(productFileId, compressedMd5, compressedSize, md5, size,  offsetInDownloadLocation, "
        "offsetInInstallLocation)  VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(productFileId, offsetInInstallLocation) "
        "DO UPDATE SET compressedMd5=excluded.compressedMd5, compressedSize=excluded.compressedSize, "
        "md5=excluded.md5, size=excluded.size, offsetInDownloadLocation=excluded.offsetInDownloadLocation;",
        tableName);
    wrapInstalledFilesLibraryErrors(
        [&] {
            statements.query(sql)
                .bind(1, std::uint64_t{fileId})
                .bind(2, chunk.compressedHash())
                .bind(3, chunk.compressedSize())
                .bind(4, chunk.hash())
                .bind(5, chunk.size())
                .bind(6, chunk.offsetInDownloadLocation())
                .bind(7, chunk.offsetInInstallLocation())
                .run();
        },
        [&] {
            return fmt::format("Inserting file {} chunk to table {} failed for fileId {}, chunk {}",
                               file.installPathFileName(), tableName, fileId, chunk.toDebugString());
        });
}

unsigned int lookUpDependencyId(DatabaseSession& session, const ProductId& productId, const std::string& dependencyName)
{
    InstalledFilesStatements statements(session);
    return lookUpDependencyId(statements, productId, dependencyName);
}

unsigned int lookUpDependencyId(InstalledFilesStatements& statements, const ProductId& productId,
                                const std::string& dependencyName)
{
    auto& query = statements
                      .query("SELECT  Dependencies.id  FROM Dependencies  INNER JOIN ProductDependencies  ON "
                             "Dependencies.id = ProductDependencies.dependencyId  WHERE "
                             "ProductDependencies.productId=? AND Dependencies.dependencyName=?;")
                      .bind(1, productId.asNumber())
                      .bind(2, dependencyName);
    if (!query.step()) {
        throw Poco::NotFoundException("no dependency " + dependencyName + " linked to product " + productId.str());
    }
    const unsigned int id = query.readUInt32("id");
    query.reset();
    return id;
}

void removeLocalDependencies(DatabaseSession& session, const ProductId& productId)
{
    sql_fundamentals::WriteStatement statement(session);
    statement << "\nDELETE FROM Dependencies\n\tWHERE id IN (\n\t\tSELECT id FROM Dependencies AS Deps\n\t\tINNER JOIN "
                 "ProductDependencies\n\t\tON Deps.id = ProductDependencies.dependencyId\n\t\tWHERE "
                 "ProductDependencies.productId=? AND Deps.global=0\n\t);\n\t\t",
        bind(productId.asNumber()), sql_fundamentals::now;
}

void removeAllProductFiles(DatabaseSession& session, const ProductId& productId)
{
    for (const char* table : {"ProductDependencies", "GameFiles", "SupportFiles", "ExecutableSupportFiles",
                              "SymbolicLinks", "Directories", "SupportDirectories"}) {
        sql_fundamentals::WriteStatement statement(session);
        statement << std::string("DELETE FROM ") + table + " WHERE productId=?;", bind(productId.asNumber()),
            sql_fundamentals::now;
    }
}

}  // namespace internals

void serializeInstalledFiles(const ProductContents& contents, product_storage::tolvan_db::TolvanDb& db)
{
    service_library::Logger::Info("Serializing installed file hashes for product {}", contents.productId().str());
    DatabaseSession& session = db.session();
    if (session.isWriteLocked()) {
        internals::serializeProductHashes(session, contents);
        return;
    }
    sql_fundamentals::DatabaseSessionLockGuard guard("serializeInstalledFiles -- unlock DB session", session);
    internals::serializeProductHashes(session, contents);
    // The rows are committed here, where a failed commit reaches the caller.
    guard.release();
}

void deleteProductContents(DatabaseSession& session, const ProductId& productId)
{
    service_library::Logger::Info("Deleting Product Contents {} from tolvan.db", productId.str());
    try {
        internals::removeLocalDependencies(session, productId);
        internals::removeAllProductFiles(session, productId);
        std::vector<std::uint64_t> children;
        {
            sql_fundamentals::ReadStatement statement(session);
            statement >> "SELECT id FROM Products WHERE parentId = ?;", bind(productId.asNumber()), into(children),
                sql_fundamentals::now;
        }
        for (const std::uint64_t child : children) {
            internals::removeAllProductFiles(session, ProductId(child));
        }
    } catch (const std::exception& error) {
        throw GeneralDatabaseError("TolvanDbSql: Deleting failed for product " + productId.str(), error);
    }
}

void deleteProductContents(const ProductId& productId)
{
    product_storage::tolvan_db::TolvanDb db("deleteProductContents");
    sql_fundamentals::DatabaseSessionLockGuard guard("product contents: " + productId.str(), db.session());
    deleteProductContents(db.session(), productId);
    guard.release();
    db.release();
}

HashesNotFoundError::HashesNotFoundError(std::string message) : GeneralDatabaseError(std::move(message)) {}

HashesNotFoundError::HashesNotFoundError(std::string message, const std::exception& root)
    : GeneralDatabaseError(std::move(message), root)
{
}

}  // namespace tolvan::content_system
