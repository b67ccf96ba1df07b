/*
 * Checks the database record of a product's installed files: writing it, replacing it, reading it
 * back, deleting it, and keeping it unchanged when a write fails. Most database tests start from
 * the contents built by installedFilesContents(), store them through the fixture's write(), and
 * compare either the text dump from record() or the contents read back. The fixture holds a
 * database connection, and several tests release it before calling functions that open their own
 * and take it back before running SQL again. The flag texts are checked without a database, and
 * the verification of dependency files works on a temporary folder on disk.
 */
#include "content_system/InstalledFilesStore.h"
#include "content_system/GlobalDependenciesStore.h"
#include "content_system/ProductContents.h"
#include "content_system/internals/InstalledFilesStoreSql.h"
#include "content_system_base/ProductContentFile.h"
#include "content_system_base/QovSuppliedDependency.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/BadOptionalAccess.h"
#include "hashing/Hashing.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace tolvan::content_system {
namespace {

using namespace content_system_base;
using fundamentals::ProductId;
using Flags = InstalledFilesDeserializationFlags;
using Rows = std::vector<std::string>;

// A game file of `chunks` chunks of 10 bytes (7 compressed) each, hashes derived from the path.
std::unique_ptr<GameFile> installedGameFile(const std::string& path, int chunks,
                                            InstallFileAttributes attributes = InstallFileAttributes::None)
{
    // Name, hash and chunk hashes all come from the path, so a row or message in the expected
    // texts can be traced to its file by eye.
    auto file =
        std::make_unique<GameFile>(path, "md5-" + path, fundamentals::nullOpt, fundamentals::nullOpt, attributes);
    for (int index = 0; index < chunks; ++index) {
        const std::string suffix = std::to_string(index);
        // Chunk n starts at 7n in the download and 10n in the installed file; chunk 1 is at 7 and
        // 10. The chunks thus join without a gap, which reading requires. The compressed hash is
        // passed twice, as download address and as hash, because that is what comes back from the
        // database.
        file->addChunk("c-" + path + suffix, "c-" + path + suffix, 7, "u-" + path + suffix, 10, 7 * index, 10 * index);
    }
    return file;
}

// The same layout for the other file kinds that take these five constructor arguments. These files
// are Hidden, which shows as attribute 2 in the dumps, and a count of 0 gives a file without
// chunks.
template <typename T>
std::unique_ptr<T> installedPhysicalFile(const std::string& path, int chunks)
{
    auto file = std::make_unique<T>(path, "md5-" + path, fundamentals::nullOpt, fundamentals::nullOpt,
                                    InstallFileAttributes::Hidden);
    for (int index = 0; index < chunks; ++index) {
        const std::string suffix = std::to_string(index);
        file->addChunk("c-" + path + suffix, "c-" + path + suffix, 7, "u-" + path + suffix, 10, 7 * index, 10 * index);
    }
    return file;
}

// Base game 100 with DLC 101 (a child in Products), a global dependency that
// carries a support file and a repeated directory, and a local one.
ProductContents installedFilesContents()
{
    // Build 555 and en-US have to match the rows of markInstalled(), or the identity read back
    // would differ from what was written.
    ProductContents contents(ProductId("100"), 2, std::uint64_t{555}, fundamentals::language::Language("en-US"), "");
    contents.addBaseContent(installedGameFile("bin/game", 2, InstallFileAttributes::Executable));
    contents.addBaseContent(installedPhysicalFile<SupportFile>("support/readme", 1));
    auto executable =
        std::make_unique<ExecutableSupportFile>("support/setup", "md5-setup", fundamentals::nullOpt, "", true);
    // The three arguments are stored as one text joined by blanks, "/quiet /norestart -x", and
    // come back as a single element. The round trip doesn't restore the list.
    executable->arguments = {"/quiet", "/norestart", "-x"};
    executable->addChunk("c-setup", "c-setup", 3, "u-setup", 4, 0, 0);
    contents.addBaseContent(std::move(executable));
    contents.addBaseContent(std::make_unique<SymbolicLink>("bin/link", "game"));
    contents.addBaseContent(std::make_unique<SupportDirectory>("support"));
    contents.addBaseContent(std::make_unique<Directory>("bin"));
    // The extra file, the small files container and the patch below are accepted but leave no row
    // in the record, so contents read back have fewer base files than these.
    contents.addBaseContent(std::make_unique<ExtraFile>("extras/manual.pdf", "md5-extra", fundamentals::nullOpt));
    contents.addBaseContent(std::make_unique<SmallFilesContainer>("md5-sfc", fundamentals::nullOpt, false));
    contents.addBaseContent(std::make_unique<DiffPatchFile>("md5-patch", fundamentals::nullOpt, "s", "bin/old", "t",
                                                            "bin/game", DiffPatchAlgorithm::Xdelta3,
                                                            fundamentals::nullOpt));
    contents.addDlcContent(ProductId("101"), installedGameFile("dlc/one", 1));

    // The second "dx" directory must end up as one row, not as an error. The support file is
    // stored among the support files of product 100 and is therefore read back as base content,
    // not as part of DirectX.
    ProductContentFiles globalFiles;
    globalFiles.push_back(installedPhysicalFile<DependencyFile>("dx/d3d.dll", 2));
    globalFiles.push_back(std::make_unique<DependencyDirectory>("dx"));
    globalFiles.push_back(std::make_unique<DependencyDirectory>("dx"));
    globalFiles.push_back(installedPhysicalFile<SupportFile>("support/dx.txt", 0));
    contents.addDependency(QovSuppliedDependency("DirectX", std::move(globalFiles), {"__redist/dx/setup", "/s"}));
    ProductContentFiles localFiles;
    // This dependency is recorded with global false. That decides its fate: it gets a new row with
    // each write and goes away with its product, while DirectX stays.
    localFiles.push_back(installedPhysicalFile<DependencyFile>("local/lib.so", 1));
    contents.addDependency(QovSuppliedDependency("Runtime", std::move(localFiles), {"local/setup", ""}));
    return contents;
}

class InstalledFilesStoreTest : public test_support::MainDatabaseTest {
protected:
    // 101 is tied to 100 by its parentId and shares its fate in deletion and reading. 300 has no
    // parent and serves as the product that must stay untouched.
    InstalledFilesStoreTest()
    {
        execute("INSERT INTO Products (id) VALUES (100), (300)");
        execute("INSERT INTO Products (id, parentId) VALUES (101, 100)");
    }

