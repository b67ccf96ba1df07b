/*
 * Rebuilds a product's installed contents from the database: the base product row, its language
 * and its dependencies first, then the file tables of the product and its child products, then the
 * dependency tables. One reader per table and owner turns each row into an entry, optionally adds
 * its chunks, and hands it to the shared contents. Files and chunks come from two separate
 * statements walked side by side, which works only while both are ordered by file id. An abort
 * ends the loops quietly and leaves the contents part-filled, so the outer function checks the
 * signal again and returns empty contents instead.
 */
#include "content_system/InstalledFilesStore.h"
#include "content_system/ProductContents.h"
#include "content_system/internals/InstalledFilesStoreSql.h"
#include "content_system_base/ProductContentFile.h"
#include "content_system_base/QovSuppliedDependency.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Exception.h>
#include <fmt/format.h>

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace tolvan::content_system {

using content_system_base::PhysicalFile;
using content_system_base::ProductContentFile;
using fundamentals::ProductId;
using internals::InstalledFilesStatements;
using sql_fundamentals::DatabaseSession;
using sql_fundamentals::GeneralDatabaseError;
using sql_fundamentals::internals::PreparedQuery;
using namespace Poco::Data::Keywords;

namespace internals {

// What a kind of entry reads from its row and where it goes in the contents.
template <typename T>
struct InstalledEntryKind;

// The name goes into log and error messages only. The dependency flag decides whether dependencyId
// is read and whether the entry is filed under a dependency or under its owner. The SQL builders
// don't look at this flag but at the table name, so a new dependency kind needs both the flag and
// a table whose name starts with "Dependency".
template <>
struct InstalledEntryKind<content_system_base::GameFile> {
    static constexpr std::string_view name = "GameFile";
    static constexpr bool dependency = false;
};
template <>
struct InstalledEntryKind<content_system_base::SupportFile> {
    static constexpr std::string_view name = "SupportFile";
    static constexpr bool dependency = false;
};
template <>
struct InstalledEntryKind<content_system_base::ExecutableSupportFile> {
    static constexpr std::string_view name = "ExecutableSupportFile";
    static constexpr bool dependency = false;
};
template <>
struct InstalledEntryKind<content_system_base::DependencyFile> {
    static constexpr std::string_view name = "DependencyFile";
    static constexpr bool dependency = true;
};
template <>
struct InstalledEntryKind<content_system_base::SymbolicLink> {
    static constexpr std::string_view name = "SymbolicLink";
    static constexpr bool dependency = false;
};
template <>
struct InstalledEntryKind<content_system_base::SupportDirectory> {
    static constexpr std::string_view name = "SupportDirectory";
    static constexpr bool dependency = false;
};
template <>
struct InstalledEntryKind<content_system_base::Directory> {
    static constexpr std::string_view name = "Directory";
    static constexpr bool dependency = false;
};
template <>
struct InstalledEntryKind<content_system_base::DependencyDirectory> {
    static constexpr std::string_view name = "DependencyDirectory";
    static constexpr bool dependency = true;
};

// The columns a kind of entry reads from its rows, looked up once per statement.
struct InstalledEntryColumns {
    using Column = PreparedQuery::Column;

    // Looks up just the columns that the kind's table is expected to have. The members left out
    // keep their default value and must not be read for that kind, so the branches here have to
    // match those in marshal.
    template <typename T>
    static InstalledEntryColumns of(const PreparedQuery& rows)
    {
        using namespace content_system_base;
        InstalledEntryColumns columns;
        columns.installPath = rows.column("installPath");
        // The exact match comes first, so this kind takes its own branch whether or not it derives
        // from GameFile; it reads arguments and hidden in place of fileAttribute.
        if constexpr (std::is_same_v<T, ExecutableSupportFile>) {
            columns.hash = rows.column("hash");
            columns.arguments = rows.column("arguments");
            columns.hidden = rows.column("hidden");
        } else if constexpr (std::is_base_of_v<GameFile, T>) {
            // is_base_of also holds for GameFile itself, so the plain game file is covered here
            // too.
            columns.hash = rows.column("hash");
            columns.fileAttribute = rows.column("fileAttribute");
        } else if constexpr (std::is_same_v<T, SymbolicLink>) {
            columns.targetPath = rows.column("targetPath");
        }
        columns.id = rows.column("id");
        if constexpr (InstalledEntryKind<T>::dependency) {
            columns.dependencyId = rows.column("dependencyId");
        }
        return columns;
    }

    Column installPath;
    Column hash;
    Column fileAttribute;
    Column arguments;
    Column hidden;
    Column targetPath;
    Column id;
    Column dependencyId;
};

// Reads the rows of one kind of entry into the contents; the chunk-reading form also reads the
// chunks of every physical file it builds.
template <typename T>
class FileDeserializer {
public:
    // Keeps references to the statements and the contents, so both must outlive the reader. The
    // table name serves the path check's error message, and the owner decides where entries are
    // filed.
    FileDeserializer(InstalledFilesStatements& statements, ProductContents& contents, std::string tableName,
                     ProductId owner)
        : m_statements(statements), m_contents(contents), m_tableName(std::move(tableName)), m_owner(std::move(owner))
    {
    }
    FileDeserializer(const FileDeserializer&) = delete;
    FileDeserializer& operator=(const FileDeserializer&) = delete;
    virtual ~FileDeserializer() = default;

    // Every row given must come from one statement.
    void read(const PreparedQuery& row)
    {
        // The columns found on the first row are reused for all later ones; rows of another
        // statement would be read through the wrong columns.
        if (!m_columns) {
            m_columns = InstalledEntryColumns::of<T>(row);
        }
        // The chunks are added while the entry is still held here, because the last step gives its
        // ownership to the contents. The cast relies on marshal creating exactly a T.
        std::unique_ptr<ProductContentFile> entry = marshal(row);
        readChunks(static_cast<T&>(*entry), row.readUInt64(m_columns->id));
        addToProductContents(row, std::move(entry));
    }

protected:
    // Adds no chunks. Besides the kinds that have none, this also runs for physical files when
    // they are read without chunks, so the message can appear once for each such row.
    virtual void readChunks(T& /*entry*/, std::uint64_t id)
    {
        service_library::Logger::Debug("The type {} having file id {} is not expected to have any chunks read.",
                                       InstalledEntryKind<T>::name, id);
    }

    InstalledFilesStatements& m_statements;

private:
    std::unique_ptr<ProductContentFile> marshal(const PreparedQuery& row) const
    {
        using namespace content_system_base;
        const InstalledEntryColumns& columns = *m_columns;
        const std::string_view storedPath = row.readTextView(columns.installPath);
        // The path is checked before an entry is built from it. A refused path throws out of the
        // read, so one such row stops the reading instead of being skipped.
        checkStoredInstallPath(storedPath, m_tableName, m_owner);
        const std::string path(storedPath);
        if constexpr (std::is_same_v<T, ExecutableSupportFile>) {
            std::string hash = row.readText(columns.hash);
            return std::make_unique<ExecutableSupportFile>(
                path, std::move(hash), fundamentals::nullOpt,
                row.isNull(columns.arguments) ? std::string() : row.readText(columns.arguments),
                row.readBool(columns.hidden));
        } else if constexpr (std::is_base_of_v<GameFile, T>) {
            // Arguments may be NULL for the executable kind above and then become an empty string;
            // the hash is read without such a test in both branches.
            std::string hash = row.readText(columns.hash);
            return std::make_unique<T>(path, std::move(hash), fundamentals::nullOpt, fundamentals::nullOpt,
                                       toInstallFileAttributes(row.readUInt8(columns.fileAttribute)));
        } else if constexpr (std::is_same_v<T, SymbolicLink>) {
            return std::make_unique<SymbolicLink>(path, row.readText(columns.targetPath));
        } else {
            return std::make_unique<T>(path);
        }
    }

    void addToProductContents(const PreparedQuery& row, std::unique_ptr<ProductContentFile> entry)
    {
        if constexpr (InstalledEntryKind<T>::dependency) {
            const std::uint32_t dependencyId = row.readUInt32(m_columns->dependencyId);
            // The name is looked up once per dependency id and then remembered: 500 files of
            // dependency 7 cost one query. The memory belongs to this reader, so the next table's
            // reader starts with an empty one.
            auto known = m_dependencyNames.find(dependencyId);
            if (known == m_dependencyNames.end()) {
                known =
                    m_dependencyNames.emplace(dependencyId, lookUpDependencyName(m_statements.session(), dependencyId))
                        .first;
            }
            m_contents.addDependencyContent(known->second, std::move(entry));
        } else if (m_owner == m_contents.productId()) {
            m_contents.addBaseContent(std::move(entry));
        } else {
            m_contents.addDlcContent(m_owner, std::move(entry));
        }
    }

    ProductContents& m_contents;
    std::string m_tableName;
    ProductId m_owner;
    // Empty until the first row arrives, so a table without matching rows looks up no columns.
    fundamentals::Optional<InstalledEntryColumns> m_columns;
    std::unordered_map<std::uint32_t, std::string> m_dependencyNames;
};

// The columns of a chunk row, looked up once per statement.
struct StoredChunkColumns {
    // productFileId isn't among these, as only the reader that walks the chunks of many files
    // needs it.
    explicit StoredChunkColumns(const PreparedQuery& rows)
        : compressedMd5(rows.column("compressedMd5")), compressedSize(rows.column("compressedSize")),
          md5(rows.column("md5")), size(rows.column("size")),
          offsetInDownloadLocation(rows.column("offsetInDownloadLocation")),
          offsetInInstallLocation(rows.column("offsetInInstallLocation"))
    {
    }

    PreparedQuery::Column compressedMd5;
    PreparedQuery::Column compressedSize;
    PreparedQuery::Column md5;
    PreparedQuery::Column size;
    PreparedQuery::Column offsetInDownloadLocation;
    PreparedQuery::Column offsetInInstallLocation;
};

// One chunk row's values; kept between files so that its texts reuse their storage.
struct StoredChunkRow {
    // Overwrites every member, so nothing of the row read before it remains.
    void readFrom(const PreparedQuery& row, const StoredChunkColumns& columns)
    {
        compressedMd5.assign(row.readTextView(columns.compressedMd5));
        compressedSize = row.readUInt64(columns.compressedSize);
        md5.assign(row.readTextView(columns.md5));
        size = row.readUInt64(columns.size);
        offsetInDownloadLocation = row.readUInt64(columns.offsetInDownloadLocation);
        offsetInInstallLocation = row.readUInt64(columns.offsetInInstallLocation);
    }

    std::string compressedMd5;
    std::uint64_t compressedSize = 0;
    std::string md5;
    std::uint64_t size = 0;
    std::uint64_t offsetInDownloadLocation = 0;
    std::uint64_t offsetInInstallLocation = 0;
};

namespace {

// Appends the chunk to the file, its compressed MD5 also naming its download (the table stores no
// download location); a chunk the file refuses (a gap, an overlap or a zero size) is reported and
// thrown as DatabaseDataError.
void appendStoredChunk(PhysicalFile& file, const StoredChunkRow& chunk, const std::string& tableName)
{
    try {
        file.addChunk(chunk.compressedMd5, chunk.compressedMd5, chunk.compressedSize, chunk.md5, chunk.size,
                      chunk.offsetInDownloadLocation, chunk.offsetInInstallLocation);
    } catch (const error_handling::TracedError& refusal) {
        problem_reporter::legacy::ProblemReporter::Instance().tolvanDbInvalidDuringDeserialization(
            file.installPathFileName());
        throw sql_fundamentals::DatabaseDataError(
            fmt::format("FileChunk retrieval from DB (table: {}) and adding to contentFile failed.", tableName),
            refusal);
    }
}

// The chunk rows of every file of one kind and owner, in file id and install offset order: one
// statement for all of them instead of one per file.
std::string installedChunkRecordsSql(const std::string& fileTable, const std::string& chunkTable)
{
    // Dependency files carry no owning product, so they are reached through ProductDependencies;
    // the other tables are filtered by their own productId. In both forms the order by
    // productFileId has to match the ascending id order of the file query, because the two results
    // are walked together. Selecting only chunk.* keeps the joined tables' columns out of the
    // lookups by name.
    if (fileTable.starts_with("Dependency")) {
        return fmt::format("SELECT chunk.* FROM {} AS chunk INNER JOIN {} AS tbl ON tbl.id = chunk.productFileId "
                           "INNER JOIN ProductDependencies ON ProductDependencies.dependencyId = tbl.dependencyId "
                           "WHERE ProductDependencies.productId=? ORDER BY chunk.productFileId ASC, "
                           "chunk.offsetInInstallLocation ASC;",
                           chunkTable, fileTable);
    }
    return fmt::format("SELECT chunk.* FROM {} AS chunk INNER JOIN {} AS tbl ON tbl.id = chunk.productFileId WHERE "
                       "tbl.productId=? ORDER BY chunk.productFileId ASC, chunk.offsetInInstallLocation ASC;",
                       chunkTable, fileTable);
}

}  // namespace

// Reads the files of its kind and owner in id order, walking the ordered chunk rows of all of them
// alongside.
template <typename T, ChunkTableName C>
class FileAndChunkDeserializer : public FileDeserializer<T> {
public:
    // The table name is copied to the base rather than moved, since the chunk query still needs it
    // afterwards. m_chunkTable must stay declared before m_chunks, whose initializer uses it. No
    // row is fetched until the first file asks for its chunks.
    FileAndChunkDeserializer(InstalledFilesStatements& statements, ProductContents& contents, std::string tableName,
                             ProductId owner)
        : FileDeserializer<T>(statements, contents, tableName, owner), m_chunkTable(chunkTableName(C)),
          m_chunks(statements.query(installedChunkRecordsSql(tableName, m_chunkTable)).bind(1, owner.asNumber()))
    {
    }
    // The query is only referenced here, not owned. Resetting it in the destructor also covers a
    // reading that an abort or an exception ends before the last chunk row.
    ~FileAndChunkDeserializer() override { m_chunks.reset(); }

protected:
    // Must be called with ascending ids, as the walk over the chunk rows only goes forward. With
    // files 3, 5 and 8 and chunk rows for 3, 3 and 8, the first call takes two rows and stops on
    // the row of 8, the call for 5 adds nothing, and the call for 8 takes the waiting row.
    void readChunks(T& entry, std::uint64_t id) override
    {
        try {
            // m_hasRow is false both before the first step and after the last row; this flag tells
            // the two apart and keeps a finished query from being stepped again.
            if (!m_started) {
                m_started = true;
                advance();
            }
            // Chunk rows of files that are not read (none in a sound record) are passed over.
            while (m_hasRow && m_rowFileId < id) {
                advance();
            }
            // The file's rows are gathered first so that its chunk list is allocated once.
            std::size_t count = 0;
            try {
                while (m_hasRow && m_rowFileId == id) {
                    // The buffer grows to the largest file seen and is never shrunk, so count, not
                    // its size, tells how many slots belong to this file.
                    if (count == m_pending.size()) {
                        m_pending.emplace_back();
                    }
                    // The values have to be copied before advancing, since that moves the same
                    // statement on to the next row.
                    m_pending[count].readFrom(m_chunks, *m_columns);
                    ++count;
                    advance();
                }
            } catch (...) {
                // The rows before a failing one are appended first, as a refusal of one of them
                // is what stops the reading.
                appendPending(entry, count);
                throw;
            }
            appendPending(entry, count);
        } catch (const Poco::Exception& error) {
            throw GeneralDatabaseError(
                fmt::format("Getting installed chunks from table {} failed for fileId {}", m_chunkTable, id), error);
        }
    }

private:
    // Steps to the next chunk row and notes which file it belongs to. After the last row
    // m_rowFileId keeps its old value, so it means something only while m_hasRow is true, and the
    // loops test that first.
    void advance()
    {
        m_hasRow = m_chunks.step();
        if (m_hasRow) {
            // Looked up on the first row only; m_productFileId is set together with m_columns and
            // is valid just when they are.
            if (!m_columns) {
                m_columns.emplace(m_chunks);
                m_productFileId = m_chunks.column("productFileId");
            }
            m_rowFileId = m_chunks.readUInt64(m_productFileId);
        }
    }

    // Only the first count slots are current. After a file with five chunks, a file with two
    // leaves slots 2 to 4 holding the earlier file's values, which must not be appended.
    void appendPending(T& entry, std::size_t count)
    {
        entry.reserveChunks(entry.chunks().size() + count);
        for (std::size_t index = 0; index < count; ++index) {
            appendStoredChunk(entry, m_pending[index], m_chunkTable);
        }
    }

    std::string m_chunkTable;
    // Stays part way through its rows between calls, resting on the first row that no file has
    // taken yet.
    PreparedQuery& m_chunks;
    fundamentals::Optional<StoredChunkColumns> m_columns;
    PreparedQuery::Column m_productFileId;
    std::vector<StoredChunkRow> m_pending;
    bool m_started = false;
    bool m_hasRow = false;
    std::uint64_t m_rowFileId = 0;
};

namespace {

// The ascending id order is what the chunk walk relies on. Dependencies has an id column as well,
// so the dependency form selects tbl.* to make sure that "id" means the file's own id.
std::string installedFileRecordsSql(const std::string& tableName)
{
    if (tableName.starts_with("Dependency")) {
        return fmt::format(" SELECT  tbl.*  FROM {} AS tbl  INNER JOIN Dependencies  ON tbl.dependencyId = "
                           "Dependencies.id  INNER JOIN ProductDependencies  ON ProductDependencies.dependencyId = "
                           "Dependencies.id  WHERE ProductDependencies.productId=? ORDER BY tbl.id ASC; ",
                           tableName);
    }
    return fmt::format("SELECT * FROM {} WHERE productId=? ORDER BY id ASC;", tableName);
}

// Runs the file query for one owner and passes each row to the reader, with or without chunks. An
// abort before or between rows isn't an error: the function returns normally with the entries read
// so far already in the contents, so the caller must check the signal before using them.
template <typename Reader>
void readInstalledEntries(Reader& reader, std::string_view kindName, const std::string& tableName,
                          const ProductId& owner, InstalledFilesStatements& statements,
                          const fundamentals::AbortSignal& abort)
{
    if (abort) {
        return;
    }
    try {
        PreparedQuery& rows = statements.query(installedFileRecordsSql(tableName)).bind(1, owner.asNumber());
        // The rows are copied out before any other statement of the kind runs on them.
        while (!abort && rows.step()) {
            reader.read(rows);
        }
        rows.reset();
    } catch (const Poco::Exception& error) {
        throw GeneralDatabaseError(
            fmt::format("Failure de-serializing {} installed file for product {}", kindName, owner.str()), error);
    }
}

// Both characters count on every platform, so a path stored with backslashes is split like one
// with forward slashes.
bool isStoredPathSeparator(char character)
{
    return character == '/' || character == '\\';
}

}  // namespace

template <typename T>
void lookUpFilesAndFillProductContents(InstalledFilesStatements& statements, const ProductId& owner,
                                       ProductContents& contents, const FileTableName& table,
                                       const fundamentals::AbortSignal& abort)
{
    // The name chooses the form of the query and appears in the error for a refused path.
    const std::string tableName = fileTableName(table);
    FileDeserializer<T> reader(statements, contents, tableName, owner);
    readInstalledEntries(reader, InstalledEntryKind<T>::name, tableName, owner, statements, abort);
}

// The chunk table C has to be the one that belongs to the given file table. They are joined by
// file id alone, so a mismatched pair would give files the chunks of others with the same number,
// and the types don't prevent that.
template <typename T, ChunkTableName C>
void lookUpFilesChunksAndFillProductContents(InstalledFilesStatements& statements, const ProductId& owner,
                                             ProductContents& contents, const FileTableName& table,
                                             const fundamentals::AbortSignal& abort)
{
    const std::string tableName = fileTableName(table);
    FileAndChunkDeserializer<T, C> reader(statements, contents, tableName, owner);
    readInstalledEntries(reader, InstalledEntryKind<T>::name, tableName, owner, statements, abort);
}

// The physical kinds with or without their chunks.
template <typename T, ChunkTableName C>
void lookUpPhysicalFiles(bool withChunks, InstalledFilesStatements& statements, const ProductId& owner,
                         ProductContents& contents, const FileTableName& table, const fundamentals::AbortSignal& abort)
{
    if (withChunks) {
        lookUpFilesChunksAndFillProductContents<T, C>(statements, owner, contents, table, abort);
    } else {
        lookUpFilesAndFillProductContents<T>(statements, owner, contents, table, abort);
    }
}

// Throws DatabaseDataError unless the path is relative and has no ".." component. It works on the
// text alone and doesn't touch the file system, so links on disk play no part in the answer.
void checkStoredInstallPath(std::string_view path, const std::string& tableName, const ProductId& productId)
{
    // Refuses an empty path, a leading separator, a colon as second character, which covers both
    // "C:\x" and "C:x", and an embedded null character, at which C string functions would cut the
    // path short.
    bool unsafe = path.empty() || isStoredPathSeparator(path.front()) || (path.size() >= 2 && path[1] == ':') ||
                  path.find('\0') != std::string_view::npos;
    std::size_t begin = 0;
    // Compares whole components, so "a/../b" is refused at its second one while "a..b" passes. For
    // "a/" the last round starts at 2, the path's size, where substr still gives an empty piece;
    // the next begin is 3 and ends the loop.
    while (!unsafe && begin <= path.size()) {
        std::size_t end = begin;
        while (end < path.size() && !isStoredPathSeparator(path[end])) {
            ++end;
        }
        unsafe = path.substr(begin, end - begin) == "..";
        begin = end + 1;
    }
    if (unsafe) {
        throw sql_fundamentals::DatabaseDataError(
            fmt::format("The installed path '{}' of table {} for product {} does not lie inside the installation.",
                        path, tableName, productId.str()));
    }
}

// Returns the path unchanged, so the check can be made within an expression; a refused path throws
// instead.
std::string checkedStoredInstallPath(const std::string& path, const std::string& tableName, const ProductId& productId)
{
    checkStoredInstallPath(path, tableName, productId);
    return path;
}

// Creates statements for this one call; a caller reading many files can pass its own to the other
// overload.
void readChunks(PhysicalFile& file, unsigned long long fileId, const ChunkTableName& table, DatabaseSession& session)
{
    InstalledFilesStatements statements(session);
    readChunks(file, fileId, table, statements);
}

// Reads the chunks of a single file with a query of its own, appending each row as it comes
// instead of gathering them first. Chunks appended before a failure stay in the file, so it must
// not be taken as complete when this throws.
void readChunks(PhysicalFile& file, unsigned long long fileId, const ChunkTableName& table,
                InstalledFilesStatements& statements)
{
    const std::string tableName = chunkTableName(table);
    PreparedQuery* rows = nullptr;
    try {
        rows = &statements
                    .query(fmt::format("SELECT * FROM {} WHERE productFileId=? ORDER BY offsetInInstallLocation ASC;",
                                       tableName))
                    .bind(1, std::uint64_t{fileId});
        fundamentals::Optional<StoredChunkColumns> columns;
        StoredChunkRow chunk;
        while (rows->step()) {
            try {
                // Needs a current row, so the lookup waits for the first one and a file without
                // chunks does none.
                if (!columns) {
                    columns.emplace(*rows);
                }
                chunk.readFrom(*rows, *columns);
                appendStoredChunk(file, chunk, tableName);
            } catch (...) {
                // Reading or appending a row can throw in the middle of the result, so the query
                // is reset before the error goes on.
                rows->reset();
                throw;
            }
        }
        rows->reset();
    } catch (const Poco::Exception& error) {
        throw GeneralDatabaseError(
            fmt::format("Getting installed chunks from table {} failed for fileId {}", tableName, fileId), error);
    }
}

// The id has to exist, since the first row is read without counting. The ids passed by the readers
// above come from rows already joined with Dependencies, which ensures that.
std::string lookUpDependencyName(DatabaseSession& session, unsigned int dependencyId)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT dependencyName FROM Dependencies WHERE id=?;", bind(dependencyId), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    return sql_fundamentals::readColumn<std::string>(records.row(0), "dependencyName");
}

// Empty contents are returned after an abort, so the caller must check the signal to tell this
// from a real result. The base row and the dependencies are read whatever the flags say; the flags
// choose only which file tables follow.
ProductContents deserializeProductHashes(DatabaseSession& session, const ProductId& productId,
                                         const fundamentals::AbortSignal& abort,
                                         const InstalledFilesDeserializationFlags& flags)
{
    fundamentals::Optional<std::uint64_t> buildId;
    std::uint8_t languageId = 0;
    std::uint8_t generation = 0;
    {
        sql_fundamentals::ReadStatement statement(session);
        statement >> "SELECT * FROM InstalledBaseProducts WHERE productId=?;", bind(productId.asNumber()),
            sql_fundamentals::now;
        Poco::Data::RecordSet records = statement.records();
        // Exactly one row is accepted: none and several both raise HashesNotFoundError, with
        // different messages.
        if (records.rowCount() == 0) {
            throw HashesNotFoundError(fmt::format("Missing product id {}.", productId.str()));
        }
        if (records.rowCount() > 1) {
            throw HashesNotFoundError(
                fmt::format("There are {} products with an id of {}.", records.rowCount(), productId.str()));
        }
        Poco::Data::Row& row = records.row(0);
        // A NULL build id is allowed and leaves buildId unset, which stays distinct from a stored
        // 0.
        if (!row["buildId"].isEmpty()) {
            buildId = sql_fundamentals::readColumn<std::uint64_t>(row, "buildId");
        }
        languageId = sql_fundamentals::readColumn<std::uint8_t>(row, "languageId");
        generation = sql_fundamentals::readColumn<std::uint8_t>(row, "generation");
    }
    std::string code;
    {
        sql_fundamentals::ReadStatement statement(session);
        // The product row holds only the language's number; its code, which the contents are built
        // with, comes from this table.
        statement >> "SELECT code FROM Languages WHERE id=?;", bind(languageId), sql_fundamentals::now;
        Poco::Data::RecordSet records = statement.records();
        code = sql_fundamentals::readColumn<std::string>(records.row(0), "code");
    }
    if (abort) {
        return ProductContents();
    }
    ProductContents contents(productId, generation, buildId, fundamentals::language::Language(code), std::string());

    {
        sql_fundamentals::ReadStatement statement(session);
        // One row per dependency of the product gives its name, path and argument. This list is
        // filled even when no dependency files are asked for.
        statement >> "SELECT  *  FROM Dependencies  INNER JOIN ProductDependencies  ON Dependencies.id = "
                     "ProductDependencies.dependencyId  WHERE ProductDependencies.productId=?;",
            bind(productId.asNumber()), sql_fundamentals::now;
        Poco::Data::RecordSet records = statement.records();
        for (auto& row : records) {
            if (abort) {
                return ProductContents();
            }
            content_system_base::QovSuppliedDependency dependency(
                sql_fundamentals::readColumn<std::string>(row, "dependencyName"), {},
                {sql_fundamentals::readColumn<std::string>(row, "path"),
                 sql_fundamentals::readColumn<std::string>(row, "argument")});
            contents.addDependency(dependency);
        }
    }

    std::vector<std::uint64_t> owners;
    {
        sql_fundamentals::ReadStatement statement(session);
        // Finds the product itself, if it has no parent, and its direct children. For product 10
        // with children 11 and 12 the owners are 10, 11 and 12; a product that has a parent is
        // left out of its own list. Children of children aren't followed.
        statement >> " SELECT  id  FROM Products  WHERE (id=? AND parentId IS NULL)  OR (parentId=?); ",
            bind(productId.asNumber()), bind(productId.asNumber()), into(owners), sql_fundamentals::now;
    }
    using namespace content_system_base;
    using F = InstalledFilesDeserializationFlags;
    // This flag adds to the others: with GameFiles it reads game files and their chunks, but by
    // itself it reads no file table. It has no effect on links and directories.
    const bool withChunks = hasFlag(flags, F::ReadChunks);
    InstalledFilesStatements statements(session);
    for (const std::uint64_t ownerNumber : owners) {
        // An abort during one owner's tables ends those reads early, and this stops before the
        // next owner.
        if (abort) {
            return ProductContents();
        }
        const ProductId owner(ownerNumber);
        if (hasFlag(flags, F::GameFiles)) {
            lookUpPhysicalFiles<GameFile, ChunkTableName::GameFileChunkHashes>(withChunks, statements, owner, contents,
                                                                               FileTableName::GameFiles, abort);
        }
        if (hasFlag(flags, F::SupportFiles)) {
            lookUpPhysicalFiles<SupportFile, ChunkTableName::SupportFileChunkHashes>(
                withChunks, statements, owner, contents, FileTableName::SupportFiles, abort);
        }
        if (hasFlag(flags, F::ExecutableSupportFiles)) {
            lookUpPhysicalFiles<ExecutableSupportFile, ChunkTableName::ExecutableSupportFileChunkHashes>(
                withChunks, statements, owner, contents, FileTableName::ExecutableSupportFiles, abort);
        }
        if (hasFlag(flags, F::SymbolicLinks)) {
            lookUpFilesAndFillProductContents<SymbolicLink>(statements, owner, contents, FileTableName::SymbolicLinks,
                                                            abort);
        }
        if (hasFlag(flags, F::SupportDirectories)) {
            lookUpFilesAndFillProductContents<SupportDirectory>(statements, owner, contents,
                                                                FileTableName::SupportDirectories, abort);
        }
        if (hasFlag(flags, F::Directories)) {
            lookUpFilesAndFillProductContents<Directory>(statements, owner, contents, FileTableName::Directories,
                                                         abort);
        }
    }
    // Stands outside the owner loop because the query finds these files through the product's
    // dependencies. The product id is passed as owner for that query and for messages, while the
    // entries are filed under the dependency's name.
    if (hasFlag(flags, F::DependencyFiles)) {
        lookUpPhysicalFiles<DependencyFile, ChunkTableName::DependencyFileChunkHashes>(
            withChunks, statements, productId, contents, FileTableName::DependencyFiles, abort);
    }
    if (hasFlag(flags, F::DependencyDirectories)) {
        lookUpFilesAndFillProductContents<DependencyDirectory>(statements, productId, contents,
                                                               FileTableName::DependencyDirectories, abort);
    }
    // Needed because the table readers return normally on an abort; without it, part-filled
    // contents would pass for the whole installation.
    if (abort) {
        return ProductContents();
    }
    // Runs once all tables are read, so it also covers entries that come from different tables or
    // owners.
    if (contents.containsDuplicates(abort)) {
        throw ProductContentsConsistencyError("De-serializing product hashes detected duplicate file for product " +
                                              productId.str());
    }
    return contents;
}

}  // namespace internals

