/*
 * Checks how download progress is kept on disk: a small binary state file per downloaded file,
 * holding a mark for every chunk and a flag for every sub-chunk. The tests work in a temporary
 * folder, record progress through one persistence object, and then look at the result twice, as
 * states read back and as the raw bytes. A second object over the same folder stands in for a
 * later run, since it has no file open yet and must take what the disk holds. Errors are turned
 * into text with a prefix for their kind, so one comparison covers both type and message. The last
 * tests bring in links, a killed writer process and a full disk.
 */
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system/internals/SubChunkCalculator.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "service_library/LogCapture.h"
#include "test_support/LogicErrorOf.h"
#include "test_support/SmallVolume.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::content_system {
namespace {

using content_system_base::GameFile;
using content_system_base::PhysicalFile;
using fundamentals::ProductId;
using internals::SubChunkCalculator;

constexpr std::uint64_t downloadStateMiB = 1048576;

// A game file with chunks of the given compressed sizes (each unpacking to the same size).
std::unique_ptr<GameFile> downloadStateFile(const std::string& path, const std::vector<std::uint64_t>& sizes)
{
    // Hashes are placeholders; what the layout depends on is the number of chunks, their sizes and
    // their offsets.
    auto file = std::make_unique<GameFile>(path, "md5", fundamentals::nullOpt, fundamentals::nullOpt,
                                           content_system_base::InstallFileAttributes::None);
    std::uint64_t offset = 0;
    for (const auto size : sizes) {
        // Both sizes of a chunk are equal, so one running offset serves for both offset arguments.
        // Sizes 1, 2, 3, 4 give chunks starting at 0, 1, 3 and 6.
        file->addChunk("url", "ch", size, "h", size, offset, offset);
        offset += size;
    }
    return file;
}

// Gives the bytes of a file as lower-case hex pairs with single spaces between them, so n bytes
// make 3n - 1 characters; tests that compare only the head of a file cut the text by that rule. A
// file that cannot be opened gives an empty string.
std::string downloadStateHex(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this a variable; without them the line
    // would declare a function.
    const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    std::string hex;
    for (const char byte : bytes) {
        static constexpr char digits[] = "0123456789abcdef";
        if (!hex.empty()) {
            hex += ' ';
        }
        // The cast to unsigned char comes before the shift because char may be signed: a byte of
        // 0x80 or more would otherwise give a negative index into the digits.
        hex += digits[static_cast<unsigned char>(byte) >> 4];
        hex += digits[static_cast<unsigned char>(byte) & 15];
    }
    return hex;
}

// Replaces the whole file, creating its folder first. The stream is a temporary, so it is flushed
// and closed before the function returns and the next reader sees all the bytes.
void downloadStateWriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs the action and names the kind of error in front of its message, or returns "no error".
// Exceptions of other types pass through and fail the test that called it.
std::string downloadStateErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const DownloadStateConsistencyError& error) {
        return "consistency: " + error.message();
    } catch (const content_system_base::DiskAccessError& error) {
        return "disk: " + error.message();
    } catch (const std::logic_error& error) {
        return std::string("logic: ") + error.what();
    }
    return "no error";
}

// Gives each test its own folder and a file of 25, 4 and 10 MiB chunks, which the calculator
// splits into 3, 1 and 1 sub-chunks. The expected bytes and lengths in the tests follow from these
// numbers, so changing a size here means recomputing them.
class DownloadStatePersistenceTest : public ::testing::Test {
protected:
    std::filesystem::path statePath(const std::string& name) const { return m_folder / (name + ".state"); }

    // Must stay above the calculator, whose initializer builds its path from this folder; members
    // are initialized in the order they are declared.
    test_support::TemporaryDirectory m_folder;
    // The configuration file named here does not exist, so the sub-chunk counts are those the
    // calculator gives without one.
    SubChunkCalculator m_calculator{(m_folder / "absent-config.json").string()};
    ProductId m_product{"1207"};
    std::unique_ptr<GameFile> m_file =
        downloadStateFile("data/big.bin", {25 * downloadStateMiB, 4 * downloadStateMiB, 10 * downloadStateMiB});
};