    // The installed-product rows that reading needs.
    void markInstalled()
    {
        // The language id is looked up by its code, so the rows don't depend on how the Languages
        // table is numbered. Writing works without these rows; the tests that read a product back
        // call this first.
        execute("INSERT INTO AvailableLanguages (id, productId, buildId, languageId) SELECT 1, 100, 555, id FROM "
                "Languages WHERE code = 'en-US'");
        execute("INSERT INTO InstalledProducts (productId) VALUES (100)");
        execute("INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, "
                "installationId, buildId) SELECT 100, 2, id, '/games/g', 7, 555 FROM Languages WHERE code = 'en-US'");
    }

    void write(const ProductContents& contents) { serializeInstalledFiles(contents, *m_database); }

    // Every row of the record but the ids, table by table.
    Rows record()
    {
        // Ids are left out because a rewrite may hand out new ones, and dumps from before and
        // after have to be comparable. The leading tag tells which table a row came from.
        Rows all;
        for (const char* sql :
             {"SELECT 'G', installPath, productId, hash, fileAttribute FROM GameFiles ORDER BY installPath",
              "SELECT 'S', installPath, productId, hash, fileAttribute FROM SupportFiles ORDER BY installPath",
              "SELECT 'E', installPath, productId, arguments, hash, hidden FROM ExecutableSupportFiles",
              "SELECT 'L', installPath, targetPath, productId FROM SymbolicLinks",
              "SELECT 'D', installPath, productId FROM Directories",
              "SELECT 'SD', installPath, productId FROM SupportDirectories",
              "SELECT 'DF', f.installPath, d.dependencyName, f.hash, f.fileAttribute FROM DependencyFiles f JOIN "
              "Dependencies d ON d.id = f.dependencyId ORDER BY f.installPath",
              "SELECT 'DD', f.installPath, d.dependencyName FROM DependencyDirectories f JOIN Dependencies d ON d.id = "
              "f.dependencyId",
              "SELECT 'DEP', dependencyName, path, argument, global FROM Dependencies ORDER BY dependencyName",
              "SELECT 'PD', p.productId, d.dependencyName FROM ProductDependencies p JOIN Dependencies d ON d.id = "
              "p.dependencyId ORDER BY d.dependencyName",
              "SELECT 'GC', f.installPath, c.compressedMd5, c.compressedSize, c.md5, c.size, "
              "c.offsetInDownloadLocation, c.offsetInInstallLocation FROM GameFileChunkHashes c JOIN GameFiles f ON "
              "f.id = c.productFileId ORDER BY f.installPath, c.offsetInInstallLocation",
              "SELECT 'SC', f.installPath, c.md5 FROM SupportFileChunkHashes c JOIN SupportFiles f ON f.id = "
              "c.productFileId",
              "SELECT 'EC', f.installPath, c.md5 FROM ExecutableSupportFileChunkHashes c JOIN ExecutableSupportFiles f "
              "ON f.id = c.productFileId",
              "SELECT 'DC', f.installPath, c.md5 FROM DependencyFileChunkHashes c JOIN DependencyFiles f ON f.id = "
              "c.productFileId ORDER BY f.installPath, c.offsetInInstallLocation"}) {
            // Queries that can return several rows have an ORDER BY, so the dump is stable. A test
            // that puts more than one row into one of the others, such as SymbolicLinks or
            // Directories, would need to add one.
            for (const std::string& row : rows(sql)) {
                all.push_back(row);
            }
        }
        return all;
    }

