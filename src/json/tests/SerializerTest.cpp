/*
 * Runs the JSON readers and writers against real files in temporary folders and compares results,
 * exact bytes and log lines. The first half calls JsonSerializer directly: which texts count as an
 * object, what is logged on refusal, and how written text is indented and escaped. The second half
 * goes through Serializer, which adds folder creation, replacement of an existing target, file
 * modes and the version handed to an ISerializable. Most tests write first and then read the same
 * path back, so a failed write is asserted before the read that depends on it.
 */
#include "json/Serializer.h"
#include "file_system/Path.h"
#include "file_system/tests/FileSystemTestSupport.h"
#include "service_library/LogCapture.h"
#include "test_support/SmallVolume.h"
#include "test_support/TemporaryDirectory.h"
#include "json/ISerializable.h"
#include "json/JsonSerializer.h"
#include "json/Object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::json {
namespace {

using service_library::LogCapture;
using test_support::TemporaryDirectory;

// Replaces what the path held. The stream is a temporary that closes at the end of the statement,
// so the bytes are flushed before a test reads the file; binary mode keeps line ends as given.
void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Copies the stream buffer whole, so spaces and line ends survive and tests can compare exact
// bytes. A path that cannot be opened gives an empty string.
std::string readText(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

struct FileCase {
    const char* name;
    const char* content;  // nullptr: no file at all
    bool readable;
    // Null for the readable rows, where neither a message nor the path is looked for in the log.
    const char* logFragment;
};

TEST(JsonSerializerTest, ReadFromFileResultsAndLogLinesWithoutContent)
{
    // An empty file is readable and yields an object, while one holding just whitespace is a parse
    // failure. An array is well-formed JSON but still refused, since the caller asked for an
    // object.
    const FileCase cases[] = {
        {"empty", "", true, nullptr},
        {"object", "{\"secretish\": \"CONTENT-MARK\"}", true, nullptr},
        {"whitespace", "   \n  ", false, "Failed to parse following JSON from file '"},
        {"array", "[\"CONTENT-MARK\"]", false, "Failed to parse following JSON from file '"},
        {"broken", "{\"a\": \"CONTENT-MARK\"", false, "Failed to parse following JSON from file '"},
        {"missing", nullptr, false, "It was expected to contain JSON."},
        {"folder", nullptr, false, "It was expected to contain JSON."},
    };
    const TemporaryDirectory folder;
    for (const auto& testCase : cases) {
        // The row's name is also the file's name. For "missing" neither branch below runs, so
        // nothing exists at the path.
        const auto path = folder / testCase.name;
        if (testCase.content != nullptr) {
            writeText(path, testCase.content);
        } else if (std::string_view(testCase.name) == "folder") {
            std::filesystem::create_directory(path);
        }
        // Declared inside the loop, so a row is checked against its own capture and not one shared
        // with earlier rows.
        LogCapture capture;
        Poco::JSON::Object::Ptr object;
        EXPECT_EQ(JsonSerializer::readFromFile(object, path.string()), testCase.readable) << testCase.name;
        EXPECT_EQ(object.isNull(), !testCase.readable) << testCase.name;
        if (testCase.logFragment != nullptr) {
            EXPECT_TRUE(capture.contains(testCase.logFragment)) << testCase.name;
            EXPECT_TRUE(capture.contains(path.string())) << testCase.name;
        }
        // Checked on failures too: the message speaks of the "following JSON", yet the file's
        // content must stay out of the log.
        EXPECT_FALSE(capture.contains("CONTENT-MARK")) << testCase.name;
        EXPECT_EQ(isValidJsonFile(path.string()), testCase.readable) << testCase.name;
    }
}

TEST(JsonSerializerTest, AFileThatCannotBeReadIsNoObject)
{
    const TemporaryDirectory folder;
    const auto path = folder / "settings.json";
    writeText(path, "{}");
    // Takes away the read permission and leaves the file in place, so the failure comes from
    // opening it and not from a missing path.
    std::filesystem::permissions(path, std::filesystem::perms::owner_write);
    // The other user must be able to enter the folder; otherwise the read would fail on the folder
    // and say nothing about the file's own mode.
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    // Root reads any file: the child drops to an unprivileged user first.
    EXPECT_EQ(file_system::test::runUnprivileged([&] {
                  Poco::JSON::Object::Ptr object;
                  // Packs three outcomes into one exit number: 1 for a successful read, 2 for a
                  // file judged valid, 4 for an object that was set. A result of 6 would mean
                  // valid and set although the read reported failure.
                  return (JsonSerializer::readFromFile(object, path.string()) ? 1 : 0) +
                         (isValidJsonFile(path.string()) ? 2 : 0) + (object.isNull() ? 0 : 4);
              }),
              0);
}

// Texts with "/*" or "//" inside strings, which a reader that strips comments would cut.
TEST(JsonSerializerTest, SlashesAndStarsInStringsAreText)
{
    struct Row {
        std::string text;
        std::string key;
        std::string value;
    };
    const Row rows[] = {
        {R"({"accept":"*/*"})", "accept", "*/*"},
        {R"({"a":"x/*y*/z"})", "a", "x/*y*/z"},
        {R"({"pattern":"saves/*.sav"})", "pattern", "saves/*.sav"},
        {R"({"url":"https://host/path"})", "url", "https://host/path"},
    };
    for (const Row& row : rows) {
        Poco::JSON::Object::Ptr object;
        ASSERT_TRUE(JsonSerializer::readFromBuffer(object, row.text)) << row.text;
        EXPECT_EQ(object->getValue<std::string>(row.key), row.value) << row.text;
    }

    // A file the client wrote itself reads back.
    const TemporaryDirectory folder;
    const auto path = folder / "patterns.json";
    // One value holds the opening mark and the other the closing one, so the file has both halves
    // inside strings.
    ASSERT_TRUE(JsonSerializer::writeToFile(Object().set("pattern", "saves/*.sav").set("b", "*/"), path.string()));
    const auto reread = JsonSerializer::readFromFile(path.string());
    ASSERT_TRUE(reread.hasValue());
    EXPECT_EQ(reread->underlying().getValue<std::string>("pattern"), "saves/*.sav");

    // Many of them, as in a large cache file, read in one pass.
    Poco::JSON::Array::Ptr array;
    // Builds 20000 equal strings, about 260 kB in all: 12 bytes for the first and 13 for the
    // others with their comma. Rescanning the text at each mark would show up as a very slow test.
    std::string many = "[";
    for (int index = 0; index < 20000; ++index) {
        many += index == 0 ? "\"a/*b*/c//d\"" : ",\"a/*b*/c//d\"";
    }
    many += "]";
    ASSERT_TRUE(JsonSerializer::readFromBuffer(array, many));
    ASSERT_EQ(array->size(), 20000u);
    // The last element shows that the text is still intact at its far end, after some 20000
    // earlier marks.
    EXPECT_EQ(array->getElement<std::string>(19999), "a/*b*/c//d");
}

TEST(JsonSerializerTest, ArrayTextIsReadByTheArrayReaderOnly)
{
    LogCapture capture;
    Poco::JSON::Object::Ptr object;
    Poco::JSON::Array::Ptr array;
    // The pointer type of the first argument selects the reader, so the same text fails here and
    // succeeds with the array below.
    EXPECT_FALSE(JsonSerializer::readFromBuffer(object, std::string("[1, \"CONTENT-MARK\"]")));
    EXPECT_TRUE(capture.contains("Reading generic JSON buffer failed."));
    EXPECT_FALSE(capture.contains("CONTENT-MARK"));
    EXPECT_TRUE(JsonSerializer::readFromBuffer(array, std::string("[1, \"CONTENT-MARK\"]")));
    EXPECT_EQ(array->size(), 2u);
}

TEST(JsonSerializerTest, BufferIsIndentedByFiveAndPureAscii)
{
    Object object;
    object.set("a", "\xC3\xA9\xF0\x9F\x98\x80").set("b", Object().set("c", 1));
    // The writer takes a shared pointer, so a heap copy is made; the local object stays available
    // for the comparison at the end.
    Poco::JSON::Object::Ptr pointer(new Poco::JSON::Object(object.underlying()));
    std::string text;
    ASSERT_TRUE(JsonSerializer::writeToBuffer(pointer, text));
    // Without the cast, a byte of 0x80 or more would be negative where char is signed, and would
    // pass the comparison unnoticed.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    // The second character lies above U+FFFF and needs a surrogate pair: 0x1F600 - 0x10000 =
    // 0xF600, whose upper ten bits 0x3D give D83D and whose lower ten 0x200 give DE00.
    EXPECT_NE(text.find("\n     \"a\": \"\\u00E9\\uD83D\\uDE00\""), std::string::npos) << text;
    EXPECT_NE(text.find("\n          \"c\": 1"), std::string::npos) << text;

    // The escaped text reads back as the same object.
    Poco::JSON::Object::Ptr reread;
    ASSERT_TRUE(JsonSerializer::readFromBuffer(reread, text));
    EXPECT_EQ(Object(*reread).stringify(), object.stringify());
}

TEST(JsonSerializerTest, BytesOfBrokenTextAreEscapedOneByOne)
{
    const TemporaryDirectory folder;
    const auto path = folder / "broken.json";
    // A stray continuation byte at the start and at the end, then sequences cut short. The writer
    // must still produce parseable text, and the member after the broken one must survive.
    for (const std::string value : {"\xA9tail", "a\xA9", "\xE2\x82", "\xC3"}) {
        ASSERT_TRUE(JsonSerializer::writeToFile(Object().set("k", value).set("z", "after"), path.string()));
        const auto reread = JsonSerializer::readFromFile(path.string());
        ASSERT_TRUE(reread.hasValue()) << readText(path);
        EXPECT_EQ(reread->underlying().getValue<std::string>("z"), "after");
    }
    // The file holds the last value of the loop. Its single byte C3 became the code point U+00C3,
    // which does not read back as the same byte; that is why the loop compares just the member z.
    EXPECT_EQ(readText(path), "{\n     \"k\": \"\\u00C3\",\n     \"z\": \"after\"\n}");
}

TEST(JsonSerializerTest, NullPointerBufferWriteLeavesTextUnchanged)
{
    LogCapture capture;
    std::string text = "unchanged";
    // An empty pointer is refused with false and a log line, and the caller's text is not cleared
    // first.
    EXPECT_FALSE(JsonSerializer::writeToBuffer(Poco::JSON::Object::Ptr(), text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_TRUE(capture.contains("Could not serialize JSON object to buffer."));
}

TEST(JsonSerializerTest, WriteToFileTruncatesAShorterNewContent)
{
    const TemporaryDirectory folder;
    const auto path = folder / "settings.json";
    writeText(path, std::string(4096, 'x'));
    // The new text is 15 bytes long, so without truncation 4081 of the old x characters would
    // follow it.
    ASSERT_TRUE(JsonSerializer::writeToFile(Object().set("k", 1), path.string()));
    EXPECT_EQ(readText(path), "{\n     \"k\": 1\n}");
}

TEST(SerializerTest, SerializeCreatesTheFolderAndLeavesNoTemporaryFile)
{
    const TemporaryDirectory folder;
    // Neither "deep" nor "er" exists yet; saving has to create both levels.
    const auto path = folder / "deep" / "er" / "state.json";
    Poco::JSON::Object::Ptr object(new Poco::JSON::Object());
    object->set("version", 3);
    ASSERT_TRUE(Serializer::Serialize(object, path.string()));
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".temporary"));

    Poco::JSON::Object::Ptr reread;
    ASSERT_TRUE(Serializer::Deserialize(reread, path.string()));
    EXPECT_EQ(ISerializable::FetchVersion(reread), 3u);
    // An object without a version member counts as version 1.
    EXPECT_EQ(ISerializable::FetchVersion(Poco::JSON::Object::Ptr(new Poco::JSON::Object())), 1u);
}

// The names in the folder, sorted.
std::vector<std::string> serializerFolderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, so the sort is what allows comparison with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

Poco::JSON::Object::Ptr serializerObjectWith(const std::string& key, int value)
{
    Poco::JSON::Object::Ptr object(new Poco::JSON::Object());
    object->set(key, value);
    return object;
}

TEST(SerializerTest, StaleTemporariesAndLongNamesDoNotBlockSaving)
{
    const TemporaryDirectory folder;
    const auto path = folder / "state.json";
    writeText(path, "{\"old\":1}");
    // What an earlier client left behind in the old temporary's place.
    std::filesystem::create_directory(path.string() + ".temporary");
    // A folder cannot be opened as a file, so this save works only if it does not depend on the
    // name state.json.temporary being free.
    ASSERT_TRUE(Serializer::Serialize(serializerObjectWith("new", 2), path.string()));
    EXPECT_EQ(readText(path), "{\n     \"new\": 2\n}");

    // A name of the largest length a folder entry may have.
    const auto longest = folder / (std::string(250, 'n') + ".json");
    // The name has 250 + 5 = 255 characters. A temporary name made by appending to it would be too
    // long for the folder, so the save must not need one.
    ASSERT_TRUE(Serializer::Serialize(serializerObjectWith("k", 1), longest.string()));
    EXPECT_EQ(readText(longest), "{\n     \"k\": 1\n}");
    // The old folder is still there and no further entry was added: the save neither removes what
    // it did not create nor leaves its own files.
    EXPECT_EQ(serializerFolderEntries(folder.path()),
              (std::vector<std::string>{longest.filename().string(), "state.json", "state.json.temporary"}));
}

TEST(SerializerTest, ReplacingKeepsTheModeOfTheFileOrTakesTheOneAskedFor)
{
    const TemporaryDirectory folder;
    const auto secret = folder / "secret.json";
    writeText(secret, "{}");
    std::filesystem::permissions(secret, std::filesystem::perms(0600));
    ASSERT_TRUE(Serializer::Serialize(serializerObjectWith("token", 1), secret.string()));
    EXPECT_EQ(file_system::test::modeOf(secret), 0600u);

    const auto fresh = folder / "fresh.json";
    ASSERT_TRUE(Serializer::Serialize(serializerObjectWith("k", 1), fresh.string()));
    EXPECT_EQ(file_system::test::modeOf(fresh), 0644u);
    // The explicit mode wins over the 0644 the existing file has; without the argument, as with
    // secret.json, the existing mode is kept.
    ASSERT_TRUE(Serializer::Serialize(serializerObjectWith("k", 2), fresh.string(), 0600));
    EXPECT_EQ(file_system::test::modeOf(fresh), 0600u);
}

TEST(SerializerTest, AFullDiskKeepsTheOldTargetAndLeavesNothingBehind)
{
    const TemporaryDirectory mountPoint;
    // The lambda asserts nothing itself: it folds the result, the target's text, the folder's
    // entries and the log check into one string, compared after the volume run.
    const auto outcome = test_support::runOnSmallVolume(mountPoint.path(), 64 * 1024, [&] {
        const auto path = mountPoint / "state.json";
        writeText(path, "{\"old\":1}");
        // Must follow the write of the old target, which needs room of its own.
        test_support::fillVolume(mountPoint.path());
        Poco::JSON::Object::Ptr object(new Poco::JSON::Object());
        object->set("new", std::string(16384, 'x'));
        LogCapture capture;
        const bool saved = Serializer::Serialize(object, path.string());
        // Removed before the folder is listed, so the report names just what the save left behind.
        std::filesystem::remove(mountPoint / "filler");
        std::string report = std::string(saved ? "saved" : "failed") + "|" + readText(path) + "|";
        for (const auto& name : serializerFolderEntries(mountPoint.path())) {
            report += name + ",";
        }
        return report + "|" +
               (capture.contains("Failed to write JSON to file '" + path.string() + "'") ? "logged" : "");
    });
    // Without a mounted volume the full disk was not produced, so the test is skipped rather than
    // failed.
    if (!outcome.mounted) {
        GTEST_SKIP() << "no small volume: " << outcome.text;
    }
    EXPECT_EQ(outcome.text, "failed|{\"old\":1}|state.json,|logged");
}

TEST(SerializerTest, DeserializeRefusesFoldersAndMissingFiles)
{
    const TemporaryDirectory folder;
    for (const auto& path : {folder.path(), folder / "missing.json"}) {
        LogCapture capture;
        Poco::JSON::Object::Ptr object;
        EXPECT_FALSE(Serializer::Deserialize(object, path.string()));
        EXPECT_TRUE(capture.contains("File does not exist or directory path was passed to Serializer::Deserialize ('" +
                                     path.string() + "')"));
    }
}

class Settings : public ISerializable {
public:
    // Writes no version member; the round trip below still expects ReadFrom to be given version 1.
    void WriteTo(Poco::JSON::Object::Ptr object) const override { object->set("value", value); }
    bool ReadFrom(Poco::JSON::Object::Ptr object, std::uint32_t formatVersion) override
    {
        value = object->getValue<int>("value");
        version = formatVersion;
        return true;
    }
    int value = 0;
    // Starts at 0, a version none of the checks expect, so a passing check proves that ReadFrom
    // stored what it was handed.
    std::uint32_t version = 0;
};

TEST(SerializerTest, SerializableRoundTrip)
{
    const TemporaryDirectory folder;
    const auto path = folder / "settings.json";
    Settings written;
    written.value = 7;
    ASSERT_TRUE(Serializer::Serialize(&written, path.string()));
    Settings read;
    ASSERT_TRUE(Serializer::Deserialize(&read, path.string()));
    EXPECT_EQ(read.value, 7);
    EXPECT_EQ(read.version, 1u);

    Settings fromBuffer;
    // Here the text carries its own version, which must arrive as the second argument of ReadFrom.
    ASSERT_TRUE(Serializer::DeserializeFromBuffer(&fromBuffer, std::string(R"({"value": 5, "version": 2})")));
    EXPECT_EQ(fromBuffer.value, 5);
    EXPECT_EQ(fromBuffer.version, 2u);
}

}  // namespace
}  // namespace tolvan::json