TEST_F(DownloadStatePersistenceTest, RecordsSubChunksChunksAndClearsInTheLayout)
{
    DownloadStatePersistence persistence(m_product, m_folder.string(), m_calculator);
    // The header takes 5 bytes (version, then a four-byte little-endian chunk count). Each chunk
    // takes 5 more (state, four-byte sub-chunk count) plus one byte per sub-chunk: 5 + 8 + 6 + 6 =
    // 25.
    EXPECT_EQ(persistence.bytesForFile(*m_file), 25U);
    // Offsets point at a chunk's state byte: the second chunk starts after the header and the
    // first chunk's 8 bytes, 5 + 8 = 13, and the third 6 bytes later at 19.
    EXPECT_EQ(persistence.chunkDataOffset(*m_file, 1), 13U);
    EXPECT_EQ(persistence.chunkDataOffset(*m_file, 2), 19U);

    // Reading a file without recorded progress gives an empty list, not a list of unmarked chunks,
    // and must not create the state file.
    EXPECT_TRUE(persistence.read(m_product, *m_file).empty());
    EXPECT_FALSE(std::filesystem::exists(statePath("data/big.bin")));

    // The first write creates the whole layout at once: state 1 (partial) and the third flag for
    // the first chunk, and state 0 with the proper sub-chunk counts for the two chunks not
    // touched.
    persistence.persistSubChunk(m_product, *m_file, m_file->chunks()[0], 2);
    EXPECT_EQ(downloadStateHex(statePath("data/big.bin")),
              "02 03 00 00 00 01 03 00 00 00 00 00 01 00 01 00 00 00 00 00 01 00 00 00 00");
    auto states = persistence.read(m_product, *m_file);
    ASSERT_EQ(states.size(), 3U);
    EXPECT_FALSE(states[0].complete);
    ASSERT_TRUE(states[0].subChunks);
    EXPECT_EQ(*states[0].subChunks, (std::vector<bool>{false, false, true}));
    EXPECT_FALSE(states[1].subChunks);
    EXPECT_TRUE(isSubChunkPresent(states, 3, 0, 2));
    // The arguments after the states are the expected sub-chunk count, the chunk index and the
    // sub-chunk index. A count other than the stored 3, an unset flag, an index past the end and
    // an empty list all answer false rather than throw.
    EXPECT_FALSE(isSubChunkPresent(states, 2, 0, 2));
    EXPECT_FALSE(isSubChunkPresent(states, 3, 0, 1));
    EXPECT_FALSE(isSubChunkPresent(states, 3, 0, 7));
    EXPECT_FALSE(isSubChunkPresent(states, 1, 5, 0));
    EXPECT_FALSE(isSubChunkPresent({}, 3, 0, 2));

    persistence.persistChunk(m_product, *m_file, m_file->chunks()[1]);
    states = persistence.read(m_product, *m_file);
    EXPECT_TRUE(states[1].complete);
    // A complete chunk carries no flag list, yet the check for one of its sub-chunks below still
    // answers true, so callers need not treat complete chunks separately.
    EXPECT_FALSE(states[1].subChunks);
    EXPECT_TRUE(isWholeChunkPresent(states, 1));
    EXPECT_FALSE(isWholeChunkPresent(states, 0));
    EXPECT_FALSE(isWholeChunkPresent(states, 3));
    EXPECT_TRUE(isSubChunkPresent(states, 1, 1, 0));
    // A chunk whose writer flushed the file itself gets the same mark.
    persistence.persistFlushedChunk(m_product, *m_file, m_file->chunks()[2]);
    EXPECT_TRUE(isWholeChunkPresent(persistence.read(m_product, *m_file), 2));

    // A complete chunk written into again is partial with its flags as they were.
    persistence.persistChunk(m_product, *m_file, m_file->chunks()[0]);
    persistence.persistSubChunk(m_product, *m_file, m_file->chunks()[0], 0);
    states = persistence.read(m_product, *m_file);
    // Flag 2 dates from the first write and flag 0 from the last one. Flag 1 is still false
    // although the chunk was complete in between, so marking a chunk complete leaves its flags
    // alone.
    EXPECT_EQ(*states[0].subChunks, (std::vector<bool>{true, false, true}));

    persistence.clearChunk(m_product, *m_file, m_file->chunks()[0]);
    states = persistence.read(m_product, *m_file);
    EXPECT_FALSE(states[0].complete);
    EXPECT_FALSE(states[0].subChunks);
    // 38 characters are the first 13 bytes, the header and the first chunk. Clearing resets the
    // state and the flags but keeps the sub-chunk count of 3.
    EXPECT_EQ(downloadStateHex(statePath("data/big.bin")).substr(0, 38), "02 03 00 00 00 00 03 00 00 00 00 00 00");

    // Another object over the same folder sees the mapped writes in the file itself.
    DownloadStatePersistence other(m_product, m_folder.string(), m_calculator);
    EXPECT_TRUE(other.read(m_product, *m_file)[1].complete);

    persistence.removeFile(m_product, *m_file);
    EXPECT_FALSE(std::filesystem::exists(statePath("data/big.bin")));
    EXPECT_TRUE(persistence.openStateFiles().empty());
    // Removing a file whose state is already gone is allowed and does nothing visible.
    persistence.removeFile(m_product, *m_file);
}