    // at(0) throws when the name is unknown, so a missing dependency ends the test here and isn't
    // compared as an empty id.
    std::string dependencyId(const std::string& name)
    {
        return rows("SELECT id FROM Dependencies WHERE dependencyName = '" + name + "'").at(0);
    }
};

TEST_F(InstalledFilesStoreTest, WritesEveryKindRewritesAndDeletes)
{
    service_library::LogCapture capture;
    write(installedFilesContents());
    // The last column of the file rows is the attribute: 0 for none, 1 for Executable, 2 for
    // Hidden. The row for dlc/one carries 101, the DLC's own id, not the base product's.
    const Rows expected{
        "G|bin/game|100|md5-bin/game|1",
        "G|dlc/one|101|md5-dlc/one|0",
        "S|support/dx.txt|100|md5-support/dx.txt|2",
        "S|support/readme|100|md5-support/readme|2",
        "E|support/setup|100|/quiet /norestart -x|md5-setup|true",
        "L|bin/link|game|100",
        "D|bin|100",
        "SD|support|100",
        "DF|dx/d3d.dll|DirectX|md5-dx/d3d.dll|2",
        "DF|local/lib.so|Runtime|md5-local/lib.so|2",
        "DD|dx|DirectX",
        "DEP|DirectX|__redist/dx/setup|/s|true",
        "DEP|Runtime|local/setup||false",
        "PD|100|DirectX",
        "PD|100|Runtime",
        "GC|bin/game|c-bin/game0|7|u-bin/game0|10|0|0",
        "GC|bin/game|c-bin/game1|7|u-bin/game1|10|7|10",
        "GC|dlc/one|c-dlc/one0|7|u-dlc/one0|10|0|0",
        "SC|support/readme|u-support/readme0",
        "EC|support/setup|u-setup",
        "DC|dx/d3d.dll|u-dx/d3d.dll0",
        "DC|dx/d3d.dll|u-dx/d3d.dll1",
        "DC|local/lib.so|u-local/lib.so0",
    };
    EXPECT_EQ(record(), expected);
    EXPECT_TRUE(capture.contains("Serializing installed file hashes for product 100"));
    // The write has to give back its lock when it is done, or later writers would be kept waiting.
    EXPECT_FALSE(session().isWriteLocked());

    // Writing again keeps the global dependency's row and gives the local one a new row.
    const std::string globalId = dependencyId("DirectX");
    // Both ids are noted before the rewrite, as record() doesn't show them and the rewritten dump
    // looks the same either way.
    const std::string localId = dependencyId("Runtime");
    // Emptied so that the "already exists" check below sees the log of the rewrite alone. An
    // unchanged global dependency must not be reported as updated.
    capture.clear();
    write(installedFilesContents());
    EXPECT_EQ(record(), expected);
    EXPECT_EQ(dependencyId("DirectX"), globalId);
    EXPECT_NE(dependencyId("Runtime"), localId);
    EXPECT_FALSE(capture.contains("already exists"));

    // A changed global dependency is updated in place.
    auto changed = installedFilesContents();
    auto& dependencies = changed.mutableDependencies();
    // Same name and files but another setup path, so the dependency is recognised by its name and
    // its row changed, with the id kept.
    dependencies[0] = QovSuppliedDependency("DirectX", dependencies[0].files(), {"__redist/dx/setup2", "/s"});
    write(changed);
    EXPECT_EQ(dependencyId("DirectX"), globalId);
    EXPECT_TRUE(capture.contains("Dependency DirectX already exists. It will be updated."));

    // Deletion takes the product's and its child DLC's rows with their chunks; product 300 is no
    // child of 100 and the global dependency outlives the product.
    execute("INSERT INTO GameFiles (installPath, productId, hash, fileAttribute) VALUES ('dlc/three', 300, "
            "'md5-dlc/three', 0)");
    {
        // This overload works on the caller's session and is called under a lock taken here. The
        // braces release the lock before record() reads the result. The overload without a
        // session, used in the last test, needs no such guard.
        const sql_fundamentals::DatabaseSessionLockGuard guard("test delete", session());
        deleteProductContents(session(), ProductId("100"));
    }
    // Gone are the rows of 100 and 101, the links to the dependencies, and Runtime with its file
    // and chunk. DirectX remains with the changed path, setup2, and both of its chunks.
    EXPECT_EQ(record(), (Rows{"G|dlc/three|300|md5-dlc/three|0", "DF|dx/d3d.dll|DirectX|md5-dx/d3d.dll|2",
                              "DD|dx|DirectX", "DEP|DirectX|__redist/dx/setup2|/s|true", "DC|dx/d3d.dll|u-dx/d3d.dll0",
                              "DC|dx/d3d.dll|u-dx/d3d.dll1"}));
}

TEST_F(InstalledFilesStoreTest, RefusedWritesKeepThePreviousRecord)
{
    write(installedFilesContents());
    // A write replaces what was stored before, so an equal dump after each failure proves that the
    // removal of the old rows was undone along with the new inserts.
    const Rows before = record();

    auto duplicate = installedFilesContents();
    // The duplicate is the last base entry, behind a valid bin/game, so the refusal strikes at the
    // second insert of the path. The message names the file and the product.
    duplicate.base().push_back(installedGameFile("bin/game", 1));
    try {
        write(duplicate);
        ADD_FAILURE() << "a duplicate file was stored";
    } catch (const sql_fundamentals::GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), "Inserting game file bin/game failed for product 100");
    }
    EXPECT_EQ(record(), before);

    auto nameless = installedFilesContents();
    // A dependency file placed among the base files has no dependency whose id could be stored
    // with it. The empty id is what raises the error, and the caller sees it unchanged.
    nameless.base().push_back(installedPhysicalFile<DependencyFile>("stray.dll", 0));
    try {
        write(nameless);
        ADD_FAILURE() << "a dependency file without its dependency was stored";
    } catch (const fundamentals::BadOptionalAccess& error) {
        EXPECT_EQ(error.message(), "Optional has no value.");
    }
    EXPECT_EQ(record(), before);

    // The database itself refuses the last chunk of the new record.
    execute("CREATE TRIGGER refuseInstalledChunk BEFORE INSERT ON DependencyFileChunkHashes WHEN NEW.md5 = "
            "'u-local/lib.so0' BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    auto other = installedFilesContents();
    // The extra file makes this record differ from the stored one, so rows left over from a
    // half-finished write would show up in the dump.
    other.base().push_back(installedGameFile("bin/new", 3));
    try {
        write(other);
        ADD_FAILURE() << "the refused chunk was stored";
    } catch (const sql_fundamentals::GeneralDatabaseError& error) {
        // The message ends with the file's id, which the database assigns, so just the fixed
        // beginning is compared.
        EXPECT_TRUE(error.message().starts_with(
            "Inserting file local/lib.so chunk to table DependencyFileChunkHashes failed for fileId "))
            << error.message();
    }
    EXPECT_EQ(record(), before);
    // The lock has to be released on the way out of a failed write as well.
    EXPECT_FALSE(session().isWriteLocked());
}

