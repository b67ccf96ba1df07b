/*
 * Reads, deletes and verifies the dependencies recorded in the local database. The functions in
 * the internals namespace work on a session given to them, while their public counterparts open
 * the database, call them and then release it, a step that an exception skips. Reading also
 * repairs: a file row that turns out to be damaged is deleted along the way, so even the retrieval
 * writes. Verification is separate from the database and compares a dependency's entries with what
 * is in a folder on disk.
 */
#include "content_system/GlobalDependenciesStore.h"

#include "content_system/internals/InstalledFilesStoreSql.h"
#include "content_system_base/ProductContentFile.h"
#include "content_system_base/QovSuppliedDependency.h"
#include "error_handling/TracedError.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PathAlgorithms.h"
#include "hashing/Hashing.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"

#include <Poco/Data/RecordSet.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace tolvan::content_system {

using content_system_base::QovSuppliedDependency;
using sql_fundamentals::DatabaseSession;
using sql_fundamentals::readColumn;
using namespace Poco::Data::Keywords;

namespace internals {

// Rebuilds each global dependency from three tables: its own row, then its files with their
// chunks, then its directories. Files therefore come before directories in the resulting list.
std::vector<QovSuppliedDependency> retrieveGlobalDependencies(DatabaseSession& session)
{
    std::vector<QovSuppliedDependency> dependencies;
    sql_fundamentals::ReadStatement select(session);
    select >> "SELECT * FROM Dependencies WHERE global=1;", sql_fundamentals::now;
    Poco::Data::RecordSet records = select.records();
    // Created once and passed to every readChunks call below, rather than once per file.
    InstalledFilesStatements statements(session);
    for (auto& row : records) {
        const auto dependencyId = readColumn<std::uint32_t>(row, "id");
        QovSuppliedDependency dependency(
            readColumn<std::string>(row, "dependencyName"), {},
            {readColumn<std::string>(row, "path"), readColumn<std::string>(row, "argument")});
        {
            sql_fundamentals::ReadStatement files(session);
            files >> "SELECT * FROM DependencyFiles WHERE dependencyId=?;", bind(dependencyId), sql_fundamentals::now;
            Poco::Data::RecordSet fileRecords = files.records();
            for (auto& fileRow : fileRecords) {
                // The try covers a single file row, so one damaged row costs that file while the
                // remaining files and dependencies are still read.
                try {
                    const std::string path = checkedStoredInstallPath(readColumn<std::string>(fileRow, "installPath"),
                                                                      "DependencyFiles", fundamentals::ProductId());
                    auto file = std::make_unique<content_system_base::DependencyFile>(
                        path, readColumn<std::string>(fileRow, "hash"), fundamentals::nullOpt, fundamentals::nullOpt,
                        content_system_base::toInstallFileAttributes(
                            readColumn<std::uint8_t>(fileRow, "fileAttribute")));
                    readChunks(*file, readColumn<std::uint64_t>(fileRow, "id"),
                               ChunkTableName::DependencyFileChunkHashes, statements);
                    // Added last, after path, attributes and chunks were read, so a file that
                    // failed halfway never enters the list.
                    dependency.files().push_back(std::move(file));
                } catch (const sql_fundamentals::GeneralDatabaseError&) {
                    // Read again from the row because the checked path belongs to the try block
                    // and may not exist if the check itself failed.
                    const auto path = readColumn<std::string>(fileRow, "installPath");
                    const auto fileId = readColumn<std::uint64_t>(fileRow, "id");
                    service_library::Logger::Warning(
                        "Database data corruption occurred during retrieving DependencyFile. DependencyFile '{}' will "
                        "be removed from DB (with all related chunks).",
                        path);
                    // Deletes by row id, so other files of the same dependency stay. The removal
                    // uses the caller's session and takes part in whatever the caller does with
                    // it.
                    sql_fundamentals::WriteStatement remove(session);
                    remove << "DELETE FROM DependencyFiles WHERE id=?;", bind(fileId), sql_fundamentals::now;
                }
            }
        }
        {
            sql_fundamentals::ReadStatement directories(session);
            directories >> "SELECT * FROM DependencyDirectories WHERE dependencyId=?;", bind(dependencyId),
                sql_fundamentals::now;
            Poco::Data::RecordSet directoryRecords = directories.records();
            for (auto& directoryRow : directoryRecords) {
                dependency.files().push_back(std::make_unique<content_system_base::DependencyDirectory>(
                    readColumn<std::string>(directoryRow, "installPath")));
            }
        }
        dependencies.push_back(std::move(dependency));
    }
    return dependencies;
}

// Returns how many dependencies were deleted. The statement sits in its own block so that it is
// destroyed before the guard commits.
unsigned int removeGlobalDependencies(DatabaseSession& session)
{
    sql_fundamentals::DatabaseSessionLockGuard guard("Unlock DB session removeGlobalDependencies", session);
    std::uint32_t removed = 0;
    {
        sql_fundamentals::WriteStatement statement(session);
        // In SQLite, CHANGES() counts the rows the preceding DELETE removed directly, not those
        // removed through triggers or foreign keys. Three global dependencies with fifty files
        // between them give 3. It has to run on the same connection right after the DELETE, hence
        // one statement text for both.
        statement << "\nDELETE FROM Dependencies WHERE global = 1;\nSELECT CHANGES();\n\t\t", into(removed),
            sql_fundamentals::now;
    }
    // Committed here, where a failed commit reaches the caller.
    guard.release();
    return removed;
}

// Selects by name alone, so the row goes whether or not it is marked global. Finding no such row
// is not an error.
void removeIsi(DatabaseSession& session)
{
    sql_fundamentals::DatabaseSessionLockGuard guard("Unlock DB session removeIsi", session);
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "DELETE FROM Dependencies WHERE dependencyName=?;",
            bind(fundamentals::constants::scriptInterpreterName), sql_fundamentals::now;
    }
    // Explicit for the same reason as in removeGlobalDependencies: a failing commit surfaces as an
    // exception.
    guard.release();
}

}  // namespace internals