TEST_F(DownloadStatePersistenceTest, RefusesIndexesOutsideTheFileWithoutWriting)
{
    DownloadStatePersistence persistence(m_product, m_folder.string(), m_calculator);
    // The 4 MiB chunk has a single sub-chunk, so index 1 is the first one out of range. It starts
    // at 25 * 1048576 = 26214400, the offset in the message.
    EXPECT_EQ(downloadStateErrorOf([&] { persistence.persistSubChunk(m_product, *m_file, m_file->chunks()[1], 1); }),
              "logic: Sub-chunk 1 is out of range: the chunk from offset 26214400 of data/big.bin has 1 sub-chunks");
    EXPECT_FALSE(std::filesystem::exists(statePath("data/big.bin")));

    // The fourth chunk of this file starts at 1 + 2 + 3 = 6, where no chunk of data/big.bin
    // starts. The check comes before the state file is created, so a refused call leaves nothing
    // behind.
    const auto stranger = downloadStateFile("other.bin", {1, 2, 3, 4});
    EXPECT_EQ(downloadStateErrorOf([&] { persistence.persistChunk(m_product, *m_file, stranger->chunks()[3]); }),
              "logic: Chunk from offset 6 not found in file data/big.bin");
    EXPECT_FALSE(std::filesystem::exists(statePath("data/big.bin")));
}

TEST_F(DownloadStatePersistenceTest, FilesThatDoNotFitTheirLayoutAreConsistencyErrors)
{
    // A valid state file for the fixture's file with nothing recorded. Byte 0 is the version, 1
    // the low byte of the chunk count, 5 and 13 the states of the first two chunks, and 6 the low
    // byte of the first sub-chunk count.
    const std::vector<unsigned char> fresh = {2, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0,
                                              0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* error;
    };
    const auto with = [&fresh](std::size_t at, unsigned char value) {
        auto bytes = fresh;
        bytes[at] = value;
        return bytes;
    };
    auto shorter = fresh;
    // 20 bytes end just after the state byte of the third chunk, so the header is still valid and
    // only the length is wrong.
    shorter.resize(20);
    auto longer = fresh;
    longer.push_back(0);
    // The empty file is reported as version 0, not as too short, so the version is judged before
    // the length.
    const std::vector<Case> cases = {
        {"version", with(0, 3), "consistency: Incorrect state-file version 3 for data/big.bin"},
        {"empty", {}, "consistency: Incorrect state-file version 0 for data/big.bin"},
        {"chunk count", with(1, 4),
         "consistency: Number of persisted chunks (4) doesn't match expected (3) for data/big.bin"},
        {"shorter", shorter, "consistency: State-file for data/big.bin is 20 bytes long; its layout needs 25"},
        {"longer", longer, "consistency: State-file for data/big.bin is 26 bytes long; its layout needs 25"},
        {"chunk state", with(13, 3), "consistency: Invalid chunk state 3 for data/big.bin"},
        {"sub-chunk count",
         [&] {
             // Two bytes change: the state becomes 1, making the first chunk partial, and its
             // sub-chunk count becomes 2 where the calculator gives 3.
             auto bytes = with(5, 1);
             bytes[6] = 2;
             return bytes;
         }(),
         "consistency: Number of persisted sub-chunks (2) doesn't match expected (3) for data/big.bin."},
    };
    for (const auto& entry : cases) {
        downloadStateWriteBytes(statePath("data/big.bin"), entry.bytes);
        // A new object per row has no file open from the row before, so the bytes just written are
        // really opened and checked.
        DownloadStatePersistence persistence(m_product, m_folder.string(), m_calculator);
        EXPECT_EQ(downloadStateErrorOf([&] { persistence.read(m_product, *m_file); }), entry.error) << entry.name;
    }
    // A partial chunk whose stored count is wrong is refused when written into as well.
    DownloadStatePersistence persistence(m_product, m_folder.string(), m_calculator);
    // Uses the bytes the last row of the table left on disk, so the sub-chunk count case has to
    // stay last.
    EXPECT_EQ(downloadStateErrorOf([&] { persistence.persistSubChunk(m_product, *m_file, m_file->chunks()[0], 0); }),
              "consistency: Number of persisted sub-chunks (2) doesn't match expected (3) for data/big.bin.");
}