TEST_F(InstalledFilesStoreTest, ReadsTheRecordBack)
{
    markInstalled();
    // Kept for comparison: the hashes of links and directories are computed by their classes, so
    // the expected text takes them from these objects.
    const auto written = installedFilesContents();
    write(written);
    const fundamentals::AbortSignal abort;

    const ProductContents all = internals::deserializeProductHashes(session(), ProductId("100"), abort, Flags::All);
    EXPECT_EQ(all.productId(), ProductId("100"));
    EXPECT_EQ(all.generation(), 2);
    EXPECT_EQ(all.buildId(), 555U);
    EXPECT_EQ(all.language(), fundamentals::language::Language("en-US"));
    // Files come back grouped by kind and not in the order they were added. support/dx.txt, which
    // was written as part of DirectX, stands with the support files of the base product.
    EXPECT_EQ(toText(all.base()), "'bin/game' (md5-bin/game)  'support/readme' (md5-support/readme)  "
                                  "'support/dx.txt' (md5-support/dx.txt)  'support/setup' (md5-setup)  'bin/link' (" +
                                      written.base()[3]->md5() + ")  'support' (" + written.base()[4]->md5() +
                                      ")  'bin' (" + written.base()[5]->md5() + ") ");
    const auto& game = dynamic_cast<const GameFile&>(*all.base()[0]);
    EXPECT_EQ(game.attributes(), InstallFileAttributes::Executable);
    ASSERT_EQ(game.chunks().size(), 2U);
    // Comparing the debug texts covers the values they show in one go, offsets and sizes included.
    EXPECT_EQ(game.chunks()[1].toDebugString(),
              dynamic_cast<const GameFile&>(*written.base()[0]).chunks()[1].toDebugString());
    // The chunk table has no column for a download address, so the compressed hash takes its place
    // on reading.
    EXPECT_EQ(game.chunks()[1].downloadUrl(), "c-bin/game1");
    // Index 3 and not 2, because the support file of DirectX is counted among the base files ahead
    // of it.
    const auto& executable = dynamic_cast<const ExecutableSupportFile&>(*all.base()[3]);
    EXPECT_EQ(executable.arguments, std::vector<std::string>{"/quiet /norestart -x"});
    EXPECT_TRUE(executable.isAttributeSet(InstallFileAttributes::Hidden));
    // Only the child DLC comes back; DLC 300 is not one of product 100.
    ASSERT_EQ(all.dlcs().size(), 1U);
    EXPECT_EQ(toText(all.dlcs().at(ProductId("101"))), "'dlc/one' (md5-dlc/one) ");
    ASSERT_EQ(all.dependencies().size(), 2U);
    EXPECT_EQ(all.dependencies()[0].name(), "DirectX");
    EXPECT_EQ(all.dependencies()[0].executableInformation().path, "__redist/dx/setup");
    // Two entries are left of the four that were written: the repeated directory was stored once
    // and the support file moved to the base content.
    EXPECT_EQ(toText(all.dependencies()[0].files()),
              "'dx/d3d.dll' (md5-dx/d3d.dll)  'dx' (" + written.dependencies()[0].files()[1]->md5() + ") ");
    EXPECT_EQ(dynamic_cast<const PhysicalFile&>(*all.dependencies()[0].files()[0]).chunks().size(), 2U);

    // Without flags: the identity and the dependencies without files; without chunks: no chunks.
    const ProductContents none = internals::deserializeProductHashes(session(), ProductId("100"), abort, Flags::None);
    EXPECT_EQ(none.filesCount(), 0U);
    EXPECT_EQ(none.dependencies().size(), 2U);
    EXPECT_EQ(none.buildId(), 555U);
    const ProductContents games =
        internals::deserializeProductHashes(session(), ProductId("100"), abort, Flags::GameFiles);
    // Just bin/game is counted; dlc/one belongs to the DLC, not the base. Its two chunks stay
    // unread because ReadChunks isn't among the flags.
    EXPECT_EQ(games.baseFilesCount(), 1U);
    EXPECT_EQ(games.chunksCount(), 0U);

    // The public reader works on a session of its own.
    m_database->release();
    // Reading through a separate session has to give the same contents as reading through the
    // fixture's.
    EXPECT_EQ(deserializeInstalledFiles(ProductId("100"), abort, Flags::All), all);
    EXPECT_TRUE(hasInstalledProductHashes(ProductId("100")));
    EXPECT_FALSE(hasInstalledProductHashes(ProductId("999")));
    // execute() needs the fixture's connection, so it is taken back for the DELETE and released
    // again before the next call that opens its own.
    m_database->reacquire();
    execute("DELETE FROM GameFiles WHERE productId = 100");
    m_database->release();
    EXPECT_TRUE(hasInstalledProductHashes(ProductId("100"))) << "the child DLC still has a game file";
    m_database->reacquire();

    fundamentals::AbortSignal raised;
    raised.signal(fundamentals::AbortReason::ClientShutdown);
    // A signal raised beforehand gives empty contents and no error. A caller has to look at the
    // signal to tell an aborted read from a product without files.
    EXPECT_EQ(internals::deserializeProductHashes(session(), ProductId("100"), raised, Flags::All), ProductContents());

    try {
        (void)internals::deserializeProductHashes(session(), ProductId("999"), abort, Flags::All);
        ADD_FAILURE() << "a missing product was read";
    } catch (const HashesNotFoundError& error) {
        EXPECT_EQ(error.message(), "Missing product id 999.");
    }
}

