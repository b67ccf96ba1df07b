#include "offline_products/internals/PlainMiniManifestReader.h"

#include "offline_products/MiniManifestLoader.h"
#include "service_library/LogCapture.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvan::offline_products::internals {
namespace {

using Raw = MiniManifestLoader::RawMiniManifest;

// What the document reader makes of the text: nothing when it refuses it (it does not parse, is no
// object, or a member is refused).
std::optional<Raw> plainReaderTestDocumentRead(const std::string& text)
{
    try {
        Poco::JSON::Parser parser;
        const Poco::Dynamic::Var parsed = parser.parse(text);
        if (parsed.type() != typeid(Poco::JSON::Object::Ptr)) {
            return std::nullopt;
        }
        Raw raw;
        MiniManifestLoader(fundamentals::nullOpt, "/Games/G")
            .parseRawMiniManifest(*parsed.extract<Poco::JSON::Object::Ptr>(), raw);
        return raw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void expectSameRecord(const Raw& plain, const Raw& document, const std::string& text)
{
    SCOPED_TRACE(text);
    EXPECT_EQ(plain.gameId.str(), document.gameId.str());
    EXPECT_EQ(plain.rootGameId.str(), document.rootGameId.str());
    EXPECT_EQ(plain.language, document.language);
    EXPECT_EQ(plain.name, document.name);
    EXPECT_EQ(plain.workingDir, document.workingDir);
    EXPECT_EQ(plain.clientId, document.clientId);
    EXPECT_EQ(plain.clientSecret, document.clientSecret);
    EXPECT_EQ(plain.buildId, document.buildId);
    ASSERT_EQ(plain.launchActions.size(), document.launchActions.size());
    for (std::size_t index = 0; index < plain.launchActions.size(); ++index) {
        const LaunchAction& mine = plain.launchActions[index];
        const LaunchAction& theirs = document.launchActions[index];
        EXPECT_EQ(mine.type, theirs.type);
        EXPECT_EQ(mine.category, theirs.category);
        EXPECT_EQ(mine.productName, theirs.productName);
        EXPECT_EQ(mine.name, theirs.name);
        EXPECT_EQ(mine.path, theirs.path);
        EXPECT_EQ(mine.arguments, theirs.arguments);
        EXPECT_EQ(mine.workingDirectory, theirs.workingDirectory);
        EXPECT_EQ(mine.link, theirs.link);
        EXPECT_EQ(mine.isPrimary, theirs.isPrimary);
        EXPECT_EQ(mine.isHidden, theirs.isHidden);
        EXPECT_EQ(mine.runAsAdmin, theirs.runAsAdmin);
        EXPECT_EQ(mine.additionalPaths.size(), theirs.additionalPaths.size());
    }
}

const std::string plainTask = R"({"type": "FileTask", "category": "game", "isPrimary": true, "name": "Play",)"
                              R"( "path": "bin/g"})";

// Texts the plain reader reads: it must make of each exactly what the document reader makes.
const std::vector<std::string> plainReaderTestReadTexts = {
    R"({"gameId": 7, "rootGameId": 7, "name": "G", "language": "English", "playTasks": [)" + plainTask + "]}",
    R"({"gameId": 1400000123, "rootGameId": 1400000123, "buildId": 5117, "name": "Game", "language": "English",)"
    R"( "playTasks": [{"type": "FileTask", "category": "game", "isPrimary": true, "name": "Play", "path": "game"},)"
    R"( {"type": "FileTask", "category": "tool", "name": "Editor", "path": "editor"}]})",
    // Members in any order, the name after the tasks, whitespace of every kind.
    "\t\r\n {\"playTasks\" :[ " + plainTask + " ] ,\n\"name\":\"After\",\"gameId\":8 , \"rootGameId\" : 1 } \n",
    // A DLC without tasks or root, an empty object of tasks, unknown members of every shape.
    R"({"gameId": 2, "rootGameId": 1, "name": "D"})",
    R"({"gameId": 0})",
    R"({"gameId": 3, "playTasks": [], "supportTasks": []})",
    R"({"gameId": 4, "extra": {"a": [1, -2, true, false, null, {"b": "c"}, []], "d": {}}, "n": -0, "m": 123456789012345678})",
    // Texts and flags of tasks: nulls read as absent, types and categories in any case, secrets.
    R"({"gameId": 5, "clientId": "id", "clientSecret": "s3cr3t", "workingDir": "w", "playTasks": [)"
    R"({"type": "FILETASK", "category": "Launcher", "name": "L", "path": "l", "arguments": "-a -b",)"
    R"( "workingDir": "wd", "isHidden": true, "runAsAdmin": false, "isPrimary": null, "link": "ignored"},)"
    R"( {"type": "filetask", "category": null, "name": null, "path": "p", "isPrimary": true, "arguments": null},)"
    R"( {"type": "FileTask", "category": "unknown kind", "name": "O", "path": "o", "extra": [1, {"x": null}]}],)"
    R"( "supportTasks": [{"type": "FileTask", "category": "document", "name": "Manual", "path": "doc/m.pdf"}]})",
    // Support tasks come after play tasks whatever their order in the text.
    R"({"supportTasks": [{"type": "FileTask", "name": "S", "path": "s"}], "gameId": 6, "playTasks": [)" + plainTask +
        "]}",
};

// Texts it leaves to the document reader, which may read or refuse them.
const std::vector<std::string> plainReaderTestLeftTexts = {
    "",
    "   ",
    "[]",
    "{}",
    R"({"rootGameId": 1})",
    R"({"gameId": "7"})",
    R"({"gameId": -7})",
    R"({"gameId": 7.0})",
    R"({"gameId": 7e0})",
    R"({"gameId": 07})",
    R"({"gameId": 1234567890123456789})",
    R"({"gameId": 7, "gameId": 8})",
    R"({"gameId": 7, "name": null})",
    R"({"gameId": 7, "name": 12})",
    R"({"gameId": 7, "name": "Caf\u00e9"})",
    "{\"gameId\": 7, \"name\": \"Caf\xc3\xa9\"}",
    "{\"gameId\": 7, \"name\": \"tab\there\"}",
    R"({"gameId": 7, "name": "quote\"d"})",
    R"({"gameId": 7, "extra": 1.5})",
    R"({"gameId": 7, "extra": 1e99999})",
    R"({"gameId": 7, "extra": 99999999999999999999999})",
    R"({"gameId": 7, "extra": "\n"})",
    R"({"gameId": 7,})",
    R"({"gameId": 7} trailing)",
    R"({"gameId": 7}{})",
    R"({"gameId" 7})",
    R"({"gameId": 7, "playTasks": null})",
    R"({"gameId": 7, "playTasks": {}})",
    R"({"gameId": 7, "playTasks": [1]})",
    R"({"gameId": 7, "playTasks": [null]})",
    R"({"gameId": 7, "playTasks": [], "playTasks": []})",
    R"({"gameId": 7, "playTasks": [{"type": "URLTask", "name": "Web", "link": "https://example.com"}]})",
    R"({"gameId": 7, "playTasks": [{"type": "FileTask", "name": "No path"}]})",
    R"({"gameId": 7, "playTasks": [{"type": "FileTask", "path": "p"}]})",
    R"({"gameId": 7, "playTasks": [{"name": "No type", "path": "p"}]})",
    R"({"gameId": 7, "playTasks": [{"type": "Other", "name": "n", "path": "p"}]})",
    R"({"gameId": 7, "playTasks": [{"type": "FileTask", "name": "n", "path": "p", "isPrimary": "true"}]})",
    R"({"gameId": 7, "playTasks": [{"type": "FileTask", "name": "n", "path": "p", "isPrimary": 1}]})",
    R"({"gameId": 7, "playTasks": [{"type": "FileTask", "name": "n", "path": "p", "name": "m"}]})",
    R"({"gameId": 7, "playTasks": [{"type": "FileTask", "name": "n", "path": "p", "additionalPaths": []}]})",
    R"({"gameId": 7, "playTasks": [{"type": "FileTask", "name": 5, "path": "p"}]})",
    R"({"gameId": 7, "deep": [[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]})",
    "{\"gameId\": 7, \"extra\": tru}",
    "\xef\xbb\xbf{\"gameId\": 7}",
    std::string("{\"gameId\": 7}\0", 14),
};

TEST(PlainMiniManifestReaderTest, ReadsWhatTheDocumentReaderReadsTheSameWay)
{
    for (const auto& text : plainReaderTestReadTexts) {
        // Neither road writes a line for these, so the plain one drops no warning.
        service_library::LogCapture capture(8);
        const auto plain = readPlainMiniManifest(text);
        ASSERT_TRUE(plain.has_value()) << text;
        const auto document = plainReaderTestDocumentRead(text);
        ASSERT_TRUE(document.has_value()) << text;
        EXPECT_TRUE(capture.lines().empty()) << text;
        expectSameRecord(*plain, *document, text);
    }
}

TEST(PlainMiniManifestReaderTest, LeavesEveryOtherTextToTheDocumentReader)
{
    for (const auto& text : plainReaderTestLeftTexts) {
        EXPECT_FALSE(readPlainMiniManifest(text).has_value()) << text;
    }
    // A text it reads stays readable when only its end is cut off.
    const std::string whole = plainReaderTestReadTexts.front();
    for (std::size_t length = 0; length < whole.size(); ++length) {
        EXPECT_FALSE(readPlainMiniManifest(whole.substr(0, length)).has_value()) << length;
    }
}

// Texts one byte away from those it reads, malformed ones among them: wherever the plain reader
// still answers, the document reader reads the text, writes no line and makes the same record.
TEST(PlainMiniManifestReaderTest, AnswersForTextsOneByteAwayAsTheDocumentReaderDoes)
{
    const std::string replacements("\"\\,:{}[]0-. x\x7f\xc3\0", 16);
    std::size_t answered = 0;
    for (const auto& text : plainReaderTestReadTexts) {
        std::vector<std::string> variants;
        for (std::size_t position = 0; position < text.size(); ++position) {
            variants.push_back(text.substr(0, position) + text.substr(position + 1));
            for (const char replacement : replacements) {
                if (replacement != text[position]) {
                    std::string changed = text;
                    changed[position] = replacement;
                    variants.push_back(std::move(changed));
                }
            }
        }
        for (const auto& variant : variants) {
            const auto plain = readPlainMiniManifest(variant);
            if (!plain) {
                continue;
            }
            ++answered;
            service_library::LogCapture capture(8);
            const auto document = plainReaderTestDocumentRead(variant);
            ASSERT_TRUE(document.has_value()) << variant;
            EXPECT_TRUE(capture.lines().empty()) << variant;
            expectSameRecord(*plain, *document, variant);
        }
    }
    // Changed names, digits and spaces keep many of them readable.
    EXPECT_GT(answered, 100U);
}

}  // namespace
}  // namespace tolvan::offline_products::internals