std::vector<QovSuppliedDependency> retrieveGlobalDependencies()
{
    product_storage::tolvan_db::TolvanDb db("tolvan_db::retrieveGlobalDependencies");
    std::vector<QovSuppliedDependency> dependencies = internals::retrieveGlobalDependencies(db.session());
    // The rows of damaged files that the reading removed go for good.
    db.release();
    return dependencies;
}

unsigned int removeGlobalDependencies()
{
    product_storage::tolvan_db::TolvanDb db("tolvan_db::removeGlobalDependencies");
    const unsigned int removed = internals::removeGlobalDependencies(db.session());
    // Released before returning, so a caller that receives the count knows the release did not
    // throw.
    db.release();
    return removed;
}

void removeIsiFromDb()
{
    product_storage::tolvan_db::TolvanDb db("tolvan_db::removeIsiFromDb");
    internals::removeIsi(db.session());
    db.release();
}

// Has three outcomes: true when every entry matches, false at the first entry that is missing,
// unreadable or different, and no value when aborted. Callers must keep the last two apart, since
// an aborted check says nothing about the files. A dependency without entries gives true unless
// work is needed on none of them.
fundamentals::Optional<bool> verifyDependency(const QovSuppliedDependency& dependency, const std::string& folder,
                                              const fundamentals::AbortSignal& abort)
{
    service_library::Logger::Debug("Verifying dependency '{}'.", dependency.name());
    for (const auto& entry : dependency.files()) {
        if (abort) {
            return fundamentals::nullOpt;
        }
        // Declared outside the try so that the handler can name the file. It is still empty if
        // joining the path failed, and the log then shows the stored path instead.
        std::string path;
        std::string actual;
        try {
            path = fundamentals::path_algorithms::appendUntrustedPath(folder, entry->installPathFileName());
            // The hasher takes files only; a directory entry holds when a directory is there.
            if (dynamic_cast<const content_system_base::Directory*>(entry.get()) != nullptr) {
                std::error_code error;
                // The overload with an error code returns false instead of throwing, so an
                // inaccessible path is handled like a missing directory. The exception thrown next
                // is caught by the handler below and ends in false.
                if (!std::filesystem::is_directory(path, error)) {
                    throw error_handling::TracedError("The directory " + path + " does not exist.");
                }
                // A directory has no content to hash, so the MD5 comparison is skipped.
                continue;
            }
            actual = hashing::md5FileHasher(file_system::Path(path), abort);
        } catch (const error_handling::TracedError& error) {
            service_library::Logger::Error("Failed to verify dependency file '{}': {}",
                                           path.empty() ? entry->installPathFileName() : path, error.message());
            return false;
        }
        // Tested again because hashing a large file takes time and watches the same signal.
        // Without this, a hash cut short could be reported as a mismatch.
        if (abort) {
            return fundamentals::nullOpt;
        }
        if (entry->md5() != actual) {
            service_library::Logger::Error(
                "MD5 checksum mismatch for file '{}' of dependency '{}'. Expected: '{}', actual: '{}'.", path,
                dependency.name(), entry->md5(), actual);
            return false;
        }
    }
    service_library::Logger::Debug("Dependency '{}' verified successfully.", dependency.name());
    return true;
}

}  // namespace tolvan::content_system