TEST_F(InstalledFilesStoreTest, ReadsChunksInInstallOrder)
{
    markInstalled();
    execute("INSERT INTO GameFiles (id, installPath, productId, hash, fileAttribute) VALUES (50, 'b', 100, 'hb', 0), "
            "(40, 'a', 100, 'ha', 0), (60, 'c', 101, 'hc', 0)");
    // The values are file id, compressed hash and size, hash and size, then the offsets in the
    // download and in the installed file. The chunks of file 50 go in at install offsets 20, 0 and
    // 10, so they would come back in the wrong order without sorting.
    execute("INSERT INTO GameFileChunkHashes VALUES (50, 'c2', 1, 'm2', 10, 2, 20), (40, 'x0', 1, 'y0', 5, 0, 0), "
            "(50, 'c0', 1, 'm0', 10, 0, 0), (60, 'z0', 1, 'w0', 3, 0, 0), (50, 'c1', 1, 'm1', 10, 1, 10)");
    const fundamentals::AbortSignal abort;
    const ProductContents read =
        internals::deserializeProductHashes(session(), ProductId("100"), abort, Flags::GameFiles | Flags::ReadChunks);
    ASSERT_EQ(read.baseFilesCount(), 2U);
    // The cast to a reference throws for an entry that isn't a physical file, so a wrong kind
    // fails the test instead of giving an empty text.
    const auto chunkHashes = [](const ProductContentFile& file) {
        std::string text;
        for (const FileChunk& chunk : dynamic_cast<const PhysicalFile&>(file).chunks()) {
            text += chunk.hash() + "@" + std::to_string(chunk.offsetInInstallLocation()) + " ";
        }
        return text;
    };
    // File "a" comes first although its row was inserted second.
    EXPECT_EQ(read.base()[0]->installPathFileName(), "a");
    EXPECT_EQ(chunkHashes(*read.base()[0]), "y0@0 ");
    EXPECT_EQ(chunkHashes(*read.base()[1]), "m0@0 m1@10 m2@20 ");
    // The chunk of the DLC's file must reach that file, although its row was inserted between
    // chunks of file 50.
    EXPECT_EQ(chunkHashes(*read.dlcs().at(ProductId("101")).front()), "w0@0 ");
}