TEST_F(DownloadStatePersistenceTest, ConvertsFormatOneKeepingOnlyCompleteChunks)
{
    // 3 MiB and 2 MiB chunks: 3 and 2 sub-chunks of 1 MiB, one each of the current size.
    const auto file = downloadStateFile("old.bin", {3 * downloadStateMiB, 2 * downloadStateMiB});
    // Format 1 in the same field order: the first chunk is complete (2) with 3 flags set, the
    // second partial (1) with the first of its 2 flags set. That makes 5 + 8 + 7 = 20 bytes.
    downloadStateWriteBytes(statePath("old.bin"), {1, 2, 0, 0, 0, 2, 3, 0, 0, 0, 1, 1, 1, 1, 2, 0, 0, 0, 1, 0});
    service_library::LogCapture capture;
    DownloadStatePersistence persistence(m_product, m_folder.string(), m_calculator);
    const auto states = persistence.read(m_product, *file);
    ASSERT_EQ(states.size(), 2U);
    EXPECT_TRUE(states[0].complete);
    EXPECT_FALSE(states[1].complete);
    // The partial chunk loses its one flag: flags for 1 MiB pieces say nothing usable about a
    // single larger sub-chunk, so the chunk counts as not started.
    EXPECT_FALSE(states[1].subChunks);
    // The file itself is rewritten, with one sub-chunk per chunk: 5 + 6 + 6 = 17 bytes, the first
    // chunk in state 2 and the second in state 0.
    EXPECT_EQ(downloadStateHex(statePath("old.bin")), "02 02 00 00 00 02 01 00 00 00 00 00 01 00 00 00 00");
    EXPECT_TRUE(capture.contains("Updating state-file for old.bin from format 1 to 2."));

    // Cut off after the first chunk, at 5 + 8 = 13 bytes. The length is measured against the
    // format 1 layout of 20 bytes, not the 17 it would have after conversion.
    downloadStateWriteBytes(statePath("old.bin"), {1, 2, 0, 0, 0, 2, 3, 0, 0, 0, 1, 1, 1});
    DownloadStatePersistence again(m_product, m_folder.string(), m_calculator);
    EXPECT_EQ(downloadStateErrorOf([&] { again.read(m_product, *file); }),
              "consistency: State-file for old.bin is 13 bytes long; its layout needs 20");
}

