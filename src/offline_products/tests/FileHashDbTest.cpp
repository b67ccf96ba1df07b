/*
 * Tests hash databases at three levels: importing one archive into a FileHashDb, detecting
 * installed files with the databases as a source of MD5 values, and building product contents from
 * databases alone. The fixture provides a temporary bundle, support folder and dependencies
 * folder, which the tests fill with files and zipped tables. The tables mostly list listedMd5,
 * which is not the digest of the bytes the tests write, so a result shows whether a hash came from
 * a table or from reading the file.
 */
#include "offline_products/FileHashDb.h"
#include "content_system_base/ProductContentFile.h"
#include "content_system_base/QovSuppliedDependency.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "hashing/Hashing.h"
#include "service_library/LogCapture.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/HashDbFiles.h"
#include "test_support/TemporaryDirectory.h"

#include "offline_products/tests/OfflineProductsTestSupport.h"

#include <Poco/Path.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::offline_products {
namespace {

using content_system::ProductContents;
using fundamentals::ProductId;
using test_support::HashDbEntry;
using test_support::hashDbTable;
using test_support::writeHashDbZip;
using testing_support::writeTestFile;
namespace csb = content_system_base;

const std::string listedMd5 = "0123456789abcdef0123456789abcdef";

// The manifest entry carries a text that is no MD5 and the Executable attribute. Neither may turn
// up in a detected file, so the tests can tell detected values from copied ones.
std::unique_ptr<csb::GameFile> hashDbGameFile(const std::string& path)
{
    return std::make_unique<csb::GameFile>(path, "manifest-md5", fundamentals::nullOpt, fundamentals::nullOpt,
                                           csb::InstallFileAttributes::Executable);
}

// The value expected when detection reads a file and does not take its hash from a table.
std::string bytesMd5(const std::string& bytes)
{
    return hashing::md5StringHasher(bytes);
}

// A bundle G.app with the files of game 1 and DLC 2; the hash databases lie beside its mini-manifests.
class FileHashDbTest : public ::testing::Test {
protected:
    std::filesystem::path resources() const { return m_bundle / "Contents" / "Resources"; }

    ProductContents detect(const ProductContents& contents, bool rehash = false,
                           const fundamentals::AbortSignal& abort = fundamentals::AbortSignal::nonAbortable_)
    {
        // The three folders are passed in the order bundle, support, dependencies. The abort
        // signal defaults to one that never fires.
        return detectInstalledFiles(Poco::Path(m_bundle.string()), Poco::Path(m_support.string()),
                                    Poco::Path(m_dependencies.string()), contents, abort,
                                    fundamentals::PauseSignal::nonPauseable_, rehash);
    }