TEST_F(InstalledFilesStoreTest, RefusesDamagedRows)
{
    markInstalled();
    write(installedFilesContents());
    const fundamentals::AbortSignal abort;
    auto transport = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    // The sender is one shared instance, so the recording transport has to be taken out again once
    // the reports have been checked; otherwise later tests would report into it.
    problem_reports::ProblemReportSender::instance().setTransportForTesting(transport);

    // The first chunk covers bytes 0 to 9, so the second has to start at 10. Moving it to 11
    // leaves a gap of one byte, which is enough for the read to be refused.
    execute("UPDATE GameFileChunkHashes SET offsetInInstallLocation = 11 WHERE md5 = 'u-bin/game1'");
    try {
        (void)internals::deserializeProductHashes(session(), ProductId("100"), abort, Flags::All);
        ADD_FAILURE() << "a chunk list with a gap was read";
    } catch (const sql_fundamentals::DatabaseDataError& error) {
        EXPECT_EQ(error.message(),
                  "FileChunk retrieval from DB (table: GameFileChunkHashes) and adding to contentFile failed.");
    }
    // The error text names the table alone; the path of the damaged file is found in the report's
    // details.
    ASSERT_EQ(transport->reports().size(), 1U);
    EXPECT_EQ(transport->reports()[0].type(), "Exception-During-Deserialize-FileChunks");
    EXPECT_EQ(transport->reports()[0].properties().at("details"), "bin/game");
    problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    // Without chunks the same record reads.
    EXPECT_EQ(
        internals::deserializeProductHashes(session(), ProductId("100"), abort, Flags::GameFiles).baseFilesCount(), 1U);

    for (const char* path : {"../outside", "bin/../../outside", "/etc/passwd", "bin\\..\\..\\x"}) {
        // Each round has to find the row that the previous one renamed: the readme pattern matches
        // at first, "outside" serves the second and third rounds, and "passwd" the fourth. A new
        // path that is not last in the list needs a matching pattern here.
        execute(fmt::format("UPDATE SupportFiles SET installPath = '{}' WHERE installPath LIKE 'support/readme%' OR "
                            "installPath LIKE '%outside' OR installPath LIKE '%passwd'",
                            path));
        // The chunk damaged above is still in the database. Asking for support files alone keeps
        // the read away from it, so the error can come from the path.
        try {
            (void)internals::deserializeProductHashes(session(), ProductId("100"), abort, Flags::SupportFiles);
            ADD_FAILURE() << "the path " << path << " was read";
        } catch (const sql_fundamentals::DatabaseDataError& error) {
            EXPECT_EQ(error.message(),
                      fmt::format("The installed path '{}' of table SupportFiles for product 100 does not lie inside "
                                  "the installation.",
                                  path));
        }
    }
}

TEST(InstalledFilesFlagsTest, TextForms)
{
    // The names follow a fixed order, not the order of the operands: SymbolicLinks | GameFiles
    // gives "GameFiles|SymbolicLinks". A bit without a name, such as 0x200, adds nothing, which
    // leaves "None".
    const std::vector<std::pair<Flags, std::string>> cases{
        {Flags::None, "None"},
        {static_cast<Flags>(0x200), "None"},
        {Flags::GameFiles | Flags::ReadChunks, "GameFiles|ReadChunks"},
        {Flags::SymbolicLinks | Flags::GameFiles, "GameFiles|SymbolicLinks"},
        {Flags::Directories | Flags::SupportDirectories, "SupportDirectories|Directories"},
        {Flags::All, "GameFiles|SupportFiles|ExecutableSupportFiles|SymbolicLinks|SupportDirectories|Directories|"
                     "DependencyFiles|DependencyDirectories|ReadChunks"},
    };
    for (const auto& [flags, text] : cases) {
        // The same text has to come out of the enum traits, the formatter and the stream operator.
        EXPECT_EQ(fundamentals::enum_traits::EnumTraits<Flags>::toValueName(flags), text);
        EXPECT_EQ(fmt::format("{}", flags), text);
        std::ostringstream stream;
        stream << flags;
        EXPECT_EQ(stream.str(), text);
    }
    // The format option r prints the number behind the flags. All has nine flags set, one bit
    // each, so 2^9 - 1 = 511.
    EXPECT_EQ(fmt::format("{:r}", Flags::All), "511");
    EXPECT_EQ(internals::fileTableName(internals::FileTableName::SupportDirectories), "SupportDirectories");
    EXPECT_EQ(internals::chunkTableName(internals::ChunkTableName::DependencyFileChunkHashes),
              "DependencyFileChunkHashes");
    // A number that stands for no table is refused with an error; no made-up name is returned.
    try {
        (void)internals::fileTableName(static_cast<internals::FileTableName>(8));
        ADD_FAILURE() << "an unknown table was named";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Unknown file table name");
    }
}

