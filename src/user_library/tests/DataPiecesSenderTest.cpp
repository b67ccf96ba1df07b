/*
 * Checks how DataPiecesSender turns game pieces and query pieces into JSON messages for a page,
 * with recording message senders in place of real pages. Two senders with a page each show what is
 * shared and what is not: published pieces reach both, while the record of data ids already sent
 * belongs to one sender. Pieces are either handed to a sender directly or published; published
 * ones arrive when ClientMonitorRegistry's serviceCalls() runs, so it has to be called before the
 * messages are read.
 */
#include "user_library/DataPiecesSender.h"

#include "analytics/Analytics.h"
#include "communication/ActionPublisher.h"
#include "communication/ClientMonitorRegistry.h"
#include "service_library/LogCapture.h"
#include "user_library/GamePiecesLogChannels.h"
#include "user_library/QueryPiecesActions.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/GamePiecesPublisher.h"
#include "user_library/internals/QueryPiece.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/tests/RecordingMessageSender.h"

#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace tolvan::user_library {
namespace {

using fundamentals::GameReleaseKey;
using internals::GamePiecesCollection;

// A title of qov_7 with its text and an unfilled summary, with the data ids given.
GamePiecesCollection senderTestBatch(std::uint64_t titleId, std::uint64_t summaryId)
{
    GamePiecesCollection batch;
    auto title = std::make_unique<internals::TitleGamePiece>(GameReleaseKey("qov_7"), 3);
    title->setValue(fundamentals::Optional<std::string>("A"));
    // The serial number is the data id that a sender compares with the one it last sent for the
    // same piece.
    title->setSerialNumber(titleId);
    // No value is set, so the message is expected to carry this piece as null.
    auto summary = std::make_unique<internals::SummaryGamePiece>(GameReleaseKey("qov_7"), 3);
    summary->setSerialNumber(summaryId);
    batch.add(std::move(title));
    batch.add(std::move(summary));
    return batch;
}

Poco::JSON::Object::Ptr senderTestJson(const std::string& text)
{
    // Throws if the text is not valid JSON or its top level is not an object, which fails the
    // calling test. The returned pointer shares ownership, so the object outlives the temporary
    // parser.
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

class DataPiecesSenderTest : public ::testing::Test {
protected:
    // The pages are declared ahead of the senders built from them, so they are constructed first
    // and destroyed last.
    testing_support::RecordingMessageSender firstPage;
    testing_support::RecordingMessageSender secondPage;
    DataPiecesSender first{firstPage};
    DataPiecesSender second{secondPage};
    analytics::SampleRecorder samples;
};

TEST_F(DataPiecesSenderTest, ABatchIsOneMessageAndOlderPiecesAreDropped)
{
    service_library::LogCapture log(6, {std::string(gamePiecesChannel), std::string(gamePiecesOptChannel)});
    first.sendGamePiecesToFrontend(senderTestBatch(10, 11));

    ASSERT_EQ(firstPage.messages.size(), 1u);
    const auto message = senderTestJson(firstPage.messages[0]);
    EXPECT_EQ(message->getValue<std::string>("Command"), "GamesPiecesData");
    // Arguments is keyed by release and then by piece type, and the title's own object holds its
    // text under "title" once more.
    const auto release = message->getObject("Arguments")->getObject("qov_7");
    ASSERT_FALSE(release.isNull()) << firstPage.messages[0];
    EXPECT_TRUE(release->isNull("summary"));
    EXPECT_EQ(release->getObject("title")->getValue<std::string>("title"), "A");
    EXPECT_TRUE(log.contains("GamePiecesOptimization: 2 pieces sent with a single message."));

    // Equal data ids are sent again; lower ones are outdated for this page only.
    first.sendGamePiecesToFrontend(senderTestBatch(10, 11));
    EXPECT_EQ(firstPage.messages.size(), 2u);
    // 4 is below 10 and 5 is below 11, so both pieces are dropped and the message count stays at
    // 2.
    first.sendGamePiecesToFrontend(senderTestBatch(4, 5));
    EXPECT_EQ(firstPage.messages.size(), 2u);
    EXPECT_TRUE(log.contains("No game pieces were serialized. 2 piece(s) were skipped because they were outdated. "
                             "Will not send anything to frontend."));
    const auto builds = samples.samples("singleGamePieceMessageBuildTime");
    // The third call sent nothing but is still timed, with both of its pieces tagged as outdated.
    ASSERT_EQ(builds.size(), 3u);
    EXPECT_EQ(builds.back().tags.at("size"), "2");
    EXPECT_EQ(builds.back().tags.at("outdated"), "2");
    const auto processed = samples.samples("gamePieceProcessingTime");
    // Three calls with two pieces each give six samples, in the order of the calls: the first was
    // sent, the last skipped.
    ASSERT_EQ(processed.size(), 6u);
    EXPECT_EQ(processed.back().tags.at("outcome"), "skipOutdated");
    EXPECT_EQ(processed.front().tags.at("outcome"), "send");

    // The other page never had them.
    second.sendGamePiecesToFrontend(senderTestBatch(4, 5));
    EXPECT_EQ(secondPage.messages.size(), 1u);
}

TEST_F(DataPiecesSenderTest, EveryPageReceivesEveryPublishedBatch)
{
    internals::GamePiecesPublisher::publishGamePieces(senderTestBatch(20, 21));
    // Publishing alone does not deliver the batch to the pages; this call runs the senders'
    // handlers.
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    ASSERT_EQ(firstPage.messages.size(), 1u);
    ASSERT_EQ(secondPage.messages.size(), 1u);
    EXPECT_EQ(firstPage.messages[0], secondPage.messages[0]);
}

TEST_F(DataPiecesSenderTest, AnEmptyBatchIsAnErrorAndSendsNothing)
{
    service_library::LogCapture log(3);
    first.sendGamePiecesToFrontend(GamePiecesCollection());
    EXPECT_TRUE(firstPage.messages.empty());
    EXPECT_TRUE(log.contains("No GamePieces to send to frontend."));
    // An empty batch is turned away before a message build is timed.
    EXPECT_TRUE(samples.samples("singleGamePieceMessageBuildTime").empty());
}

TEST_F(DataPiecesSenderTest, QueryPiecesAnswerTheCommandThatAskedForThem)
{
    communication::ActionPublisher publisher;
    // Makes a new piece each time, because ownership moves into the action and on to the
    // publisher. The source is what selects the command of the answer.
    const auto publishPiece = [&publisher](data_pieces::DataPieceQuerySource source, bool withValue) {
        auto piece = std::make_unique<internals::RecentlyPopularQueryPiece>(9);
        piece->setQuerySource(source);
        piece->setResponseStatus(internals::QueryPieceResponseStatus::NotImplemented);
        piece->setResponseDate(fundamentals::chrono_algorithms::EpochSeconds(std::chrono::seconds(1700000000)));
        if (withValue) {
            piece->setValue(R"({"items":[1]})");
        }
        publisher.publishAction(std::make_unique<SendQueryPiecesAction>(std::move(piece)));
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    };

    publishPiece(data_pieces::DataPieceQuerySource::FrontendQuery, false);
    ASSERT_EQ(firstPage.messages.size(), 1u);
    // NotImplemented becomes status 501 and the date is written in epoch seconds. Without a value
    // there is no "response" member at all.
    EXPECT_EQ(
        firstPage.messages[0],
        R"({"Arguments":{"requestId":9,"responseStatus":{"date":1700000000,"status":501}},"Command":"GetCached"})");
    EXPECT_EQ(secondPage.messages, firstPage.messages);

    publishPiece(data_pieces::DataPieceQuerySource::FrontendRefresh, true);
    ASSERT_EQ(firstPage.messages.size(), 2u);
    const auto fetched = senderTestJson(firstPage.messages[1]);
    EXPECT_EQ(fetched->getValue<std::string>("Command"), "Fetch");
    // The value's text is embedded as JSON and not as a quoted string, so its items can be read as
    // an array.
    EXPECT_EQ(fetched->getObject("Arguments")->getObject("response")->getArray("items")->size(), 1u);

    // No page asked for an internal refresh, so the count stays at 2 even though the piece has a
    // value.
    publishPiece(data_pieces::DataPieceQuerySource::InternalRefresh, true);
    EXPECT_EQ(firstPage.messages.size(), 2u);
}

}  // namespace
}  // namespace tolvan::user_library
