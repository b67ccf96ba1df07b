/*
 * Checks the text that MultiCdnEventCollector writes to the captured "MultiCdn" log, and the order
 * of events behind a chunk's token cache. Contexts form a chain, from download to file to chunk to
 * sub-chunk, and each is made from the one before, so the calls must run in that order. The tests
 * then read the log back, either as the newest line or as the list of event types. The collector
 * is one shared instance, so download ids are compared with each other and not with fixed numbers.
 */
#include "content_system/internals/MultiCdnEventCollector.h"
#include "service_library/LogCapture.h"

#include <gmock/gmock.h>

#include <regex>

namespace tolvan::content_system::internals {
namespace {

// The keys of a logged event, in the order written.
std::vector<std::string> eventLogKeys(const std::string& line)
{
    std::vector<std::string> keys;
    // A key counts when a tab stands before its opening quote and " : " with another quote
    // follows, so quoted words inside a value are normally passed over.
    const std::regex key("\t\"([^\"]+)\" : \"");
    for (auto match = std::sregex_iterator(line.begin(), line.end(), key); match != std::sregex_iterator(); ++match) {
        keys.push_back((*match)[1]);
    }
    return keys;
}

std::string eventLogLast(const service_library::LogCapture& log)
{
    // With nothing logged this gives an empty string, so a check fails with a readable mismatch
    // where back() on an empty list would be undefined.
    const auto lines = log.lines();
    return lines.empty() ? std::string() : lines.back();
}

TEST(MultiCdnEventLog, ContextsCarryTheirFieldsInKeyOrder)
{
    service_library::LogCapture log(8, {"MultiCdn"});
    MultiCdnEventCollector& events = MultiCdnEventCollector::instance();
    const auto download = events.downloadStarted(fundamentals::ProductId("1207"));
    const auto next = events.downloadStarted(fundamentals::ProductId("99"));
    EXPECT_EQ(next->downloadId, download->downloadId + 1);

    const std::string started = eventLogLast(log);
    EXPECT_THAT(started,
                testing::HasSubstr("MultiCDNEventLog: {\n\t\"downloadId\" : \"" + std::to_string(next->downloadId) +
                                   "\",\n\t\"eventType\" : \"downloadStarted\",\n"));
    // MatchesRegex must match the whole text, so this also pins the ending: the brace follows the
    // last value directly, and one line break closes the event.
    EXPECT_THAT(started,
                testing::MatchesRegex(".*\t\"threadId\" : \"0x[0-9a-f]+\",\n\t\"timestamp\" : \"[0-9]+\"}\n$"));

    const auto file = events.fileDownloadPlanned(download, "game/a.bin", 300, 2);
    const auto chunk = events.chunkDownloadPlanned(file, 200, 1, 3);
    const SubChunkDownloadContext subChunk = events.subChunkDownloadStarted(chunk, 100, 2);
    events.subChunkCdnChosen(subChunk, "cdn-a");
    // An event of a sub-chunk carries the fields of its chunk, file and download as well as its
    // own, all sorted together by key.
    EXPECT_EQ(eventLogKeys(eventLogLast(log)),
              (std::vector<std::string>{"cdn", "chunk.id", "chunk.sizeInBytes", "chunk.subchunks", "downloadId",
                                        "eventType", "file.chunks", "file.path", "file.sizeInBytes", "productId",
                                        "subChunk.id", "subChunk.sizeInBytes", "threadId", "timestamp"}));
    // The type is matched letter for letter, and it differs from the method's name.
    EXPECT_THAT(eventLogLast(log), testing::HasSubstr("\"eventType\" : \"subChunkCdnChoosen\""));

    // Although a chunk is passed in, this event carries just the download's fields.
    events.chunkDownloadSkipped(*chunk);
    EXPECT_EQ(eventLogKeys(eventLogLast(log)),
              (std::vector<std::string>{"downloadId", "eventType", "productId", "threadId", "timestamp"}));

    // Quotes inside a value are written unchanged, so the logged text can't be relied on to parse
    // as JSON.
    events.chunkDownloadFailed(*chunk, 5, "a \"quoted\"\nreason");
    // The event keeps its lines; a line break of a value is escaped.
    EXPECT_THAT(eventLogLast(log), testing::HasSubstr("\t\"reason\" : \"a \"quoted\"\\nreason\""));
    EXPECT_THAT(eventLogLast(log), testing::HasSubstr("\t\"downloadedBytes\" : \"5\""));
    // File failures use the keys downloadedSize and failReason, where chunk failures use
    // downloadedBytes and reason.
    events.fileDownloadFailed(*file, 7, "x");
    const auto fileKeys = eventLogKeys(eventLogLast(log));
    EXPECT_THAT(fileKeys, testing::IsSupersetOf({"downloadedSize", "failReason"}));
    EXPECT_THAT(fileKeys, testing::Not(testing::Contains("chunk.id")));

    // Clearing logs an event even though this chunk never made a token.
    chunk->clearTokens();
    EXPECT_EQ(eventLogKeys(eventLogLast(log)),
              (std::vector<std::string>{"chunk.id", "chunk.sizeInBytes", "chunk.subchunks", "downloadId", "eventType",
                                        "file.chunks", "file.path", "file.sizeInBytes", "productId", "threadId",
                                        "timestamp"}));
}

TEST(MultiCdnEventLog, ChunkTokensAreReusedUntilTheyExpire)
{
    // Tokens already made see a change of `at`, which lets the test expire them without waiting.
    // The clock is declared before the chunk and so outlives it.
    struct ExpiringClock : ChunkToken::Clock {
        std::chrono::system_clock::time_point now() const override { return at; }
        std::chrono::system_clock::time_point at{std::chrono::seconds(100)};
    } clock;
    service_library::LogCapture log(8, {"MultiCdn"});
    MultiCdnEventCollector& events = MultiCdnEventCollector::instance();
    const auto chunk = events.chunkDownloadPlanned(
        events.fileDownloadPlanned(events.downloadStarted(fundamentals::ProductId("1")), "f", 1, 1), 1, 0, 1);
    auto cdn = std::make_shared<multi_cdn::CdnData>();
    cdn->endpointName = "signed";
    int generated = 0;
    const auto generator = [&]() -> fundamentals::Optional<ChunkToken> {
        ++generated;
        // The signature holds the number of the generator call, which tells a reused token from a
        // new one. The first token expires at 100 + 900 = 1000 seconds.
        return ChunkToken({{"signature", std::to_string(generated)}},
                          std::chrono::time_point_cast<std::chrono::microseconds>(clock.at + std::chrono::seconds(900)),
                          clock);
    };
    EXPECT_EQ(chunk->makeToken(cdn, generator)->params().at("signature"), "1");
    EXPECT_EQ(chunk->makeToken(cdn, generator)->params().at("signature"), "1");
    // The clock now reads 1000, exactly the expiry time, and that already counts as expired.
    clock.at += std::chrono::seconds(900);
    EXPECT_EQ(chunk->makeToken(cdn, generator)->params().at("signature"), "2");
    auto other = std::make_shared<multi_cdn::CdnData>();
    other->endpointName = "other";
    // A generator may return nothing: the empty result is handed on, and no chunkTokenGenerated
    // event follows.
    EXPECT_FALSE(chunk->makeToken(other, [] { return fundamentals::Optional<ChunkToken>(); }).hasValue());
    std::vector<std::string> types;
    for (const std::string& line : log.lines()) {
        // The match refers to the characters of `line`, so the capture must be by reference; a
        // copy would die with the lambda.
        const std::smatch found = [&line] {
            std::smatch match;
            std::regex_search(line, match, std::regex("\"eventType\" : \"(chunkToken[A-Za-z]+)\""));
            return match;
        }();
        if (!found.empty()) {
            types.push_back(found[1]);
        }
    }
    EXPECT_EQ(types, (std::vector<std::string>{"chunkTokenNotPresent", "chunkTokenGenerated", "chunkTokenReused",
                                               "chunkTokenExpired", "chunkTokenGenerated", "chunkTokenNotPresent"}));
}

}  // namespace
}  // namespace tolvan::content_system::internals