TEST_F(InstalledFilesStoreTest, GlobalDependencies)
{
    write(installedFilesContents());
    auto other = installedFilesContents();
    other.mutableDependencies()[0] =
        QovSuppliedDependency("ISI", other.dependencies()[0].files(), {"__redist/isi/setup", ""});
    execute("INSERT INTO Products (id) VALUES (200)");
    other = ProductContents(ProductId("200"), 2, std::uint64_t{1}, fundamentals::language::Language("en-US"), "");
    // ISI belongs to product 200, so writing it leaves the record of product 100 as it is and the
    // database then holds two global dependencies.
    ProductContentFiles isiFiles;
    isiFiles.push_back(installedPhysicalFile<DependencyFile>("isi/run", 1));
    other.addDependency(QovSuppliedDependency("ISI", std::move(isiFiles), {"__redist/isi/setup", ""}));
    write(other);

    // A damaged dependency file is dropped from the database with its chunks; the rest stays.
    execute("INSERT INTO DependencyFiles (installPath, dependencyId, hash, fileAttribute) SELECT 'dx/broken.dll', id, "
            "'h', 0 FROM Dependencies WHERE dependencyName = 'DirectX'");
    // The sole chunk of this file starts at install offset 5, although the first chunk of a file
    // has to start at 0. That is what makes the file count as damaged.
    execute("INSERT INTO DependencyFileChunkHashes SELECT id, 'c', 1, 'm', 1, 0, 5 FROM DependencyFiles WHERE "
            "installPath = 'dx/broken.dll'");
    service_library::LogCapture capture;
    // Runtime isn't among the results because it is local. Unlike the read of a product, this one
    // doesn't fail on a damaged file but removes it and carries on.
    auto global = internals::retrieveGlobalDependencies(session());
    ASSERT_EQ(global.size(), 2U);
    EXPECT_EQ(global[0].name(), "DirectX");
    EXPECT_EQ(toText(global[0].files()), "'dx/d3d.dll' (md5-dx/d3d.dll)  'dx' (" +
                                             installedFilesContents().dependencies()[0].files()[1]->md5() + ") ");
    EXPECT_EQ(dynamic_cast<const PhysicalFile&>(*global[0].files()[0]).chunks().size(), 2U);
    EXPECT_EQ(global[1].name(), "ISI");
    EXPECT_TRUE(capture.contains("Database data corruption occurred during retrieving DependencyFile. DependencyFile "
                                 "'dx/broken.dll' will be removed from DB (with all related chunks)."));
    // The removal has to reach the database, not just the returned list, and it takes the chunk
    // with the hash 'm' along.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM DependencyFiles WHERE installPath = 'dx/broken.dll'"), Rows{"0"});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM DependencyFileChunkHashes WHERE md5 = 'm'"), Rows{"0"});

    // The functions below take no session, so the fixture's connection is released first and taken
    // back for the final queries.
    m_database->release();
    removeIsiFromDb();
    EXPECT_EQ(retrieveGlobalDependencies().size(), 1U);
    // The result is the number of dependencies removed. DirectX is the one left after ISI is gone,
    // and a second call finds nothing and returns 0 without an error.
    EXPECT_EQ(removeGlobalDependencies(), 1U);
    EXPECT_EQ(removeGlobalDependencies(), 0U);
    m_database->reacquire();
    EXPECT_EQ(rows("SELECT dependencyName FROM Dependencies"), Rows{"Runtime"});
    // The row left is the single chunk of local/lib.so; the two of DirectX and the one of ISI went
    // with their dependencies.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM DependencyFileChunkHashes"), Rows{"1"});
}

