#pragma once

#include "content_system/InstalledFilesDeserializationFlags.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvan::content_system_base {
class FileChunk;
class PhysicalFile;
class ProductContentFile;
class QovSuppliedDependency;
using ProductContentFilePtr = std::shared_ptr<const ProductContentFile>;
}  // namespace tolvan::content_system_base

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::sql_fundamentals {
class DatabaseSession;
namespace internals {
class PreparedQuery;
}
}  // namespace tolvan::sql_fundamentals

namespace tolvan::content_system {
class ProductContents;
}

// The statements behind the installed-files record of the main database: one row per installed
// entry in the table of its kind, one row per chunk of every physical file, and the products'
// links to their redistributable dependencies.
namespace tolvan::content_system::internals {

enum class FileTableName : std::uint8_t {
    GameFiles = 0,
    SupportFiles = 1,
    ExecutableSupportFiles = 2,
    DependencyFiles = 3,
    SymbolicLinks = 4,
    Directories = 5,
    SupportDirectories = 6,
    DependencyDirectories = 7,
};

enum class ChunkTableName : std::uint8_t {
    GameFileChunkHashes = 0,
    SupportFileChunkHashes = 1,
    ExecutableSupportFileChunkHashes = 2,
    DependencyFileChunkHashes = 3,
};

// The table's name; any other value throws TracedError "Unknown file table name".
std::string fileTableName(const FileTableName& table);
std::string chunkTableName(const ChunkTableName& table);

// The statements of one store operation, each compiled on first use and kept until the operation
// ends, so that a record of many thousand rows compiles every statement once. Handed out reset.
class InstalledFilesStatements {
public:
    explicit InstalledFilesStatements(sql_fundamentals::DatabaseSession& session);
    InstalledFilesStatements(const InstalledFilesStatements&) = delete;
    InstalledFilesStatements& operator=(const InstalledFilesStatements&) = delete;
    ~InstalledFilesStatements();

    sql_fundamentals::DatabaseSession& session() const { return m_session; }
    sql_fundamentals::internals::PreparedQuery& query(const std::string& sql);

private:
    sql_fundamentals::DatabaseSession& m_session;
    std::unordered_map<std::string, std::unique_ptr<sql_fundamentals::internals::PreparedQuery>> m_queries;
};

// Writing. The caller holds the session's write lock; serializeProductHashes replaces the whole
// record of the contents' product in a savepoint, so that a failure keeps the previous record.
void serializeProductHashes(sql_fundamentals::DatabaseSession& session, const ProductContents& contents);

// Stores one entry and its chunks; `dependencyName` names the dependency of dependency files and
// directories and is empty otherwise. Extra files, containers and diff patches are not stored.
void insertOrUpdateProductContentFile(const content_system_base::ProductContentFilePtr& file,
                                      const fundamentals::ProductId& productId,
                                      const fundamentals::Optional<std::string>& dependencyName,
                                      sql_fundamentals::DatabaseSession& session);
void insertOrUpdateProductContentFile(const content_system_base::ProductContentFilePtr& file,
                                      const fundamentals::ProductId& productId,
                                      const fundamentals::Optional<std::string>& dependencyName,
                                      InstalledFilesStatements& statements);

unsigned long long lookUpFileId(const std::string& tableName, const content_system_base::ProductContentFilePtr& file,
                                const fundamentals::ProductId& productId, sql_fundamentals::DatabaseSession& session);
unsigned long long lookUpFileId(const std::string& tableName, const content_system_base::ProductContentFilePtr& file,
                                const fundamentals::ProductId& productId, InstalledFilesStatements& statements);

// `file` only names the file in error messages.
void insertOrUpdateFileChunk(const std::string& tableName, unsigned long long fileId,
                             const content_system_base::FileChunk& chunk,
                             const content_system_base::ProductContentFile& file,
                             sql_fundamentals::DatabaseSession& session);
void insertOrUpdateFileChunk(const std::string& tableName, unsigned long long fileId,
                             const content_system_base::FileChunk& chunk,
                             const content_system_base::ProductContentFile& file, InstalledFilesStatements& statements);

unsigned int lookUpDependencyId(sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& productId,
                                const std::string& dependencyName);
unsigned int lookUpDependencyId(InstalledFilesStatements& statements, const fundamentals::ProductId& productId,
                                const std::string& dependencyName);

void removeLocalDependencies(sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& productId);
void removeAllProductFiles(sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& productId);

// Reading.
ProductContents deserializeProductHashes(sql_fundamentals::DatabaseSession& session,
                                         const fundamentals::ProductId& productId,
                                         const fundamentals::AbortSignal& abort,
                                         const InstalledFilesDeserializationFlags& flags);

// Appends the stored chunks of the file in install order. A stored set that is no valid chunk list
// is reported and thrown as DatabaseDataError.
void readChunks(content_system_base::PhysicalFile& file, unsigned long long fileId, const ChunkTableName& table,
                sql_fundamentals::DatabaseSession& session);
void readChunks(content_system_base::PhysicalFile& file, unsigned long long fileId, const ChunkTableName& table,
                InstalledFilesStatements& statements);

std::string lookUpDependencyName(sql_fundamentals::DatabaseSession& session, unsigned int dependencyId);

// The install path as stored, refused with DatabaseDataError when it is absolute or has a ".."
// component: a path read back must never lead out of the installation folder.
void checkStoredInstallPath(std::string_view path, const std::string& tableName,
                            const fundamentals::ProductId& productId);
std::string checkedStoredInstallPath(const std::string& path, const std::string& tableName,
                                     const fundamentals::ProductId& productId);

// Global dependencies.
std::vector<content_system_base::QovSuppliedDependency>
retrieveGlobalDependencies(sql_fundamentals::DatabaseSession& session);
unsigned int removeGlobalDependencies(sql_fundamentals::DatabaseSession& session);
void removeIsi(sql_fundamentals::DatabaseSession& session);

}  // namespace tolvan::content_system::internals