ProductContents deserializeInstalledFiles(const ProductId& productId, const fundamentals::AbortSignal& abort,
                                          const InstalledFilesDeserializationFlags& flags)
{
    // Declared before the reading starts so that the database object outlives its session's use;
    // its text names the operation and the product.
    product_storage::tolvan_db::TolvanDb db("ProductHashes::deserializeInstalledFiles " + productId.str());
    return internals::deserializeProductHashes(db.session(), productId, abort, flags);
}

// Looks only at game files, of the product and its direct children, so a product with nothing but
// support files or links gives false. False can also mean that the check failed, since errors are
// logged and not passed on.
bool hasInstalledProductHashes(const ProductId& productId)
{
    try {
        product_storage::tolvan_db::TolvanDb db("ProductHashes::hasInstalledProductHashes " + productId.str());
        // COUNT(*) gives one row even when nothing matches, so count is then 0.
        std::uint64_t count = 0;
        sql_fundamentals::ReadStatement statement(db.session());
        statement >> "\nSELECT COUNT(*)\n\tFROM GameFiles\n\tWHERE productId IN (\n\t\tSELECT id\n\t\t\tFROM "
                     "Products\n\t\t\tWHERE id = :id1 OR parentId = :id2\n\t)\n\tLIMIT 1;\n\t\t",
            bind(productId.asNumber()), bind(productId.asNumber()), into(count), sql_fundamentals::now;
        return count != 0;
    } catch (const std::exception& error) {
        service_library::Logger::Error("Exception occurred while checking InstalledProductHashes. Error: {}",
                                       error.what());
        return false;
    }
}

}  // namespace tolvan::content_system