TEST(InstalledFilesVerificationTest, VerifiesFilesAndDirectories)
{
    test_support::TemporaryDirectory folder;
    std::filesystem::create_directories(folder.path() / "dx");
    std::ofstream(folder.path() / "dx" / "a.dll") << "alpha";
    std::ofstream(folder.path() / "dx" / "b.dll") << "beta";
    // Builds the same dependency each time, with a correct hash for a.dll and a free choice for
    // b.dll. The order matters: a.dll comes before b.dll, which the check for the first failing
    // file relies on.
    const auto entries = [](const std::string& secondMd5) {
        ProductContentFiles files;
        files.push_back(std::make_unique<DependencyDirectory>("dx"));
        for (const auto& [path, md5] :
             {std::pair<std::string, std::string>{"dx/a.dll", hashing::md5StringHasher("alpha")},
              {"dx/b.dll", secondMd5}}) {
            files.push_back(std::make_unique<DependencyFile>(path, md5, fundamentals::nullOpt, fundamentals::nullOpt,
                                                             InstallFileAttributes::None));
        }
        return QovSuppliedDependency("DirectX", std::move(files), {"__redist/dx/setup", ""});
    };
    const fundamentals::AbortSignal abort;
    service_library::LogCapture capture;
    EXPECT_EQ(verifyDependency(entries(hashing::md5StringHasher("beta")), folder.string(), abort),
              fundamentals::Optional<bool>(true));
    EXPECT_TRUE(capture.contains("Dependency 'DirectX' verified successfully."));

    // "0123" is too short to be an MD5 text, so it can't match. The directory and a.dll pass, and
    // the failure comes from b.dll.
    EXPECT_EQ(verifyDependency(entries("0123"), folder.string(), abort), fundamentals::Optional<bool>(false));
    EXPECT_TRUE(capture.contains(fmt::format("MD5 checksum mismatch for file '{}/dx/b.dll' of dependency 'DirectX'. "
                                             "Expected: '0123', actual: '{}'.",
                                             folder.string(), hashing::md5StringHasher("beta"))));

    // Now both files are bad: a.dll is missing and b.dll still has the wrong hash. The log is
    // emptied because it holds the mismatch message of the previous call.
    std::filesystem::remove(folder.path() / "dx" / "a.dll");
    capture.clear();
    EXPECT_EQ(verifyDependency(entries("0123"), folder.string(), abort), fundamentals::Optional<bool>(false));
    EXPECT_TRUE(capture.contains(fmt::format("Failed to verify dependency file '{}/dx/a.dll': ", folder.string())));
    EXPECT_FALSE(capture.contains("MD5 checksum mismatch")) << "verification stops at the first failing file";

    std::filesystem::remove_all(folder.path() / "dx");
    // With the whole folder gone the answer is still a plain false; the missing directory doesn't
    // surface as an exception.
    EXPECT_EQ(verifyDependency(entries("0123"), folder.string(), abort), fundamentals::Optional<bool>(false));

    fundamentals::AbortSignal raised;
    raised.signal(fundamentals::AbortReason::ClientShutdown);
    // The result has three states. An abort gives an empty value and not false, so a caller
    // doesn't mistake an interrupted check for a damaged dependency.
    EXPECT_EQ(verifyDependency(entries("0123"), folder.string(), raised), fundamentals::Optional<bool>());
    // With no files to check, nothing can fail, and the result is true.
    EXPECT_EQ(verifyDependency(QovSuppliedDependency("Empty"), folder.string(), abort),
              fundamentals::Optional<bool>(true));
}

// Each store commits its own work: while another connection keeps every commit from finishing,
// the store fails to its caller and the file keeps the rows it had.
TEST_F(InstalledFilesStoreTest, AStoreWhoseCommitFailsReportsItAndChangesNothing)
{
    write(installedFilesContents());
    // Stored for product 300 so that removeIsiFromDb() has rows to delete below. The later write
    // for 300 also replaces something that exists.
    ProductContents isi(ProductId("300"), 2, std::uint64_t{1}, fundamentals::language::Language("en-US"), "");
    ProductContentFiles isiFiles;
    isiFiles.push_back(installedPhysicalFile<DependencyFile>("isi/run", 1));
    isi.addDependency(QovSuppliedDependency("ISI", std::move(isiFiles), {"__redist/isi/setup", ""}));
    write(isi);
    const Rows before = record();
    // Two empty dumps would be equal as well, so the final comparison means something only if
    // there are rows to lose.
    ASSERT_FALSE(before.empty());

    std::unique_ptr<Poco::Data::Session> reader = readerBlockingCommits();
    struct Store {
        const char* name;
        std::function<void()> run;
    };
    // Each entry opens its own connection and therefore commits by itself. The last one would give
    // product 300 another build and a new game file, a change that record() would show.
    const std::vector<Store> stores = {
        {"deleteProductContents", [] { deleteProductContents(ProductId("100")); }},
        {"removeGlobalDependencies", [] { (void)removeGlobalDependencies(); }},
        {"removeIsiFromDb", [] { removeIsiFromDb(); }},
        {"serializeInstalledFiles",
         [] {
             product_storage::tolvan_db::TolvanDb db("serialize under a reader");
             ProductContents other(ProductId("300"), 2, std::uint64_t{2}, fundamentals::language::Language("en-US"),
                                   "");
             other.addBaseContent(installedGameFile("bin/other", 1));
             serializeInstalledFiles(other, db);
         }},
    };
    for (const Store& store : stores) {
        try {
            store.run();
            ADD_FAILURE() << store.name << " reported success";
        } catch (const std::exception& error) {
            // Callers have to be able to recognise the failure as a database that is unavailable
            // for now, so the kind of error is checked and not its text.
            EXPECT_TRUE(sql_fundamentals::isDatabaseUnavailable(error)) << store.name << ": " << error.what();
        }
    }
    // The reader ends before the dump is taken, so the comparison sees what the file really holds
    // once nothing blocks it. A change that had merely been held back would show here.
    reader->commit();
    reader.reset();
    EXPECT_EQ(record(), before);
}

}  // namespace
}  // namespace tolvan::content_system