// A file the planning started from nothing takes no mark of a state file found at its path when it
// is first opened; one not started afresh takes the file it finds (the planning read it, or this
// run wrote it). Rows: started afresh, a stranger's file there, whether its marks survive.
TEST_F(DownloadStatePersistenceTest, AFileStartedAfreshTakesNoMarkOfAStateFileFoundLater)
{
    struct Row {
        bool afresh;
        bool strangersFile;
        bool marksTaken;
    };
    for (const Row row :
         {Row{true, true, false}, Row{true, false, false}, Row{false, true, true}, Row{false, false, false}}) {
        // Each row must begin without a state file, or marks from the previous row would decide
        // its result.
        std::filesystem::remove_all(m_folder / "data");
        DownloadStatePersistence persistence(m_product, m_folder.string(), m_calculator);
        if (row.afresh) {
            persistence.startAfresh(*m_file);
        }
        if (row.strangersFile) {
            // Written after the first object was told how to start but before it opened anything,
            // so the file appears between planning and first use.
            DownloadStatePersistence stranger(m_product, m_folder.string(), m_calculator);
            stranger.persistFlushedChunk(m_product, *m_file, m_file->chunks()[1]);
            stranger.persistFlushedChunk(m_product, *m_file, m_file->chunks()[2]);
        }
        service_library::LogCapture capture;
        // The first opening, where the choice is made. In the first row the marks of the second
        // and third chunks are dropped and only this one remains; in the third row it joins them.
        persistence.persistSubChunk(m_product, *m_file, m_file->chunks()[0], 1);
        DownloadStatePersistence resumed(m_product, m_folder.string(), m_calculator);
        const auto states = resumed.read(m_product, *m_file);
        ASSERT_EQ(states.size(), 3U);
        EXPECT_TRUE(isSubChunkPresent(states, 3, 0, 1)) << row.afresh << row.strangersFile;
        EXPECT_EQ(states[1].complete, row.marksTaken) << row.afresh << row.strangersFile;
        EXPECT_EQ(states[2].complete, row.marksTaken) << row.afresh << row.strangersFile;
        // The message is expected only when there was a file to discard; starting afresh with
        // nothing at the path logs nothing.
        EXPECT_EQ(capture.count("it is started afresh"), row.afresh && row.strangersFile ? 1U : 0U);
        // Once opened, the run's own file is the one written again: only the first opening starts
        // afresh.
        persistence.persistSubChunk(m_product, *m_file, m_file->chunks()[0], 2);
        DownloadStatePersistence again(m_product, m_folder.string(), m_calculator);
        // Asks for sub-chunk 1, from the earlier write, not the 2 just written: it would be
        // missing if the second write had started the file afresh again.
        EXPECT_TRUE(isSubChunkPresent(again.read(m_product, *m_file), 3, 0, 1));
    }
}

TEST_F(DownloadStatePersistenceTest, KeepsTenMappingsAndEvictsTheLeastRecentlyUsed)
{
    service_library::LogCapture capture(8, {"ProductFilesDownloader"});
    DownloadStatePersistence persistence(m_product, m_folder.string(), m_calculator);
    std::vector<std::unique_ptr<GameFile>> files;
    // Eleven files are opened one after the other, so opening the eleventh pushes out the first,
    // the one unused for longest. The eviction count is checked before the read below, which
    // evicts another.
    for (int index = 0; index < 11; ++index) {
        files.push_back(downloadStateFile("f" + std::to_string(index), {10}));
        persistence.persistSubChunk(m_product, *files.back(), files.back()->chunks()[0], 0);
    }
    const std::string first = persistence.pathToStateFile(m_product, *files[0]);
    EXPECT_EQ(capture.count("Evicting state-file"), 1U);
    EXPECT_TRUE(capture.contains("Evicting state-file " + first + " from memory"));
    EXPECT_EQ(persistence.openStateFiles().size(), 10U);
    // The evicted file is mapped again with its mark intact and moves to the front, the most
    // recently used place. Its only sub-chunk is set, yet the chunk stays partial: complete needs
    // its own mark.
    EXPECT_TRUE(persistence.read(m_product, *files[0])[0].subChunks);
    EXPECT_EQ(persistence.openStateFiles().front(), first);
    EXPECT_EQ(persistence.openStateFiles().size(), 10U);
}

TEST_F(DownloadStatePersistenceTest, SupportFilesKeepTheirStateBelowTheProductsSupportFolder)
{
    content_system_base::SupportFile support("x.dll", "m", fundamentals::nullOpt, fundamentals::nullOpt,
                                             content_system_base::InstallFileAttributes::None);
    support.addChunk("u", "c", 10, "h", 10, 0, 0);
    // Built for product 1 but used with product 1207, to show that the folder is named after the
    // product passed in the call.
    DownloadStatePersistence persistence(ProductId("1"), m_folder.string(), m_calculator);
    EXPECT_EQ(persistence.pathToStateFile(m_product, support), (m_folder / "__support/1207/x.dll.state").string());
    persistence.persistChunk(m_product, support, support.chunks()[0]);
    EXPECT_TRUE(std::filesystem::exists(m_folder / "__support/1207/x.dll.state"));
}

