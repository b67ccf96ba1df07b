/*
 * Checks the in-memory model of a product's content files: how paths are cleaned and compared, how
 * chunks are appended, what a copy keeps and how a list finds repeats. Refusals are checked by
 * their whole message through modelErrorOf, and duplicate reports through LogCapture, since the
 * list returns only a bool. One test overrides the file system's case sensitivity, which is state
 * outside the objects, and so has to reset it for the tests that follow.
 */
#include "content_system_base/ProductContentFile.h"
#include "content_system_base/ProductContentFiles.h"
#include "error_handling/TracedError.h"
#include "file_system/internals/CaseSensitivity.h"
#include "fundamentals/AbortSignal.h"
#include "hashing/Hashing.h"
#include "service_library/LogCapture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::content_system_base {
namespace {

using fundamentals::nullOpt;

// Returns the message of the TracedError that the action throws. Exceptions of other types pass
// through and fail the test.
std::string modelErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const error_handling::TracedError& error) {
        return error.message();
    }
    // Returned when nothing was thrown, so a missing refusal shows up as a difference between two
    // texts.
    return "no error";
}

TEST(ContentFileModelTest, PathsAreNormalisedAndKindsAreIdentity)
{
    const GameFile game("bin\\game.dat", "aa", nullOpt, nullOpt, InstallFileAttributes::None);
    EXPECT_EQ(game.installPathFileName(), "bin/game.dat");
    // Same path and same hash as the game file, so the kind alone makes the two unequal.
    const SupportFile support("bin/game.dat", "aa", nullOpt, nullOpt, InstallFileAttributes::None);
    EXPECT_FALSE(game == support);
    EXPECT_FALSE(game.isSamePathAndType(support));

    // Differs from the first file only in having a SHA-256. Equality ignores it, but the order
    // does not: the file with the SHA-256 comes first. Two files can therefore be equal by
    // operator== and still be ordered, so "neither is less" is a stricter test than equality.
    const GameFile withSha("bin/game.dat", "aa", std::string("ff"), nullOpt, InstallFileAttributes::None);
    EXPECT_TRUE(game == withSha);
    EXPECT_TRUE(withSha < game);
    EXPECT_FALSE(game < withSha);

    const SmallFilesContainer container("c0ffee", nullOpt, false);
    EXPECT_EQ(container.installPathFileName(), "c0ffee");
    // A patch is listed under its target path plus ".diff", so its path does not coincide with
    // that of the file it produces.
    const DiffPatchFile patch("pp", nullOpt, "s", "a\\src.bin", "t", "a\\target.bin", DiffPatchAlgorithm::Xdelta3,
                              nullOpt);
    EXPECT_EQ(patch.installPathFileName(), "a/target.bin.diff");
    EXPECT_EQ(fundamentals::string_algorithms::toString(patch),
              "MD5=pp, source MD5=s, source path=a/src.bin, target MD5=t, target path=a/target.bin, algorithm=Xdelta3");
    // The constructor itself refuses Unknown, so no patch object with that algorithm comes into
    // being; the message still describes all the values given.
    EXPECT_EQ(modelErrorOf(
                  [] { DiffPatchFile("pp", nullOpt, "s", "src", "t", "dst", DiffPatchAlgorithm::Unknown, nullOpt); }),
              "Diff patch file cannot have unknown algorithm! MD5=pp, source MD5=s, source path=src, target MD5=t, "
              "target path=dst, algorithm=Unknown");
    // With no path to report, the message identifies the entry by its hash.
    EXPECT_EQ(modelErrorOf([] { GameFile("", "abc", nullOpt, nullOpt, InstallFileAttributes::None); }),
              "The path for a product content file cannot be empty for hash 'abc'.");
    // Folders and links have no bytes of their own to hash, so their hashes are taken from the
    // path. For the link that is "link"; the target plays no part.
    EXPECT_EQ(Directory("folder").md5(), hashing::md5StringHasher("folder"));
    EXPECT_EQ(SymbolicLink("link", "target").sha256().value(), hashing::sha256StringHasher("link"));
}

