/*
 * Checks how items of a generation 2 depot manifest become content files and how a depot's
 * small-files container is read. Most tests pass JSON text through convert, which parses it and
 * calls toProductContentFile, and then cast the result to the kind they expect. A container is
 * read first, because its hash is needed to convert the files that refer to it. Refusals are
 * compared by message, and one test measures the heap that a converted file takes.
 */
#include "content_system_base/Generation2.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "content_system_base/ProductContentFiles.h"
#include "fundamentals/BadOptionalAccess.h"
#include "hashing/Hashing.h"
#include "test_support/HeapBytes.h"

#include <Poco/JSON/Parser.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::content_system_base::generation2 {
namespace {

using fundamentals::nullOpt;

// Throws when the text is not a JSON object, so a mistyped row fails here and not in the code
// being tested.
Poco::JSON::Object::Ptr generation2Json(const std::string& text)
{
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

// The defaults describe a plain game depot: no container, no support information and no patch
// algorithm. A test passes only what it examines.
std::unique_ptr<ProductContentFile> convert(const std::string& item,
                                            ProductContentFileType kind = ProductContentFileType::Game,
                                            const fundamentals::Optional<std::string>& container = nullOpt,
                                            const std::vector<SupportInfo>& support = {},
                                            const fundamentals::Optional<DiffPatchAlgorithm>& algorithm = nullOpt)
{
    return toProductContentFile(*generation2Json(item), support, container, kind, algorithm);
}

// The uncompressed sizes 10, 20 and 30 put the chunks at the install offsets 0, 10 and 30 and make
// 60 bytes in all.
const std::string threeChunks = R"([{"md5":"a","size":10,"compressedMd5":"ca","compressedSize":4},)"
                                R"({"md5":"b","size":20,"compressedMd5":"cb","compressedSize":5},)"
                                R"({"md5":"c","size":30,"compressedMd5":"cc","compressedSize":6}])";

TEST(Generation2Test, FilesGetTheirChunksAndHashes)
{
    const auto file = convert(R"({"type":"DepotFile","path":"bin\\x.dat","md5":"m","chunks":)" + threeChunks + "}");
    const auto& game = dynamic_cast<const GameFile&>(*file);
    EXPECT_EQ(game.installPathFileName(), "bin/x.dat");
    EXPECT_EQ(game.md5(), "m");
    // The item gives no SHA-256 and none is made up for a file with content.
    EXPECT_FALSE(game.sha256().hasValue());
    ASSERT_EQ(game.chunks().size(), 3U);
    // The manifest holds no offsets; each is the sum of the sizes before it, so the order of the
    // chunks in the JSON decides where their bytes go.
    EXPECT_EQ(game.chunks()[1].offsetInInstallLocation(), 10U);
    EXPECT_EQ(game.chunks()[2].offsetInInstallLocation(), 30U);
    // A chunk is downloaded under its compressed hash and read from the start of that download.
    EXPECT_EQ(game.chunks()[2].downloadUrl(), "cc");
    EXPECT_EQ(game.chunks()[2].offsetInDownloadLocation(), 0U);
    EXPECT_EQ(game.fileSize(), 60U);

    // Without chunks the file is empty, so both hashes are known even though the item names
    // neither.
    const auto empty = convert(R"({"type":"DepotFile","path":"e","chunks":[]})");
    EXPECT_EQ(empty->md5(), hashing::md5HashOfEmptyFile);
    EXPECT_EQ(empty->sha256().value(), hashing::sha256HashOfEmptyFile);
    // A given MD5 is kept as it stands, even for an empty file; the SHA-256 is still filled in.
    const auto emptyWithMd5 = convert(R"({"type":"DepotFile","path":"e","md5":"given","chunks":[]})");
    EXPECT_EQ(emptyWithMd5->md5(), "given");
    EXPECT_EQ(emptyWithMd5->sha256().value(), hashing::sha256HashOfEmptyFile);
    // A single chunk is the whole file, so its uncompressed MD5 serves as the file's. With two
    // chunks and no MD5 the item is refused, as a later test checks.
    const auto oneChunk = convert(
        R"({"type":"DepotFile","path":"o","chunks":[{"md5":"only","size":1,"compressedMd5":"c","compressedSize":1}]})");
    EXPECT_EQ(oneChunk->md5(), "only");
}

// A build of a hundred thousand files is held whole while it installs, so what one file of the
// common shape (one chunk, named by its compressed hash, a path longer than a short string)
// costs on the heap is bounded: its path, its MD5 and its chunk's two hashes, each once.
TEST(Generation2Test, AFileOfOneChunkKeepsEachOfItsTextsOnce)
{
    constexpr std::size_t files = 20000;
    // Parsed before the measurement begins, so that the JSON objects don't count towards the
    // files.
    std::vector<Poco::JSON::Object::Ptr> items;
    items.reserve(files);
    for (std::size_t index = 0; index < files; ++index) {
        const std::string md5 = fmt::format("{:032x}", index);
        // Shifted by the number of files, so that no compressed hash equals any MD5. Otherwise a
        // chunk could keep one text for both and the figure would come out too low.
        const std::string compressed = fmt::format("{:032x}", index + files);
        items.push_back(generation2Json(
            fmt::format(R"({{"type":"DepotFile","path":"data\\folder-{:05}\\file-{:06}.dat","md5":"{}","chunks":)"
                        R"([{{"md5":"{}","size":4096,"compressedMd5":"{}","compressedSize":1024}}]}})",
                        index / 5, index, md5, md5, compressed)));
    }
    // What the four texts and the two objects cost on this allocator, each allocated once, the
    // file's object with the count of the lists that share it.
    std::vector<std::string> texts;
    // Reserved before the first reading, as are the other vectors, so that only the elements are
    // counted and not the arrays that hold them.
    texts.reserve(4 * files);
    std::vector<std::shared_ptr<const char[]>> objects;
    objects.reserve(files);
    std::vector<std::unique_ptr<char[]>> chunks;
    chunks.reserve(files);
    const std::size_t beforeReference = test_support::heapBytesInUse();
    for (std::size_t index = 0; index < files; ++index) {
        for (int text = 0; text < 4; ++text) {
            // 33 characters is the length of a path such as "data/folder-00000/file-000000.dat";
            // the three hashes have 32.
            texts.emplace_back(33, static_cast<char>('a' + text));
        }
        // Turning a unique_ptr into a shared_ptr allocates the reference count separately from the
        // object, which is how a list takes over a converted file.
        objects.emplace_back(std::make_unique<char[]>(sizeof(GameFile)));
        chunks.push_back(std::make_unique<char[]>(sizeof(FileChunk)));
    }
    const std::size_t reference = (test_support::heapBytesInUse() - beforeReference) / files;

    ProductContentFiles converted;
    // Keeps the growth of the list itself out of the measurement.
    converted.reserve(files);
    const std::size_t before = test_support::heapBytesInUse();
    for (const Poco::JSON::Object::Ptr& item : items) {
        converted.push_back(toProductContentFile(*item, {}, nullOpt, ProductContentFileType::Game, nullOpt));
    }
    const std::size_t perFile = (test_support::heapBytesInUse() - before) / files;
    const auto& last = dynamic_cast<const GameFile&>(*converted.back());
    // Reading the last file back shows that the measured objects are complete. For index 19999 the
    // folder is 19999 / 5 = 3999.
    EXPECT_EQ(last.installPathFileName(), fmt::format("data/folder-{:05}/file-{:06}.dat", (files - 1) / 5, files - 1));
    // The last compressed hash was made from 19999 + 20000 = 39999.
    EXPECT_EQ(last.chunks().front().downloadUrl(), fmt::format("{:032x}", 2 * files - 1));
    // Both figures go into the test report even when the test passes, so that a slow growth can be
    // followed.
    RecordProperty("heap_bytes_per_file", static_cast<int>(perFile));
    RecordProperty("heap_bytes_of_its_parts", static_cast<int>(reference));
    // The margin is 16 bytes a file, which is less than one more copy of any of the four texts
    // would need.
    EXPECT_LE(perFile, reference + 16) << "a file of one chunk took " << perFile << " bytes of heap; its object, its "
                                       << "shared count, its chunk's and four texts take " << reference;
}

TEST(Generation2Test, SupportFlagsAndExecutables)
{
    // The support text names MYsetup.EXE in an absolute Windows path, yet it applies to the item
    // "setup.exe". The match thus ignores case and does not need the whole file name to be equal.
    const std::vector<SupportInfo> support{{"1", "C:\\Temp\\MYsetup.EXE", "/silent"}};
    const auto executable =
        convert(R"({"type":"DepotFile","path":"setup.exe","flags":["support","hidden"],"chunks":[]})",
                ProductContentFileType::Game, nullOpt, support);
    const auto* asExecutable = dynamic_cast<const ExecutableSupportFile*>(executable.get());
    ASSERT_NE(asExecutable, nullptr);
    EXPECT_EQ(asExecutable->arguments, std::vector<std::string>{"/silent"});
    // Executable comes from the match with the support information, Hidden from the item's own
    // flag.
    EXPECT_EQ(asExecutable->attributes(), InstallFileAttributes::Executable | InstallFileAttributes::Hidden);

    const auto plain = convert(R"({"type":"DepotFile","path":"other.txt","flags":["support","hidden"],"chunks":[]})",
                               ProductContentFileType::Game, nullOpt, support);
    // The same flags without a match give an ordinary support file that keeps Hidden but gets no
    // Executable.
    ASSERT_EQ(typeid(*plain), typeid(SupportFile));
    EXPECT_EQ(dynamic_cast<const SupportFile&>(*plain).attributes(), InstallFileAttributes::Hidden);

    // In a dependency the support flag does not change the kind of a folder, but it does turn a
    // file into a SupportFile, as the next item shows.
    const auto directory =
        convert(R"({"type":"DepotDirectory","path":"d","flags":["support"]})", ProductContentFileType::Dependency);
    EXPECT_EQ(typeid(*directory), typeid(DependencyDirectory));
    const auto supportInDependency = convert(R"({"type":"DepotFile","path":"s","flags":["support"],"chunks":[]})",
                                             ProductContentFileType::Dependency);
    EXPECT_EQ(typeid(*supportInDependency), typeid(SupportFile));
    EXPECT_EQ(typeid(*convert(R"({"type":"DepotDirectory","path":"d","flags":["support"]})")),
              typeid(SupportDirectory));
    const auto link = convert(R"({"type":"DepotLink","path":"l","target":"t"})");
    EXPECT_EQ(dynamic_cast<const SymbolicLink&>(*link).targetPath, "t");
}

TEST(Generation2Test, DiffPatchItems)
{
    // A patch item has a source and a target in place of one path; the backslash in the target is
    // cleaned like any other path.
    const std::string item =
        R"({"type":"DepotDiff","md5":"pm","md5_source":"s","path_source":"a","md5_target":"t","path_target":"b\\c","chunks":[]})";
    const auto patch = convert(item, ProductContentFileType::DiffPatch, nullOpt, {}, DiffPatchAlgorithm::Xdelta3);
    EXPECT_EQ(patch->installPathFileName(), "b/c.diff");
    // The algorithm is not part of the item; the caller has to supply it. Without one the item
    // fails with BadOptionalAccess and not with a parsing error.
    try {
        convert(item);
        ADD_FAILURE() << "a game depot read a patch without an algorithm";
    } catch (const fundamentals::BadOptionalAccess& error) {
        EXPECT_EQ(error.message(), "Optional has no value.");
    }
}

TEST(Generation2Test, MalformedItemsAreRefusedWithTheirTexts)
{
    struct Row {
        std::string item;
        ProductContentFileType kind;
        // Only the beginning of the expected message. Some messages go on with the text of the
        // item, which the row then leaves out.
        std::string message;
    };
    // Each row breaks one rule. Some depend on the depot: a plain file is refused in a patch depot
    // and a link in a dependency. Type names are case-sensitive, so "depotfile" is unknown. In
    // "a\\..\\..\\x" the first ".." cancels "a" and the second leaves the folder. Expected texts
    // that quote an item list its fields alphabetically, because Poco's Object sorts its keys
    // unless told to keep their order.
    const std::vector<Row> rows = {
        {R"({"type":"DepotFile","path":"x","flags":["bold"],"chunks":[]})", ProductContentFileType::Game,
         "Unrecognized ProductContentFile flag: bold"},
        {R"({"path":"x"})", ProductContentFileType::Game,
         R"(JSON Field 'type' is null (or does not exist). File object: {"path":"x"})"},
        {R"({"type":"DepotFile","path":"x"})", ProductContentFileType::DiffPatch,
         R"(Diff patch depot contains non-diff-patch files: {"path":"x","type":"DepotFile"})"},
        {R"({"type":"DepotFile","path":"x","chunks":[{"md5":"a","size":1,"compressedMd5":"c","compressedSize":1},{"md5":"b","size":1,"compressedMd5":"d","compressedSize":1}]})",
         ProductContentFileType::Game, "Game depot file entry lacks 'md5' and has wrong number of chunks: "},
        {R"({"type":"DepotFile","path":"x","sfcRef":{"offset":0,"size":1},"chunks":[]})", ProductContentFileType::Game,
         "Missing 'SmallFilesContainer' for 'sfcRef' for file x."},
        {R"({"type":"DepotLink","path":"l","target":"t"})", ProductContentFileType::Dependency,
         R"(Symbolic links in dependencies are not supported. File: {"path":"l","target":"t","type":"DepotLink"})"},
        {R"({"type":"DepotLink","path":"l","target":"t","flags":["support"]})", ProductContentFileType::Game,
         "Symbolic links in support files are not supported. File: "},
        {R"({"type":"depotfile","path":"x"})", ProductContentFileType::Game,
         R"(Failed to determine the supplied type of ProductContentFile. File: {"path":"x","type":"depotfile"})"},
        {R"({"type":"DepotFile","path":"x","chunks":[{"md5":"a","size":1,"compressedMd5":"c","compressedSize":0}]})",
         ProductContentFileType::Game, "Zero-sized chunks are not allowed; file: x from download URL: c"},
        {R"({"type":"DepotFile","path":"../x","chunks":[]})", ProductContentFileType::Game,
         "The install path '../x' of a manifest item leaves its folder."},
        {R"({"type":"DepotFile","path":"/etc/x","chunks":[]})", ProductContentFileType::Game,
         "The install path '/etc/x' of a manifest item leaves its folder."},
        {R"({"type":"DepotDirectory","path":"a\\..\\..\\x"})", ProductContentFileType::Dependency,
         "The install path 'a\\..\\..\\x' of a manifest item leaves its folder."},
    };
    for (const Row& row : rows) {
        try {
            convert(row.item, row.kind);
            ADD_FAILURE() << row.item << " was accepted";
        } catch (const error_handling::TracedError& error) {
            // Cuts the message to the length of the expected text before comparing, which makes
            // this a test of the beginning.
            EXPECT_EQ(error.message().substr(0, row.message.size()), row.message) << row.item;
        }
    }
}

TEST(Generation2Test, LibraryErrorsAreWrappedWithTheirRoot)
{
    // A number where a list of flags belongs, so the error starts in the JSON library and not in a
    // check of the converter.
    const std::string item = R"({"type":"DepotFile","path":"x","flags":7,"chunks":[]})";
    try {
        convert(item);
        ADD_FAILURE() << "a numeric flags value was accepted";
    } catch (const ManifestParsingError& error) {
        EXPECT_EQ(error.message(),
                  R"(Game depot file entry failed parsing: {"chunks":[],"flags":7,"path":"x","type":"DepotFile"})");
        // The wrapping error keeps the type of the one it replaced, and what() still contains the
        // library's own words. Both would be lost if only the outer message were thrown.
        ASSERT_FALSE(error.rootTypes().empty());
        EXPECT_NE(std::string(error.what()).find("not an array"), std::string::npos);
    }
    // The kind comes from the calling code and not from the manifest, so an unknown one is a
    // std::logic_error, even though the item is malformed as well.
    EXPECT_THROW(convert(item, static_cast<ProductContentFileType>(3)), std::logic_error);
}

TEST(Generation2Test, SmallFilesContainerOfADepot)
{
    // Filled by extractSmallFilesContainer with the container's MD5. It has to be passed on when
    // the depot's files are converted.
    fundamentals::Optional<std::string> hash;
    const auto depot = generation2Json(R"({"smallFilesContainer":{"md5":"sfc","chunks":)" + threeChunks + "}}");
    const auto container = extractSmallFilesContainer(*depot, true, hash);
    EXPECT_EQ(hash.value(), "sfc");
    EXPECT_EQ(container->installPathFileName(), "sfc");
    // Repeats the true passed as the second argument; the manifest itself says nothing about
    // patches.
    EXPECT_TRUE(container->containsDiffPatches());
    EXPECT_EQ(container->fileSize(), 60U);
    // Bytes 5 to 7 of the container. The item gives only the offset and size; the container's hash
    // comes from the argument, and without it the item is refused.
    const auto inside = convert(R"({"type":"DepotFile","path":"x","sfcRef":{"offset":5,"size":3},"chunks":[]})",
                                ProductContentFileType::Game, hash);
    // The outer parentheses are needed because the preprocessor would otherwise split the macro's
    // argument at the commas inside the braces.
    EXPECT_EQ(dynamic_cast<const GameFile&>(*inside).sfcReference().value(), (SfcReference{"sfc", 5, 3}));
}

// A container of a downloaded depot manifest with values of the wrong kind is the manifest's
// parsing error, with the library's error as its root and the container's text.
TEST(Generation2Test, ASmallFilesContainerOfTheWrongShapeIsAParsingError)
{
    // The valid part of a chunk, shared by the rows that spoil only a size.
    const std::string chunk = R"("md5":"a","compressedMd5":"ca")";
    // The wrong value moves inward from row to row: the container, its list of chunks, one chunk,
    // then a size that is a text, a list or negative. The last row lacks the MD5 too and must
    // still end in the same error.
    for (const std::string& container : std::vector<std::string>{
             R"(5)",
             R"({"md5":"sfc","chunks":5})",
             R"({"chunks":{"md5":"a"}})",
             R"({"md5":"sfc","chunks":[7]})",
             R"({"md5":"sfc","chunks":["chunk"]})",
             R"({"md5":"sfc","chunks":[{)" + chunk + R"(,"size":"ten","compressedSize":4}]})",
             R"({"md5":"sfc","chunks":[{)" + chunk + R"(,"size":10,"compressedSize":"four"}]})",
             R"({"md5":"sfc","chunks":[{)" + chunk + R"(,"size":10,"compressedSize":[4]}]})",
             R"({"md5":"sfc","chunks":[{)" + chunk + R"(,"size":-10,"compressedSize":4}]})",
             R"({"chunks":[7]})",
         }) {
        SCOPED_TRACE(container);
        fundamentals::Optional<std::string> hash;
        const auto depot = generation2Json(R"({"smallFilesContainer":)" + container + "}");
        try {
            (void)extractSmallFilesContainer(*depot, false, hash);
            ADD_FAILURE() << "no error";
        } catch (const ManifestParsingError& error) {
            // Searching backwards from position 0 can only match at the start, so this checks that
            // the message begins with the text.
            EXPECT_EQ(error.message().rfind("SmallFilesContainer depot entry failed parsing: ", 0), 0U)
                << error.message();
            // At least one root type shows that the library's error was wrapped and not dropped.
            EXPECT_FALSE(error.rootTypes().empty());
        }
    }
}

}  // namespace
}  // namespace tolvan::content_system_base::generation2