TEST_F(DownloadStatePersistenceTest, ALinkInPlaceOfAStateFileIsNeverWrittenThrough)
{
    const auto target = m_folder / "target.bin";
    // As long as the real layout, 25 bytes, so its length gives no reason to refuse it. A write
    // through the link would turn the leading 00 into the version 02, which the check of the first
    // three bytes would show.
    downloadStateWriteBytes(target, std::vector<unsigned char>(25, 0));
    std::filesystem::create_directories(statePath("data/big.bin").parent_path());
    std::filesystem::create_symlink(target, statePath("data/big.bin"));
    DownloadStatePersistence persistence(m_product, m_folder.string(), m_calculator);
    EXPECT_EQ(downloadStateErrorOf([&] { persistence.persistChunk(m_product, *m_file, m_file->chunks()[0]); }),
              "disk: Failed reading or creating state-file for data/big.bin");
    EXPECT_EQ(downloadStateHex(target).substr(0, 8), "00 00 00");

    // The downloading file is flushed before a chunk is marked complete, never through a link.
    std::filesystem::remove(statePath("data/big.bin"));
    const auto downloading = m_folder / "data/big.bin.download";
    std::filesystem::create_symlink(target, downloading);
    EXPECT_EQ(downloadStateErrorOf([&] { persistence.persistChunk(m_product, *m_file, m_file->chunks()[0]); }),
              "disk: Failed flushing '" + downloading.string() + "' before marking a chunk complete");
    // The flush failed before the state file was touched, so no mark can claim bytes that were not
    // flushed.
    EXPECT_FALSE(std::filesystem::exists(statePath("data/big.bin")));
    // Removes the link itself, not its target, so that a regular file can take its place and the
    // same call succeeds.
    std::filesystem::remove(downloading);
    downloadStateWriteBytes(downloading, std::vector<unsigned char>(64, 7));
    persistence.persistChunk(m_product, *m_file, m_file->chunks()[0]);
    EXPECT_TRUE(persistence.read(m_product, *m_file)[0].complete);
}

// A writer killed at any moment leaves every state file absent or whole, with every mark it made
// before its last report in place.
TEST_F(DownloadStatePersistenceTest, AWriterKilledMidWayLeavesConsistentFiles)
{
    std::ofstream(m_folder / "config.json") << R"({"subChunkSize": 4096})";
    // With sub-chunks of 4096 bytes the two chunks of each file have 64 and 32 of them, enough
    // marks to stop the writer at many different points.
    const SubChunkCalculator small((m_folder / "config.json").string());
    std::vector<std::unique_ptr<GameFile>> files;
    for (int index = 0; index < 40; ++index) {
        files.push_back(downloadStateFile("kill/f" + std::to_string(index), {64 * 4096, 32 * 4096}));
    }
    // Counts of reported marks, at 64 per file: 1 and 37 stop in the first file, 170 in the third
    // (2 * 64 + 42) and 900 in the fifteenth (14 * 64 + 4), by when mappings have been evicted.
    for (const int killAfter : {1, 37, 170, 900}) {
        std::filesystem::remove_all(m_folder / "kill");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            DownloadStatePersistence writer(m_product, m_folder.string(), small);
            // The child runs until it is killed and may get ahead of the parent, even into a
            // second pass. That pass reopens complete chunks as partial, but their flags are all
            // still set, so the checks below hold.
            for (;;) {
                for (const auto& file : files) {
                    for (std::uint32_t sub = 0; sub < 64; ++sub) {
                        writer.persistSubChunk(m_product, *file, file->chunks()[0], sub);
                        const char tick = 1;
                        // The report goes out after the mark is made, so the parent never counts a
                        // mark that is not there yet.
                        if (::write(ready[1], &tick, 1) != 1) {
                            // Ends the child without running the destructors and exit handlers it
                            // copied from the test process.
                            std::_Exit(1);
                        }
                    }
                    writer.persistChunk(m_product, *file, file->chunks()[0]);
                }
            }
        }
        ::close(ready[1]);
        int received = 0;
        char tick = 0;
        // The parent has closed its own write end, so if the child dies early read returns 0 and
        // the loop ends instead of waiting for ever; the count check below then fails.
        while (received < killAfter && ::read(ready[0], &tick, 1) == 1) {
            ++received;
        }
        ::kill(child, SIGKILL);
        // Waiting for the child to be gone guarantees that nothing writes to the files while they
        // are checked.
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(ready[0]);
        ASSERT_EQ(received, killAfter);

        DownloadStatePersistence reader(m_product, m_folder.string(), small);
        int marked = 0;
        for (const auto& file : files) {
            std::vector<DownloadStatePersistence::FileChunkState> states;
            ASSERT_NO_THROW(states = reader.read(m_product, *file)) << killAfter;
            // An empty list means the writer had not created this file yet, which is allowed; a
            // damaged file would have thrown above.
            if (states.empty()) {
                continue;
            }
            ASSERT_EQ(states.size(), 2U);
            // The writer never touches the second chunk, so any mark on it would come from a
            // misplaced write.
            EXPECT_FALSE(states[1].complete || states[1].subChunks);
            for (std::uint32_t sub = 0; sub < 64; ++sub) {
                const bool present = isSubChunkPresent(states, 64, 0, sub);
                marked += present ? 1 : 0;
                // Marks are made in order, so what is present is a prefix.
                if (sub > 0 && present) {
                    EXPECT_TRUE(isSubChunkPresent(states, 64, 0, sub - 1)) << killAfter;
                }
            }
        }
        // May be more than was reported, as the child runs on until the signal arrives, but never
        // less: for 170, the first two files give 64 each and the third at least 42.
        EXPECT_GE(marked, killAfter);
    }
}