TEST(ContentFileModelTest, ChunksFollowEachOtherAndRefusalsLeaveTheFile)
{
    GameFile file("data.bin", "m", nullOpt, nullOpt, InstallFileAttributes::None);
    // The last argument is the offset in the installed file. The first chunk must start at 0, so
    // 10 is refused.
    EXPECT_EQ(modelErrorOf([&file] { file.addChunk("u0", "c0", 10, "h0", 100, 0, 10); }),
              "Chunks must be added in order - first chunk must have offset 0; file: data.bin from download URL: u0; "
              "offsetInInstallLocation: 10");
    // The sizes are compressed first (10), then uncompressed (100). This chunk covers bytes 0 to
    // 99 of the installed file, so the next one starts at 100.
    file.addChunk("u1", "c1", 10, "h1", 100, 0, 0);
    file.addChunk("u2", "c2", 5, "h2", 50, 0, 100);
    // The sums follow the chunks: 100 + 50 uncompressed bytes and 10 + 5 compressed ones.
    EXPECT_EQ(file.fileSize(), 150U);
    EXPECT_EQ(file.compressedFileSize(), 15U);
    // The two chunks end at 150, so an offset of 149 would overlap the last byte already covered.
    EXPECT_EQ(modelErrorOf([&file] { file.addChunk("u3", "c3", 5, "h3", 50, 0, 149); }),
              "Chunks must be added in order - chunk offset must follow previous; file: data.bin from download URL: "
              "u3; rightEnd: 150; offsetInInstallLocation: 149");
    // The offset 150 is right and the uncompressed size is 50; the compressed size of 0 alone
    // causes the refusal.
    EXPECT_EQ(modelErrorOf([&file] { file.addChunk("u4", "c4", 0, "h4", 50, 0, 150); }),
              "Zero-sized chunks are not allowed; file: data.bin from download URL: u4");
    // None of the three refused calls may leave a trace, neither in the list nor in either sum, so
    // a caller that catches the error still holds a consistent file.
    EXPECT_EQ(file.chunks().size(), 2U);
    EXPECT_EQ(file.fileSize(), 150U);
    EXPECT_EQ(file.compressedFileSize(), 15U);
    // An empty uncompressed chunk is fine as long as it has compressed bytes.
    file.addChunk("u5", "c5", 3, "h5", 0, 0, 150);
    EXPECT_EQ(file.chunks().back().toDebugString(),
              "offsetInDownloadLocation: 0, compressedHash: c5, compressedSize: 3, hash: h5, size: 0, "
              "offsetInInstallLocation: 150");
}