    static std::string md5Of(const ProductContents& contents, const std::string& path)
    {
        // Looks through all groups of the contents, so DLC and support files are found as well as
        // game files; the first match counts.
        for (const auto& group : contents) {
            for (const auto& file : group) {
                if (file->installPathFileName() == path) {
                    return file->md5();
                }
            }
        }
        // No MD5 can equal this text, so a test can use it to check for absence and, with
        // EXPECT_NE, for presence.
        return "not detected";
    }

    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order of their declaration.
    test_support::TemporaryDirectory m_root;
    const std::filesystem::path m_bundle = m_root / "games" / "G.app";
    const std::filesystem::path m_support = m_root / "support";
    const std::filesystem::path m_dependencies = m_root / "redist";
};

TEST_F(FileHashDbTest, ImportsTablesAndTellsWhatItSkipped)
{
    service_library::LogCapture capture(8, {"InstallProductDebug"});
    struct Case {
        std::string name;
        std::string table;
        bool imported;
        std::map<std::string, std::string> hashes;
        std::string line;
    };
    // The first argument of hashDbTable is the entry count written to the header, which may differ
    // from the entries that follow: "short" claims 3 and holds 2 whole ones. In "duplicate" the
    // paths bin/a and /bin\a become the same one, so the later hash wins and 1 of 2 files is
    // counted. "outside" still counts as imported although no entry remains, and a/../b is refused
    // there even though it would resolve to a path inside. "whole path" checks that 1024
    // characters arrive uncut.
    const std::vector<Case> cases = {
        {"short",
         hashDbTable(3, {{"bin/a", listedMd5}, {"bin/b", listedMd5}}, "partial entry"),
         true,
         {{"bin/a", listedMd5}, {"bin/b", listedMd5}},
         "Problem reading hashdb file: only 2 files were read, while the file contains 3 entries."},
        {"zero",
         hashDbTable(0, {{"bin/a", listedMd5}}),
         false,
         {},
         "Header of hashdb file contains an entry count of 0, which is expected to be greater than 0."},
        {"duplicate",
         hashDbTable(2, {{"bin/a", "11111111111111111111111111111111"}, {"/bin\\a", listedMd5}}),
         true,
         {{"bin/a", listedMd5}},
         "Problem reading hashdb file: only 1 files were read, while the file contains 2 entries."},
        {"empty path",
         hashDbTable(2, {{"", listedMd5}, {"x", listedMd5}}),
         true,
         {{"x", listedMd5}},
         "Ignoring hashdb entry because the path '' or hash '" + listedMd5 + "' is empty."},
        {"outside",
         hashDbTable(3, {{"..\\..\\x", listedMd5}, {"C:\\Windows\\x", listedMd5}, {"a/../b", listedMd5}}),
         true,
         {},
         "Ignoring hashdb entry '..\\..\\x' of '"},
        {"whole path",
         hashDbTable(1, {{std::string(1024, 'p'), listedMd5}}),
         true,
         {{std::string(1024, 'p'), listedMd5}},
         ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Without this a message logged by an earlier case could satisfy the check of a later one.
        capture.clear();
        const auto archive = m_root / (testCase.name + ".hashdb");
        writeHashDbZip(archive, testCase.table);
        FileHashDb database;
        EXPECT_EQ(database.import(archive.string()), testCase.imported);
        EXPECT_EQ(database.allFileHashes(), testCase.hashes);
        // An empty line means that the log is not checked for this case, not that it must be
        // empty.
        if (!testCase.line.empty()) {
            EXPECT_TRUE(capture.contains(testCase.line));
        }
        if (testCase.name == "outside") {
            // The table has three entries and each must be reported, while the check above looks
            // for the first path only.
            EXPECT_EQ(capture.count("it leads out of the installation folder."), 3U) << "one Warning per entry";
        }
    }

    writeTestFile(m_root / "plain.hashdb", "not a zip");
    FileHashDb database;
    EXPECT_FALSE(database.import((m_root / "plain.hashdb").string()));
    EXPECT_TRUE(capture.contains("Failed to extract hashdb file: " + (m_root / "plain.hashdb").string() + "."));
    EXPECT_FALSE(database.import((m_root / "missing.hashdb").string()));
    EXPECT_FALSE(database.import(""));
    // The same object went through three failed imports: no zip, a missing file and an empty path.
    // None of them may leave entries behind.
    EXPECT_FALSE(database.fileHash("bin/a").hasValue());
}

TEST_F(FileHashDbTest, DetectsInstalledFilesTrustingTheDatabases)
{
    writeTestFile(m_bundle / "bin" / "a", "game bytes");
    writeTestFile(m_bundle / "bin" / "dlc", "dlc bytes");
    writeTestFile(m_bundle / "bin" / "own", "own dlc bytes");
    writeTestFile(m_bundle / "empty", "");
    // The disk holds the opposite kind of what the manifest lists: a file here where it names a
    // directory, and further down a directory where it names a file. Neither may be detected.
    writeTestFile(m_bundle / "bin" / "folder-in-manifest", "a file");
    std::filesystem::create_directories(m_bundle / "data");
    std::filesystem::create_directories(m_bundle / "file-in-manifest");
    // Support files lie in a folder named after the product id, while the manifest lists the path
    // without it.
    writeTestFile(m_support / "1" / "setup.sh", "support bytes");
    std::filesystem::create_symlink(m_bundle / "bin" / "a", m_bundle / "linked");
    std::filesystem::create_symlink(m_bundle / "gone-target", m_bundle / "dangling");
    // The leading backslash form must still match the manifest's bin/a. The entries for bin/dlc
    // and support/setup.sh are bait: their listed hashes must not appear in the result.
    writeHashDbZip(resources() / "qovgame-1.hashdb",
                   hashDbTable(3, {{"\\bin\\a", listedMd5}, {"bin/dlc", listedMd5}, {"support/setup.sh", listedMd5}}));
    writeHashDbZip(resources() / "qovgame-2.hashdb", hashDbTable(1, {{"bin/own", listedMd5}}));

    ProductContents contents(ProductId("1"), 2, 77U, fundamentals::language::Language("en-US"), "v1");
    contents.addBaseContent(hashDbGameFile("bin/a"));
    contents.addBaseContent(hashDbGameFile("empty"));
    contents.addBaseContent(hashDbGameFile("missing"));
    contents.addBaseContent(hashDbGameFile("file-in-manifest"));
    contents.addBaseContent(hashDbGameFile("linked"));
    contents.addBaseContent(hashDbGameFile("dangling"));
    contents.addBaseContent(std::make_unique<csb::Directory>("data"));
    contents.addBaseContent(std::make_unique<csb::Directory>("bin/folder-in-manifest"));
    // No such link is created on disk, so this entry must be missing from the result.
    contents.addBaseContent(std::make_unique<csb::SymbolicLink>("link", "bin/a"));
    contents.addBaseContent(std::make_unique<csb::SupportFile>(
        "setup.sh", "m", fundamentals::nullOpt, fundamentals::nullOpt, csb::InstallFileAttributes::None));
    contents.addDlcContent(ProductId("2"), hashDbGameFile("bin/dlc"));
    contents.addDlcContent(ProductId("2"), hashDbGameFile("bin/own"));

    service_library::LogCapture capture(8, {"InstallProductDebug"});
    const ProductContents detected = detect(contents);
    EXPECT_EQ(detected.productId(), ProductId("1"));
    EXPECT_EQ(detected.buildId(), 77U);
    EXPECT_EQ(detected.versionName(), "v1");
    EXPECT_EQ(md5Of(detected, "bin/a"), listedMd5) << "read from the database, not from the file";
    EXPECT_EQ(md5Of(detected, "bin/dlc"), bytesMd5("dlc bytes")) << "DLC files never use the game's database";
    EXPECT_EQ(md5Of(detected, "bin/own"), listedMd5);
    EXPECT_EQ(md5Of(detected, "setup.sh"), bytesMd5("support bytes")) << "support files are always hashed";
    // No table lists this file, so its hash is that of zero bytes.
    EXPECT_EQ(md5Of(detected, "empty"), bytesMd5(""));
    EXPECT_EQ(md5Of(detected, "linked"), bytesMd5("game bytes")) << "a link to a file is that file";
    for (const char* absent : {"missing", "file-in-manifest", "bin/folder-in-manifest", "link", "dangling"}) {
        EXPECT_EQ(md5Of(detected, absent), "not detected") << absent;
    }
    EXPECT_NE(md5Of(detected, "data"), "not detected");
    // Twelve entries are listed and the five above are absent. The seven left are bin/a, empty,
    // linked, data and setup.sh of the game, and bin/dlc and bin/own of the DLC; the directory
    // counts as well.
    EXPECT_EQ(detected.filesCount(), 7U);
    for (const auto& file : detected.base()) {
        // The base content mixes files, directories and support files, and the checks on chunks
        // and attributes are meant for game files only.
        const auto* game = dynamic_cast<const csb::GameFile*>(file.get());
        if (game != nullptr && game->installPathFileName() == "bin/a") {
            // An assertion that stops the test, because the next line reads the first element.
            ASSERT_EQ(game->chunks().size(), 1U);
            // "game bytes" has 10 characters, so the single chunk covers the whole file.
            EXPECT_EQ(game->chunks()[0].size(), 10U);
            EXPECT_EQ(game->attributes(), csb::InstallFileAttributes::None) << "the manifest's attributes go";
        }
        if (game != nullptr && game->installPathFileName() == "empty") {
            EXPECT_TRUE(game->chunks().empty()) << "a 0-byte file has no chunk";
        }
    }
    EXPECT_TRUE(
        capture.contains("Found matching hash for file '" + (m_bundle / "bin" / "a").string() + "' in hashDB."));
    EXPECT_TRUE(capture.contains("Scanning product 1 directory found 7 files"));

    // With rehash set the databases are passed over, and both files that had listed hashes now
    // give the digests of their bytes.
    const ProductContents rehashed = detect(contents, true);
    EXPECT_EQ(md5Of(rehashed, "bin/a"), bytesMd5("game bytes"));
    EXPECT_EQ(md5Of(rehashed, "bin/own"), bytesMd5("own dlc bytes"));

    // Replaces the valid database of game 1. Detection must go on and hash the file itself instead
    // of failing.
    writeTestFile(resources() / "qovgame-1.hashdb", "not a zip");
    EXPECT_EQ(md5Of(detect(contents), "bin/a"), bytesMd5("game bytes")) << "an unreadable database is used empty";

    fundamentals::AbortSignal abort;
    // Raised before the call, so detection stops early. It reports this by returning contents
    // without a product id or files, not by throwing.
    abort.signal(fundamentals::AbortReason::UserRequestedSuspend);
    const ProductContents aborted = detect(contents, false, abort);
    EXPECT_TRUE(aborted.productId().empty());
    EXPECT_EQ(aborted.filesCount(), 0U);
}

TEST_F(FileHashDbTest, DetectsDependencyFilesAndRefusesUnsupportedKinds)
{
    writeTestFile(m_dependencies / "__redist" / "lib" / "x.dylib", "global bytes");
    // The dependency's hash is listed in the database of game 1, under the same path that the
    // manifest uses.
    writeHashDbZip(resources() / "qovgame-1.hashdb", hashDbTable(1, {{"__redist/lib/x.dylib", listedMd5}}));
    csb::ProductContentFiles files;
    files.push_back(std::make_unique<csb::DependencyFile>("__redist/lib/x.dylib", "m", fundamentals::nullOpt,
                                                          fundamentals::nullOpt, csb::InstallFileAttributes::None));
    // Never written to disk. Only this file must drop out, while the dependency stays with the one
    // that was found.
    files.push_back(std::make_unique<csb::DependencyFile>("__redist/lib/missing", "m", fundamentals::nullOpt,
                                                          fundamentals::nullOpt, csb::InstallFileAttributes::None));
    ProductContents contents(ProductId("1"), 2, 77U, fundamentals::language::Language("en-US"), "v1");
    contents.addDependency(csb::QovSuppliedDependency("Redist", std::move(files), {"__redist/setup", ""}));
    contents.addDependency(csb::QovSuppliedDependency("Unused", {}, {"__redist/none", ""}));
    const ProductContents detected = detect(contents);
    ASSERT_EQ(detected.dependencies().size(), 1U) << "a dependency without detected files is left out";
    ASSERT_EQ(detected.dependencies()[0].files().size(), 1U);
    const auto& file = *detected.dependencies()[0].files()[0];
    EXPECT_EQ(file.md5(), listedMd5) << "the database's path is relative to the dependencies folder";
    // The table supplies the MD5 only; the SHA-256 must be that of the bytes on disk.
    EXPECT_EQ(file.sha256(), fundamentals::Optional<std::string>(hashing::sha256StringHasher("global bytes")));

    ProductContents extras(ProductId("1"), 2, 77U, fundamentals::language::Language("en-US"), "v1");
    writeTestFile(m_dependencies / "manual.pdf", "extra");
    // An entry of this kind makes detection throw, whereas a missing file is just left out.
    extras.addBaseContent(std::make_unique<csb::ExtraFile>("manual.pdf", "m", fundamentals::nullOpt));
    EXPECT_EQ(test_support::errorMessageOf([&] { detect(extras); }), "Unsupported file type: manual.pdf");
}

TEST_F(FileHashDbTest, ImportsTheDatabasesOfAFolderAndSynthesisesContents)
{
    writeHashDbZip(resources() / "qovgame-1.hashdb",
                   hashDbTable(2, {{"bin\\a", listedMd5}, {"..\\..\\outside", listedMd5}}));
    // The upper-case name checks that prefix and extension are matched without regard to case.
    writeHashDbZip(resources() / "QOVGAME-2.HASHDB", hashDbTable(1, {{"dlc/b", listedMd5}}));
    writeTestFile(resources() / "qovgame-3.hashdb", "not a zip");
    const auto databases = importProductHashDbs(resources().string(), fundamentals::AbortSignal::nonAbortable_);
    // The archive that cannot be read still gets its entry, so all three files count; the next
    // line checks that its database is empty.
    ASSERT_EQ(databases.size(), 3U);
    EXPECT_TRUE(databases.at(fundamentals::GameReleaseKey(ProductId("3"))).allFileHashes().empty());

    const fundamentals::GameReleaseKey base(ProductId("1"));
    // The key decides which database becomes the base content; the others become DLC content.
    // Product 3 has no entries, so only product 2 appears among the DLCs.
    const ProductContents contents =
        synthesizeProductContentsFromHashDbs(base, databases, fundamentals::AbortSignal::nonAbortable_);
    EXPECT_EQ(contents.productId(), ProductId("1"));
    EXPECT_EQ(contents.generation(), 2U);
    // The tables supply paths and hashes but no build id or sizes, so those stay 0.
    EXPECT_EQ(contents.buildId(), 0U);
    // The table of game 1 has two entries, and the import has already refused the one that starts
    // with "..".
    ASSERT_EQ(contents.base().size(), 1U) << "the entry leading outside never enters";
    EXPECT_EQ(contents.base()[0]->installPathFileName(), "bin/a");
    EXPECT_EQ(contents.base()[0]->md5(), listedMd5);
    EXPECT_EQ(contents.filesSize(), 0U);
    ASSERT_EQ(contents.dlcs().size(), 1U);
    EXPECT_EQ(contents.dlcs().at(ProductId("2"))[0]->installPathFileName(), "dlc/b");

    fundamentals::AbortSignal abort;
    abort.signal(fundamentals::AbortReason::UserRequestedSuspend);
    // An aborted import gives an empty map, and an aborted synthesis gives contents without a
    // product id; neither throws.
    EXPECT_TRUE(importProductHashDbs(resources().string(), abort).empty());
    EXPECT_TRUE(synthesizeProductContentsFromHashDbs(base, databases, abort).productId().empty());

    // Written last because a name with "x" in place of a product number makes the import of the
    // whole folder throw, which would have broken the checks above.
    writeHashDbZip(resources() / "qovgame-x.hashdb", hashDbTable(1, {{"a", listedMd5}}));
    EXPECT_EQ(test_support::errorMessageOf(
                  [&] { importProductHashDbs(resources().string(), fundamentals::AbortSignal::nonAbortable_); }),
              "File path '" + (resources() / "qovgame-x.hashdb").string() + "' does not match a hash DB path");
}

}  // namespace
}  // namespace tolvan::offline_products
