#include "json/Serializer.h"
#include "file_system/Path.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"
#include "json/ISerializable.h"
#include "json/JsonSerializer.h"
#include "json/Object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tolvan::json {
namespace {

using service_library::LogCapture;
using test_support::TemporaryDirectory;

void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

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
    const char* logFragment;
};

TEST(JsonSerializerTest, ReadFromFileResultsAndLogLinesWithoutContent)
{
    const FileCase cases[] = {
        {"empty", "", true, nullptr},
        {"object", "{\"secretish\": \"CONTENT-MARK\"}", true, nullptr},
        {"whitespace", "   \n  ", false, "Failed to parse following JSON from file '"},
        {"array", "[\"CONTENT-MARK\"]", false, "Failed to parse following JSON from file '"},
        {"broken", "{\"a\": \"CONTENT-MARK\"", false, "Failed to parse following JSON from file '"},
        {"missing", nullptr, false, "It was expected to contain JSON."},
    };
    const TemporaryDirectory folder;
    for (const auto& testCase : cases) {
        const auto path = folder / testCase.name;
        if (testCase.content != nullptr) {
            writeText(path, testCase.content);
        }
        LogCapture capture;
        Poco::JSON::Object::Ptr object;
        EXPECT_EQ(JsonSerializer::readFromFile(object, path.string()), testCase.readable) << testCase.name;
        EXPECT_EQ(object.isNull(), !testCase.readable) << testCase.name;
        if (testCase.logFragment != nullptr) {
            EXPECT_TRUE(capture.contains(testCase.logFragment)) << testCase.name;
            EXPECT_TRUE(capture.contains(path.string())) << testCase.name;
        }
        EXPECT_FALSE(capture.contains("CONTENT-MARK")) << testCase.name;
        EXPECT_EQ(isValidJsonFile(path.string()), testCase.readable) << testCase.name;
    }
}

TEST(JsonSerializerTest, ArrayTextIsReadByTheArrayReaderOnly)
{
    LogCapture capture;
    Poco::JSON::Object::Ptr object;
    Poco::JSON::Array::Ptr array;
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
    Poco::JSON::Object::Ptr pointer(new Poco::JSON::Object(object.underlying()));
    std::string text;
    ASSERT_TRUE(JsonSerializer::writeToBuffer(pointer, text));
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_NE(text.find("\n     \"a\": \"\\u00E9\\uD83D\\uDE00\""), std::string::npos) << text;
    EXPECT_NE(text.find("\n          \"c\": 1"), std::string::npos) << text;

    // The escaped text reads back as the same object.
    Poco::JSON::Object::Ptr reread;
    ASSERT_TRUE(JsonSerializer::readFromBuffer(reread, text));
    EXPECT_EQ(Object(*reread).stringify(), object.stringify());
}

TEST(JsonSerializerTest, NullPointerBufferWriteLeavesTextUnchanged)
{
    LogCapture capture;
    std::string text = "unchanged";
    EXPECT_FALSE(JsonSerializer::writeToBuffer(Poco::JSON::Object::Ptr(), text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_TRUE(capture.contains("Could not serialize JSON object to buffer."));
}

TEST(JsonSerializerTest, WriteToFileTruncatesAShorterNewContent)
{
    const TemporaryDirectory folder;
    const auto path = folder / "settings.json";
    writeText(path, std::string(4096, 'x'));
    ASSERT_TRUE(JsonSerializer::writeToFile(Object().set("k", 1), path.string()));
    EXPECT_EQ(readText(path), "{\n     \"k\": 1\n}");
}

TEST(SerializerTest, SerializeCreatesTheFolderAndLeavesNoTemporaryFile)
{
    const TemporaryDirectory folder;
    const auto path = folder / "deep" / "er" / "state.json";
    Poco::JSON::Object::Ptr object(new Poco::JSON::Object());
    object->set("version", 3);
    ASSERT_TRUE(Serializer::Serialize(object, path.string()));
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".temporary"));

    Poco::JSON::Object::Ptr reread;
    ASSERT_TRUE(Serializer::Deserialize(reread, path.string()));
    EXPECT_EQ(ISerializable::FetchVersion(reread), 3u);
    EXPECT_EQ(ISerializable::FetchVersion(Poco::JSON::Object::Ptr(new Poco::JSON::Object())), 1u);
}

TEST(SerializerTest, FailedWriteKeepsTheOldTarget)
{
    const TemporaryDirectory folder;
    const auto path = folder / "state.json";
    writeText(path, "{\"old\":1}");
    // A folder in the temporary file's place makes the write fail before anything is renamed.
    std::filesystem::create_directory(path.string() + ".temporary");
    LogCapture capture;
    Poco::JSON::Object::Ptr object(new Poco::JSON::Object());
    object->set("new", 2);
    EXPECT_FALSE(Serializer::Serialize(object, path.string()));
    EXPECT_EQ(readText(path), "{\"old\":1}");
    EXPECT_TRUE(capture.contains("Failed to write JSON to file '"));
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
    void WriteTo(Poco::JSON::Object::Ptr object) const override { object->set("value", value); }
    bool ReadFrom(Poco::JSON::Object::Ptr object, std::uint32_t formatVersion) override
    {
        value = object->getValue<int>("value");
        version = formatVersion;
        return true;
    }
    int value = 0;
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
    ASSERT_TRUE(Serializer::DeserializeFromBuffer(&fromBuffer, std::string(R"({"value": 5, "version": 2})")));
    EXPECT_EQ(fromBuffer.value, 5);
    EXPECT_EQ(fromBuffer.version, 2u);
}

}  // namespace
}  // namespace tolvan::json