// A chunk keeps a value equal to its compressed hash only once; every accessor still reads what
// was given, in the chunk, its copy and what a move left, whichever values coincide.
TEST(ContentFileModelTest, AChunkReadsBackWhatItWasGivenWhicheverValuesCoincide)
{
    struct Row {
        const char* downloadUrl;
        const char* compressedHash;
        const char* hash;
    };
    // At 32 characters the text exceeds the buffer that common std::string implementations keep
    // inside the object. It therefore lives on the heap, and a move hands over the allocation
    // instead of copying characters.
    const std::string longHash(32, 'c');
    const std::string otherHash(32, 'd');
    // The rows point into longHash and otherHash, so both strings must outlive the table and stay
    // unchanged.
    const std::vector<Row> rows{
        {longHash.c_str(), longHash.c_str(), otherHash.c_str()},  // generation 2: named by its compressed hash
        {"https://cdn/x", longHash.c_str(), longHash.c_str()},    // generation 1: stored uncompressed
        {longHash.c_str(), longHash.c_str(), longHash.c_str()},   // all three alike
        {"u", "c", "h"},                                          // all three differ
        {"", "", ""},                                             // a file's whole bytes, of no download
        {"", longHash.c_str(), otherHash.c_str()},                // no download name
        {"https://cdn/x", "", ""},                                // an extra's link
        {"https://cdn/x", "", "h"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(
            fmt::format("url '{}', compressed '{}', hash '{}'", row.downloadUrl, row.compressedHash, row.hash));
        // The numbers 4, 10, 1 and 2 all differ, so an accessor that returned its neighbour's
        // field would be noticed.
        const FileChunk chunk(row.downloadUrl, row.compressedHash, 4, row.hash, 10, 1, 2);
        FileChunk moved = chunk;
        const FileChunk taken = std::move(moved);
        // Starts with three equal texts, so the assignment has to replace one pattern of
        // coinciding values with the row's own, for example with the row where all three differ.
        FileChunk assigned("other", "other", 1, "other", 1, 0, 0);
        assigned = taken;
        for (const FileChunk* read : std::vector<const FileChunk*>{&chunk, &taken, &assigned}) {
            EXPECT_EQ(read->downloadUrl(), row.downloadUrl);
            EXPECT_EQ(read->compressedHash(), row.compressedHash);
            EXPECT_EQ(read->hash(), row.hash);
            EXPECT_EQ(read->compressedSize(), 4U);
            EXPECT_EQ(read->size(), 10U);
            EXPECT_EQ(read->offsetInDownloadLocation(), 1U);
            EXPECT_EQ(read->offsetInInstallLocation(), 2U);
        }
        // The debug text leaves out the download URL, so it is the same for rows that differ only
        // there.
        EXPECT_EQ(chunk.toDebugString(),
                  fmt::format("offsetInDownloadLocation: 1, compressedHash: {}, compressedSize: 4, hash: {}, size: 10, "
                              "offsetInInstallLocation: 2",
                              row.compressedHash, row.hash));
    }
}

// A path is kept once where the file system compares it as written; where it folds cases, the
// folded form still decides equality, order and duplicates.
TEST(ContentFileModelTest, TheComparisonPathFollowsTheFileSystemsCases)
{
    struct Row {
        bool caseSensitive;
        const char* path;
        const char* other;
        // The form in which the path is compared: the path itself where case matters, its
        // lower-case form where it does not.
        const char* comparison;
        bool same;
    };
    const std::vector<Row> rows{
        {true, "Bin/Game.dat", "bin/game.dat", "Bin/Game.dat", false},
        {true, "bin/game.dat", "bin/game.dat", "bin/game.dat", true},
        {false, "Bin/Game.dat", "bin/game.dat", "bin/game.dat", true},
        {false, "bin/game.dat", "BIN/GAME.DAT", "bin/game.dat", true},
        {false, "bin/game.dat", "bin/other.dat", "bin/game.dat", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(fmt::format("case-sensitive {}, '{}' beside '{}'", row.caseSensitive, row.path, row.other));
        // Set before the files are built, because each file settles its comparison path at
        // construction. The override also lets both kinds of row run on any machine.
        file_system::internals::setCaseSensitivityForTesting(row.caseSensitive);
        const GameFile file(row.path, "m", nullOpt, nullOpt, InstallFileAttributes::None);
        const GameFile other(row.other, "m", nullOpt, nullOpt, InstallFileAttributes::None);
        const auto copy = file.duplicate();
        // Reset before the checks, which must give the row's result whatever the machine's own
        // setting is. They hold only because the files carry their comparison path with them.
        file_system::internals::setCaseSensitivityForTesting(std::nullopt);
        EXPECT_EQ(file.installPathFileName(), row.path);
        EXPECT_EQ(file.comparisonInstallPathFileName(), row.comparison);
        EXPECT_EQ(copy->installPathFileName(), row.path);
        EXPECT_EQ(copy->comparisonInstallPathFileName(), row.comparison);
        EXPECT_EQ(file == other, row.same);
        EXPECT_EQ(file.isSamePathAndType(other), row.same);
        // Neither file being less than the other is what sorting and ordered containers take for
        // equality, so it has to agree with operator== here.
        EXPECT_EQ(!(file < other) && !(other < file), row.same);
        ProductContentFiles files;
        // These copies are made after the reset. If duplicate() worked out the comparison path
        // again, the first row would report a repeat on a machine that ignores case.
        files.push_back(file.duplicate());
        files.push_back(other.duplicate());
        EXPECT_EQ(files.containsDuplicates(fundamentals::AbortSignal()), row.same);
    }
}

TEST(ContentFileModelTest, DuplicatesKeepKindSpecificFields)
{
    // The single argument text ends up as a list of one element. The final true sets Hidden;
    // Executable comes with the kind and is not passed in.
    ExecutableSupportFile executable("setup.exe", "m", nullOpt, "/quiet", true);
    EXPECT_TRUE(executable.isAttributeSet(InstallFileAttributes::Executable | InstallFileAttributes::Hidden));
    const auto executableCopy = executable.duplicate();
    const auto* copied = dynamic_cast<const ExecutableSupportFile*>(executableCopy.get());
    // A null pointer here means that the copy lost its kind, so the test stops before the reads
    // below use it.
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->arguments, std::vector<std::string>{"/quiet"});
    EXPECT_EQ(copied->attributes(), InstallFileAttributes::Executable | InstallFileAttributes::Hidden);

    GameFile game("g", "m", nullOpt, nullOpt, InstallFileAttributes::None);
    // Set after construction and not passed to the constructor, so a copy made from the
    // constructor's arguments alone would lose it.
    game.diffPatchHash = std::string("patch");
    const auto gameCopy = game.duplicate();
    // The cast to a reference throws std::bad_cast if the copy is not a GameFile, which fails the
    // test as well.
    EXPECT_EQ(dynamic_cast<const GameFile&>(*gameCopy).diffPatchHash.value(), "patch");
}

TEST(ContentFileModelTest, RawInstallAttributes)
{
    // The values 0 to 3 are the combinations of two flag bits; 4 is the first value with a bit
    // outside them and is refused rather than masked.
    for (std::uint8_t raw = 0; raw < 4; ++raw) {
        EXPECT_EQ(toUInt8(toInstallFileAttributes(raw)), raw);
    }
    EXPECT_EQ(modelErrorOf([] { toInstallFileAttributes(4); }),
              "Conversion of raw InstallFileAttributes into strong type failed, raw is 4");
    EXPECT_EQ(determineGameFileFlags(false, true), InstallFileAttributes::Hidden);
}

TEST(ProductContentFilesTest, DuplicatesAreLoggedPerRepeat)
{
    ProductContentFiles files;
    files.push_back(std::make_unique<GameFile>("a", "1", nullOpt, nullOpt, InstallFileAttributes::None));
    files.push_back(std::make_unique<GameFile>("a", "1", nullOpt, nullOpt, InstallFileAttributes::None));
    // Same path as the two before it but another hash, so it is a repeat of the other sort. The
    // Directory after it shares the path and is no repeat, because the kind differs.
    files.push_back(std::make_unique<GameFile>("a", "2", nullOpt, nullOpt, InstallFileAttributes::None));
    files.push_back(std::make_unique<Directory>("a"));
    {
        service_library::LogCapture capture;
        EXPECT_TRUE(files.containsDuplicates(fundamentals::AbortSignal::nonAbortable_));
        // One line for each later occurrence, not for each pair: three files named "a" make three
        // pairs but only two lines, one identical and one different.
        EXPECT_EQ(capture.count("Detected duplicate ProductContentFile with identical file hash: a"), 1U);
        EXPECT_EQ(capture.count("Detected duplicate ProductContentFile with different file hash: a"), 1U);
    }
    fundamentals::AbortSignal aborted;
    aborted.signal(fundamentals::AbortReason::ClientShutdown);
    service_library::LogCapture capture;
    // An aborted search returns false although the list holds repeats. A caller that passes a
    // signal must therefore look at it before reading false as "no duplicates".
    EXPECT_FALSE(files.containsDuplicates(aborted));
    EXPECT_EQ(capture.count("Detected duplicate"), 0U);

    // A copy is a new order of the same files, which no list changes.
    const ProductContentFiles copy = files;
    EXPECT_EQ(copy, files);
    // The same pointer in both lists: copying a list copies references to the files, not the
    // files.
    EXPECT_EQ(copy[0].get(), files[0].get());
    // Each entry is written as its path and MD5 followed by a space. The folder's MD5 comes from
    // its path, so it is read from the list.
    EXPECT_EQ(fmt::format("{}", copy), "'a' (1)  'a' (1)  'a' (2)  'a' (" + files[3]->md5() + ") ");
    EXPECT_EQ(fmt::format("{}", ProductContentFiles()), "");
}

TEST(ProductContentFilesTest, RepeatsAreFoundAmongManyFiles)
{
    ProductContentFiles files;
    for (int index = 0; index < 5000; ++index) {
        files.push_back(std::make_unique<GameFile>(fmt::format("data/f{}.bin", index), "1", nullOpt, nullOpt,
                                                   InstallFileAttributes::None));
        // A folder with the same path as each file. With 10000 entries and every path used twice,
        // a search that ignored the kind would report thousands of repeats.
        files.push_back(std::make_unique<Directory>(fmt::format("data/f{}.bin", index)));
    }
    // The list accepts an empty pointer, and the search has to pass over it without reading it.
    files.push_back(nullptr);
    {
        service_library::LogCapture capture;
        EXPECT_FALSE(files.containsDuplicates(fundamentals::AbortSignal::nonAbortable_));
        EXPECT_EQ(capture.count("Detected duplicate"), 0U);
    }
    // The earlier file of this path has the MD5 "1", so this counts as a repeat with a different
    // hash. The folder added next gets its MD5 from its path, so its repeat is reported as
    // identical.
    files.push_back(std::make_unique<GameFile>("data/f4321.bin", "2", nullOpt, nullOpt, InstallFileAttributes::None));
    files.push_back(std::make_unique<Directory>("data/f17.bin"));
    service_library::LogCapture capture;
    EXPECT_TRUE(files.containsDuplicates(fundamentals::AbortSignal::nonAbortable_));
    EXPECT_EQ(capture.count("Detected duplicate ProductContentFile with different file hash: data/f4321.bin"), 1U);
    EXPECT_EQ(capture.count("Detected duplicate ProductContentFile with identical file hash: data/f17.bin"), 1U);
    // The common beginning of both messages is counted as well, which shows that there is no third
    // line for another path.
    EXPECT_EQ(capture.count("Detected duplicate"), 2U);
}

}  // namespace
}  // namespace tolvan::content_system_base
