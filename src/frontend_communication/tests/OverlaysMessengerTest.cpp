/*
 * Drives the messenger that sits between game overlays and the client: requests come in as signals
 * of the communication service, and answers are read back from the list of sends that service
 * records. An attach ties a process to a game, an init request from that process asks for the
 * game's details, and the later answer goes to the requests waiting for that game. Other tests
 * cover plain texts to attached overlays, commands sent by an overlay, and malformed input. The
 * last two work across threads, where some results appear only after the main thread has processed
 * its events.
 */
#include "frontend_communication/OverlaysMessenger.h"

#include "external_platform_actions/ChatAndAccountActions.h"
#include "frontend_communication/tests/FrontendTestSupport.h"
#include "fundamentals/Language.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsUpdate.h"

#include <QCoreApplication>

#include <tolvan_overlay_for_client.pb.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::frontend_communication {
namespace {

using process_launching::Pid;
using service_message_interchange::CommServiceInterface;
using Send = CommServiceInterface::OverlaySend;
using fundamentals::GameReleaseKey;
using fundamentals::ProductId;

// Holds copies of the signal's arguments, so that a test can look at them after the emission is
// over.
struct DetailsRequest {
    std::set<ProductId> ids;
    bool allowLimited = false;
    unsigned int sequence = 0;
};

// The messenger over the connectionless communication-service interface, which records what the
// overlays would be sent; the messenger's signals recorded as they are emitted.
class OverlaysMessengerTest : public ::testing::Test, public testing_support::FrontendFixture {
protected:
    OverlaysMessengerTest()
    {
        // With the messenger as context object, Qt runs these lambdas in the thread the messenger
        // lives in: at once if the signal is emitted there, otherwise queued. The vectors are thus
        // written from a single thread.
        QObject::connect(&messenger, &OverlaysMessenger::fetchProductDetailsForOverlayInit, &messenger,
                         [this](const ProductId& id) { initFetches.push_back(id.str()); });
        QObject::connect(&messenger, &OverlaysMessenger::fetchProductDetailsForFrontend, &messenger,
                         [this](const std::set<ProductId>& ids, bool allowLimited, unsigned int sequence) {
                             detailsRequests.push_back({ids, allowLimited, sequence});
                         });
    }

    static protocols::overlay_for_client::OverlayFrontendInitDataRequest initRequest(int pid)
    {
        protocols::overlay_for_client::OverlayFrontendInitDataRequest request;
        request.set_pid(static_cast<std::uint32_t>(pid));
        return request;
    }
    void requestInit(unsigned int sequence, int pid)
    {
        // Emitting the service's own signal stands in for a request arriving over a connection.
        emit commService.overlayFrontendInitDataRequestReceived(sequence, initRequest(pid));
    }
    void overlaySends(unsigned int sequence, const std::string& text)
    {
        protocols::overlay_for_client::OverlayToClientRequest request;
        // The process id is fixed, and tests that use this helper never attach 4242. Commands from
        // an overlay are handled without an earlier attach, unlike init requests.
        request.set_pid(4242);
        request.set_data(text);
        emit commService.overlayToClientRequestReceived(sequence, request);
    }
    // Returns a copy, so a test that sends more must call this again to see it.
    std::vector<Send> sent() const { return commService.overlaySends(); }