TEST_F(DownloadStatePersistenceTest, AFullDiskIsADiskErrorAndRecoversOnceSpaceIsFreed)
{
    const test_support::TemporaryDirectory mountPoint;
    // The body returns its findings as one string, with parts ended by a bar and file names after
    // commas; the expectations are checked outside, once it is known whether the volume could be
    // mounted.
    const auto outcome = test_support::runOnSmallVolume(mountPoint.path(), 64 * 1024, [&] {
        DownloadStatePersistence persistence(m_product, mountPoint.string(), m_calculator);
        const auto first = downloadStateFile("first.bin", {10});
        // Opened while there is still space, so that its mapping exists before the volume is
        // filled.
        persistence.persistSubChunk(m_product, *first, first->chunks()[0], 0);
        test_support::fillVolume(mountPoint.path());
        std::string report;
        for (int index = 0; index < 3; ++index) {
            const auto file = downloadStateFile("full" + std::to_string(index) + ".bin", {10, 20});
            report +=
                downloadStateErrorOf([&] { persistence.persistSubChunk(m_product, *file, file->chunks()[1], 0); });
            report += "|";
        }
        // The file mapped before the disk filled up is still written in place.
        persistence.persistChunk(m_product, *first, first->chunks()[0]);
        report += persistence.read(m_product, *first)[0].complete ? "first complete|" : "first lost|";
        std::filesystem::remove(mountPoint / "filler");
        // The same name as the first failed attempt, so anything that attempt left behind would
        // get in the way here.
        const auto file = downloadStateFile("full0.bin", {10, 20});
        persistence.persistSubChunk(m_product, *file, file->chunks()[1], 0);
        report += persistence.read(m_product, *file)[1].subChunks ? "recovered" : "not recovered";
        for (const auto& entry : std::filesystem::directory_iterator(mountPoint.path())) {
            report += "," + entry.path().filename().string();
        }
        return report;
    });
    if (!outcome.mounted) {
        GTEST_SKIP() << "no small volume: " << outcome.text;
    }
    // Compares only up to the first comma: the names after it come from a directory listing, whose
    // order is not specified.
    EXPECT_EQ(outcome.text.substr(0, outcome.text.find(",")),
              "disk: Failed reading or creating state-file for full0.bin|"
              "disk: Failed reading or creating state-file for full1.bin|"
              "disk: Failed reading or creating state-file for full2.bin|first complete|recovered");
    // The listing is searched for leftovers: a failed creation must not leave a file with .partial
    // in its name on the volume.
    EXPECT_EQ(outcome.text.find(".partial"), std::string::npos) << outcome.text;
}

}  // namespace
}  // namespace tolvan::content_system