    // Declared before the messenger, which is constructed from it, and so destroyed after it.
    CommServiceInterface commService;
    OverlaysMessenger messenger{commService};
    std::vector<std::string> initFetches;
    std::vector<DetailsRequest> detailsRequests;
};

TEST_F(OverlaysMessengerTest, OverlaysOfOneGameShareOneFetchAndAreAnsweredInArrivalOrderOnce)
{
    messenger.onAboutToAttachOverlay(Pid(4242), GameReleaseKey(ProductId("8")));
    messenger.onAboutToAttachOverlay(Pid(4343), GameReleaseKey(ProductId("8")));
    requestInit(11, 4242);
    requestInit(12, 4343);
    // Two processes ask for game 8, but the second request joins the first while that one is still
    // waiting, so one fetch goes out.
    EXPECT_EQ(initFetches, std::vector<std::string>{"8"});

    messenger.initializeOverlay(ProductId("8"), "T");
    // The first answer has already emptied the waiting list, so "T2" has nobody to go to and must
    // not produce a send.
    messenger.initializeOverlay(ProductId("8"), "T2");
    const auto sends = sent();
    ASSERT_EQ(sends.size(), 2U);
    for (std::size_t index = 0; index < sends.size(); ++index) {
        EXPECT_EQ(sends[index].kind, Send::Kind::InitData);
        // Sequence numbers 11 and 12 come back in the order in which the requests arrived.
        EXPECT_EQ(sends[index].sequenceNumber, 11U + index);
        EXPECT_EQ(sends[index].text, "T");
    }

    // Once answered, the next overlay of the game asks again; an error reaches it alike.
    requestInit(13, 4242);
    // Process 4242 asks again without a new attach: an answer clears the waiting requests but
    // keeps the tie between process and game.
    EXPECT_EQ(initFetches.size(), 2U);
    messenger.initializeOverlayError(ProductId("8"), static_cast<qov::protocols::pb::Header_Code>(500),
                                     "failed to build init data: x");
    ASSERT_EQ(sent().size(), 3U);
    EXPECT_EQ(sent().back().kind, Send::Kind::InitError);
    EXPECT_EQ(sent().back().sequenceNumber, 13U);
    EXPECT_EQ(static_cast<int>(sent().back().code), 500);
    EXPECT_EQ(sent().back().text, "failed to build init data: x");
}

TEST_F(OverlaysMessengerTest, AProcessNeverAttachedOrWhoseAttachFailedIsAnswered404)
{
    messenger.onAboutToAttachOverlay(Pid(50), GameReleaseKey(ProductId("8")));
    // A failed attach undoes the tie, so process 50 ends up in the same position as 77, which was
    // never attached.
    messenger.failedToAttachOverlay(Pid(50));
    requestInit(3, 77);
    requestInit(4, 50);
    // Without a game there is nothing to fetch, and the 404 is sent straight away.
    EXPECT_TRUE(initFetches.empty());
    EXPECT_TRUE(log.contains("Could not find product ID associated with PID 77. Sending error response."));
    const auto sends = sent();
    ASSERT_EQ(sends.size(), 2U);
    for (const auto& send : sends) {
        EXPECT_EQ(send.kind, Send::Kind::InitError);
        EXPECT_EQ(static_cast<int>(send.code), 404);
        EXPECT_EQ(send.text, "Process ID has no product ID associated with it");
    }
    EXPECT_EQ(sends[0].sequenceNumber, 3U);
}

TEST_F(OverlaysMessengerTest, AProcessKeepsItsFirstGameAndAClosedGameDropsItsRequestsUnanswered)
{
    messenger.onAboutToAttachOverlay(Pid(7), GameReleaseKey(ProductId("8")));
    // The second attach of process 7 names game 9 but changes nothing; the fetch below is still
    // for game 8.
    messenger.onAboutToAttachOverlay(Pid(7), GameReleaseKey(ProductId("9")));
    requestInit(1, 7);
    EXPECT_EQ(initFetches, std::vector<std::string>{"8"});
    // Closing the game drops both the waiting request 1 and the process's tie to the game. The
    // init answer and the text that follow therefore find no receiver, and the next request of
    // process 7 gets a 404.
    messenger.overlayClosed(ProductId("8"));
    messenger.initializeOverlay(ProductId("8"), "T");
    messenger.passDataToOverlay("after close");
    EXPECT_TRUE(sent().empty());
    requestInit(2, 7);
    ASSERT_EQ(sent().size(), 1U);
    EXPECT_EQ(static_cast<int>(sent().front().code), 404);
}

TEST_F(OverlaysMessengerTest, AReceiverThatAnswersAtOnceDoesNotDeadlock)
{
    // The answer is given from inside the emission, while requestInit is still running. This works
    // only if the request is already on the waiting list when the signal goes out and no lock that
    // initializeOverlay needs is held during it.
    QObject::connect(&messenger, &OverlaysMessenger::fetchProductDetailsForOverlayInit, &messenger,
                     [this](const ProductId& id) { messenger.initializeOverlay(id, "at once"); });
    messenger.onAboutToAttachOverlay(Pid(4242), GameReleaseKey(ProductId("8")));
    requestInit(11, 4242);
    ASSERT_EQ(sent().size(), 1U);
    EXPECT_EQ(sent().front().text, "at once");
}

TEST_F(OverlaysMessengerTest, TextsReachEveryAttachedOverlayInProcessOrder)
{
    // With no overlay attached, the text is dropped and not kept for overlays that come later.
    messenger.passDataToOverlay("nobody");
    EXPECT_TRUE(sent().empty());
    messenger.onAboutToAttachOverlay(Pid(30), GameReleaseKey(ProductId("8")));
    messenger.onAboutToAttachOverlay(Pid(20), GameReleaseKey(ProductId("9")));
    messenger.passDataToOverlay(R"({"Command":"GameEvent"})");
    messenger.publishToJs("page text");
    const auto sends = sent();
    // Two texts to two overlays make four sends, grouped by text: 0 and 1 carry the first, 2 and 3
    // the second. Process 20 comes before 30 although it was attached later. Neither has asked for
    // its init data, so being attached is enough.
    ASSERT_EQ(sends.size(), 4U);
    EXPECT_EQ(sends[0].pid, Pid(20));
    EXPECT_EQ(sends[1].pid, Pid(30));
    EXPECT_EQ(sends[0].text, R"({"Command":"GameEvent"})");
    EXPECT_EQ(sends[3].text, "page text");
    EXPECT_EQ(sends[3].kind, Send::Kind::Data);
    EXPECT_TRUE(log.contains("Passing data to overlay (PID: 20): '{\"Command\":\"GameEvent\"}'"));
}

TEST_F(OverlaysMessengerTest, ProductDetailsAreAskedForOnceEachAndTheAnswerCarriesTheSequence)
{
    // The id 1 is given once as a number and once as a string. Both mean the same product, so
    // three entries become the set of 1 and 2.
    overlaySends(
        5, R"({"Command":"FetchProductDetails","Arguments":{"ProductIds":[1,"1",2],"AllowLimitedDetails":true}})");
    ASSERT_EQ(detailsRequests.size(), 1U);
    EXPECT_EQ(detailsRequests[0].ids, (std::set<ProductId>{ProductId("1"), ProductId("2")}));
    EXPECT_TRUE(detailsRequests[0].allowLimited);
    EXPECT_EQ(detailsRequests[0].sequence, 5U);

    std::deque<website_data_legacy::ProductDetails> details;
    details.emplace_back(ProductId("1"), fundamentals::language::Language("en-US"), std::chrono::system_clock::now());
    details.back().title = "Tolvan Quest";
    // The sequence number travels out with the signal and back in here; it is what links this
    // answer to request 5.
    messenger.passProductDetailsResponse(details, 5);
    ASSERT_EQ(sent().size(), 1U);
    EXPECT_EQ(sent()[0].kind, Send::Kind::Response);
    EXPECT_EQ(sent()[0].sequenceNumber, 5U);
    EXPECT_EQ(sent()[0].text, website_data_legacy::buildProductDetailsUpdate(details));
    EXPECT_NE(sent()[0].text.find("\"ProductDetailsUpdate\""), std::string::npos);
}

TEST_F(OverlaysMessengerTest, MalformedRequestsAreLoggedAndNeitherAnsweredNorActedOn)
{
    // The second text is for rows where one fragment is not enough, such as the empty platform,
    // whose cause follows the general error line. The other rows leave it at its default.
    struct Row {
        const char* request;
        const char* line;
        const char* alsoInLine = "";
    };
    // The rows follow the order of the checks: the document, then Command, then Arguments, then
    // the fields of the command. An empty platform passes the field checks and fails only when the
    // platform value is made from it.
    const Row rows[] = {
        {"not json", "Failed to deserialize JSON received from Overlay [oseq: 9]."},
        {"[1]", "Failed to deserialize JSON received from Overlay [oseq: 9]."},
        {R"({"Arguments":{}})", "Field 'Command' in JSON received from Overlay is missing or null [oseq: 9]: "},
        {R"({"Command":null,"Arguments":{}})", "Field 'Command' in JSON received from Overlay is missing or null"},
        {R"({"Command":"FetchProductDetails","Arguments":[]})",
         "Field 'Arguments' in JSON received from Overlay is missing, null, or not an object [oseq: 9]: "},
        {R"({"Command":"FetchProductDetails"})", "Field 'Arguments' in JSON received from Overlay is missing"},
        {R"({"Command":"FetchProductDetails","Arguments":{"ProductIds":"1","AllowLimitedDetails":true}})",
         "'ProductIds' field in JSON received from Overlay is missing or not an array [oseq: 9]: "},
        {R"({"Command":"FetchProductDetails","Arguments":{"ProductIds":[1]}})",
         "Missing 'AllowLimitedDetails' field in JSON received from Overlay [oseq: 9]: "},
        {R"({"Command":"FetchProductDetails","Arguments":{"ProductIds":[],"AllowLimitedDetails":false}})",
         "FetchProductDetails received from Overlay [oseq: 9] but no product IDs were specified!"},
        {R"({"Command":"ExternalChatMessageRequest","Arguments":{"platform":"steam","content":"hi"}})",
         "Missing 'recipient_user_id' field in JSON received from Overlay [oseq: 9]: "},
        {R"({"Command":"ExternalChatMessageRequest","Arguments":{"recipient_user_id":"3","content":"hi"}})",
         "Missing 'platform' field in JSON received from Overlay [oseq: 9]: "},
        {R"({"Command":"ExternalChatMessageRequest","Arguments":{"platform":"steam","recipient_user_id":"3"}})",
         "Missing 'content' field in JSON received from Overlay [oseq: 9]: "},
        {R"({"Command":"ExternalChatMessageRequest","Arguments":{"platform":"","recipient_user_id":"3",)"
         R"("content":"hi"}})",
         "Error while handling OverlayToClientRequest: ", "Supported platform value cannot be empty"},
        {R"({"Command":"Dance","Arguments":{}})", "Unrecognized command received from Overlay [oseq: 9]: 'Dance'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request);
        // Several rows expect the same line, so the log is cleared to keep one row from passing on
        // the line of another.
        log.clear();
        overlaySends(9, row.request);
        EXPECT_TRUE(log.contains(row.line));
        EXPECT_TRUE(log.contains(row.alsoInLine));
    }
    // A request of a million objects is refused by its count, before a document of them (about a
    // gigabyte) is built.
    std::string many = R"({"Command":"FetchProductDetails","Arguments":{"ProductIds":[{})";
    // One object is already in the text, so the loop starts at 1 and brings the total to exactly
    // 1,000,000.
    for (int index = 1; index < 1'000'000; ++index) {
        many += ",{}";
    }
    many += "]}}";
    log.clear();
    overlaySends(9, many);
    // The text also has no AllowLimitedDetails field. Getting the deserialisation line shows that
    // the request was turned down while it was read, before the fields were looked at.
    EXPECT_TRUE(log.contains("Failed to deserialize JSON received from Overlay [oseq: 9]."));
    // Work left in the Qt queue gets its chance to run before the checks for emptiness, which
    // would otherwise pass merely by being too early.
    QCoreApplication::processEvents();
    pump();
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(detailsRequests.empty());
    EXPECT_EQ(actions.size(), 0U);
}

TEST_F(OverlaysMessengerTest, AChatRequestFromTheServiceThreadIsPublishedOnTheMainThreadAndConfirmed)
{
    std::thread service([this] {
        overlaySends(21, R"({"Command":"ExternalChatMessageRequest","Arguments":{"platform":"steam",)"
                         R"("recipient_user_id":76561,"content":"gg"}})");
    });
    // Joining first means the handler has finished on the other thread before its results are read
    // here.
    service.join();
    // The answer confirms receipt at once; the action waits for the main thread.
    ASSERT_EQ(sent().size(), 1U);
    EXPECT_EQ(sent()[0].kind, Send::Kind::Response);
    EXPECT_EQ(sent()[0].sequenceNumber, 21U);
    EXPECT_EQ(sent()[0].text, "");
    pump();
    // Pumping alone delivers nothing, since the action has not been published yet. It is published
    // when processEvents runs the queued call on the main thread, and the second pump then
    // delivers it.
    EXPECT_EQ(actions.size(), 0U);
    QCoreApplication::processEvents();
    pump();
    const auto chats = actions.of<external_platforms_fundamentals::ExternalChatMessageRequestAction>();
    ASSERT_EQ(chats.size(), 1U);
    EXPECT_EQ(chats[0]->roomId().platform().str(), "steam");
    // The recipient was sent as the number 76561 and arrives as text.
    EXPECT_EQ(chats[0]->roomId().id(), "76561");
    EXPECT_EQ(chats[0]->content(), "gg");
    EXPECT_TRUE(log.contains("Passing response to overlay [rseq: 21] for external chat."));
}

// The communication service's thread, the game tracker's thread and the main thread at once: every
// request of an attached process is answered exactly once.
TEST_F(OverlaysMessengerTest, RequestsAttachesAndAnswersOnThreeThreadsLoseNothing)
{
    constexpr int overlays = 200;
    std::atomic<int> attached{0};
    std::thread tracker([this, &attached] {
        for (int pid = 1; pid <= overlays; ++pid) {
            // The remainder spreads 200 processes over the games 0 to 3, fifty each, so requests
            // of several processes can wait for the same game.
            messenger.onAboutToAttachOverlay(Pid(pid), GameReleaseKey(ProductId(std::to_string(pid % 4))));
            // Stored after the attach has returned, so the service thread, which waits for this
            // value, never asks for a process that is not yet attached.
            attached.store(pid);
        }
    });
    std::thread service([this, &attached] {
        for (int pid = 1; pid <= overlays; ++pid) {
            while (attached.load() < pid) {
                std::this_thread::yield();
            }
            requestInit(static_cast<unsigned int>(pid), pid);
        }
    });
    std::set<unsigned int> answered;
    // Requests come in at any moment, so the main thread keeps answering all four games until each
    // sequence number has been seen. Answers for a game with nobody waiting add no sends. A lost
    // request would keep this loop from ending.
    while (answered.size() < overlays) {
        for (int product = 0; product < 4; ++product) {
            messenger.initializeOverlay(ProductId(std::to_string(product)), "T");
        }
        for (const auto& send : sent()) {
            answered.insert(send.sequenceNumber);
        }
        std::this_thread::yield();
    }
    tracker.join();
    service.join();
    // The set hides repeated sequence numbers, so the plain number of sends is what shows that no
    // request was answered twice.
    EXPECT_EQ(sent().size(), static_cast<std::size_t>(overlays));
    EXPECT_EQ(answered.size(), static_cast<std::size_t>(overlays));
}

}  // namespace
}  // namespace tolvan::frontend_communication
