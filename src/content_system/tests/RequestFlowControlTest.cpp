/*
 * Checks how RequestFlowControl passes requests from its queue to a sender. enqueue stores what
 * names a request; a pass of promote takes the front entry, has the two factories make its HTTP
 * request and its listener, and sends them; removeAnswered then takes the request off the
 * outstanding list and makes room. The sender here records and does not answer, so an answer is
 * whatever a test reports through removeAnswered. Abort, pause and the limit decide whether a pass
 * sends at all.
 */
#include "content_system/internals/downloader/RequestFlowControl.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "http/ResponseListener.h"
#include "service_library/LogCapture.h"
#include "test_support/UnusedRequestSender.h"

#include <Poco/NotificationQueue.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::content_system::internals {
namespace {

// Keeps what it was given to send; answers nothing.
class FlowControlRecordingSender : public test_support::UnusedRequestSender {
public:
    void sendRequest(http::HttpRequest& request, std::shared_ptr<http::ResponseListener> listener) override
    {
        sent.push_back(request);
        listeners.push_back(std::move(listener));
    }

    // Both lists grow together in sendRequest, so sent[i] belongs to listeners[i].
    std::vector<http::HttpRequest> sent;
    std::vector<std::shared_ptr<http::ResponseListener>> listeners;
};

// Keeps the stop flag and the callback queue it was made with, so that a test can look at them
// after the control is gone.
class FlowControlListener : public http::ResponseListener {
public:
    FlowControlListener(RequestFlowControl::StopFlag stop, RequestFlowControl::CallbackQueue callbacks)
        : stopFlag(std::move(stop)), callbackQueue(std::move(callbacks))
    {
    }
    void onResponse(const http::HttpRequest&, const http::HttpResponse&) override {}
    void onError(const http::HttpRequest&, const ErrorType&, const fundamentals::Optional<http::HttpResponse>&) override
    {
    }

    RequestFlowControl::StopFlag stopFlag;
    RequestFlowControl::CallbackQueue callbackQueue;
};

// All these requests share one product and one file; the id alone sets the last two numbers, so id
// 5 gives 5 / 4 = 1 and 5 % 4 = 1. Tests that need several files or products overwrite those
// fields.
RequestFlowControl::RequestData flowControlRequest(std::uint64_t id)
{
    return RequestFlowControl::RequestData{id, fundamentals::ProductId("1207"),
                                           PhysicalDownloadId{3, "file.bin", id / 4, id % 4},
                                           downloader::PermanentDownloadFailureType::None, ""};
}

http::HttpRequest flowControlHttpRequest(const QString& path)
{
    http::HttpRequest request(false, http::HttpRequest::Type::GameDownload, http::HttpRequest::Priority::Medium);
    request.path = path;
    return request;
}

class RequestFlowControlTest : public ::testing::Test {
protected:
    RequestFlowControl::ListenerFactory factory()
    {
        // Both factories capture the fixture and write to its members, so neither may outlive it.
        return [this](const RequestFlowControl::RequestData& data, const RequestFlowControl::StopFlag& stop,
                      const RequestFlowControl::CallbackQueue& callbacks) {
            madeFor.push_back(data.physicalDownloadId);
            return std::make_shared<FlowControlListener>(stop, callbacks);
        };
    }
    // Makes each request as it is sent, at the path named for its id ("/chunk/<id>" unless named).
    RequestFlowControl::RequestFactory requests()
    {
        return [this](const RequestFlowControl::RequestData& data) -> std::optional<http::HttpRequest> {
            ++made;
            const auto named = paths.find(data.downloadInProgressId);
            return flowControlHttpRequest(named != paths.end() ? named->second
                                                               : QString("/chunk/%1").arg(data.downloadInProgressId));
        };
    }

    FlowControlRecordingSender m_sender;
    fundamentals::AbortSignal m_abort;
    fundamentals::PauseSignal m_pause;
    std::vector<PhysicalDownloadId> madeFor;
    std::map<std::uint64_t, QString> paths;
    std::size_t made = 0;
};

TEST_F(RequestFlowControlTest, PromotesOneRequestPerPassUpToTheLimit)
{
    // Two requests more than the limit are queued, so that two stay behind when the control is
    // full.
    RequestFlowControl control(m_sender, 30);
    for (std::uint64_t id = 0; id < 32; ++id) {
        control.enqueue(flowControlRequest(id));
    }
    int passes = 0;
    while (control.outstandingRequests().size() < 30) {
        // ASSERT ends the test if a pass sends nothing; the loop would otherwise go on for ever.
        ASSERT_TRUE(control.promote(m_abort, m_pause, requests(), factory()));
        ++passes;
    }
    EXPECT_EQ(passes, 30);
    EXPECT_FALSE(control.promote(m_abort, m_pause, requests(), factory()));
    EXPECT_EQ(control.queuedCount(), 2U);
    ASSERT_EQ(m_sender.sent.size(), 30U);
    EXPECT_EQ(m_sender.sent.front().path, "/chunk/0");
    EXPECT_EQ(m_sender.sent.back().path, "/chunk/29");
    EXPECT_EQ(madeFor[5], (PhysicalDownloadId{3, "file.bin", 1, 1}));

    // An answer makes room for one more; the answered request leaves the outstanding list.
    control.removeAnswered(m_sender.sent[4]);
    // Of 30 outstanding requests one is answered, which leaves 29; the next pass sends id 30, the
    // older of the two in the queue.
    EXPECT_EQ(control.outstandingRequests().size(), 29U);
    EXPECT_TRUE(control.promote(m_abort, m_pause, requests(), factory()));
    EXPECT_EQ(m_sender.sent.back().path, "/chunk/30");
    EXPECT_EQ(std::count(control.outstandingRequests().begin(), control.outstandingRequests().end(), m_sender.sent[4]),
              0);
}

// A queued request is what names it: its HTTP request is made as it is sent, once; one that names
// nothing in progress any more fails the download and sends nothing: dropped, it would leave its
// bytes unasked and the download could end as done without them.
TEST_F(RequestFlowControlTest, ARequestIsMadeWhenItIsSentAndOneThatNamesNothingFailsTheDownload)
{
    RequestFlowControl control(m_sender, 30);
    for (std::uint64_t id = 0; id < 3; ++id) {
        control.enqueue(flowControlRequest(id));
    }
    EXPECT_EQ(made, 0U);
    ASSERT_TRUE(control.promote(m_abort, m_pause, requests(), factory()));
    EXPECT_EQ(made, 1U);
    service_library::LogCapture capture;
    // The factory's empty answer comes after the entry has left the queue: of three entries one
    // was sent, this one is lost to the exception and one remains. The outstanding list and the
    // sender are not touched.
    EXPECT_THROW(control.promote(
                     m_abort, m_pause,
                     [](const RequestFlowControl::RequestData&) { return std::optional<http::HttpRequest>(); },
                     factory()),
                 error_handling::TracedError);
    EXPECT_EQ(capture.count("names nothing in progress; the download stops"), 1U);
    EXPECT_EQ(control.queuedCount(), 1U);
    EXPECT_EQ(m_sender.sent.size(), 1U);
    EXPECT_EQ(control.outstandingRequests().size(), 1U);
    // Passes after the failure work on: id 1 is not tried again and id 2 goes out.
    ASSERT_TRUE(control.promote(m_abort, m_pause, requests(), factory()));
    EXPECT_EQ(made, 2U);
    ASSERT_EQ(m_sender.sent.size(), 2U);
    EXPECT_EQ(m_sender.sent[1].path, "/chunk/2");
    EXPECT_EQ(control.outstandingRequests().size(), 2U);
    // Two listeners for three entries: none was made for the entry without a request.
    EXPECT_EQ(madeFor.size(), 2U);
}

// Files of several requests take turns in lanes, each file's requests in their order; a file done
// gives its lane to the next. Rows: the files (name, requests), the lanes, the order sent.
TEST_F(RequestFlowControlTest, InterleavedFilesTakeTurnsInLanesEachInItsOrder)
{
    struct Row {
        std::vector<std::pair<std::string, std::uint64_t>> files;
        std::size_t lanes;
        std::vector<std::string> expected;
    };
    // In the second row the lanes start with a and b. After a0, b0 and a1 file b is done, so its
    // lane goes to c, which sends c0; a is done then, and c1 follows alone. In the third row eight
    // lanes serve three files, so each file gets a turn from the start.
    const std::vector<Row> rows{
        {{{"a", 3}, {"b", 2}}, 2, {"a0", "b0", "a1", "b1", "a2"}},
        {{{"a", 2}, {"b", 1}, {"c", 2}}, 2, {"a0", "b0", "a1", "c0", "c1"}},
        {{{"a", 2}, {"b", 2}, {"c", 1}}, 8, {"a0", "b0", "c0", "a1", "b1"}},
        // One lane, or none, keeps the order as it was.
        {{{"a", 2}, {"b", 2}}, 1, {"a0", "a1", "b0", "b1"}},
        {{{"a", 2}, {"b", 1}}, 0, {"a0", "a1", "b0"}},
        {{{"a", 3}}, 4, {"a0", "a1", "a2"}},
    };
    std::uint64_t next = 0;
    for (const Row& row : rows) {
        FlowControlRecordingSender sender;
        // Nothing is answered here, so the limit has to hold a whole row at once; a low one would
        // end the loop below with requests still queued.
        RequestFlowControl control(sender, RequestFlowControl::maximumLimit);
        for (const auto& [name, count] : row.files) {
            for (std::uint64_t index = 0; index < count; ++index) {
                RequestFlowControl::RequestData data = flowControlRequest(next++);
                data.physicalDownloadId.filePath = name;
                paths[data.downloadInProgressId] = QString::fromStdString(name + std::to_string(index));
                control.enqueue(std::move(data));
            }
        }
        // Called once the whole row is queued and before anything is sent, so the order sent is
        // the interleaved one throughout.
        control.interleaveFiles(row.lanes);
        while (control.promote(m_abort, m_pause, requests(), factory())) {
        }
        std::vector<std::string> sent;
        for (const auto& request : sender.sent) {
            sent.push_back(request.path.toStdString());
        }
        EXPECT_EQ(sent, row.expected) << "lanes " << row.lanes;
    }
}

// The same file of another product is another file.
TEST_F(RequestFlowControlTest, InterleavingTellsTheFilesOfProductsApart)
{
    RequestFlowControl control(m_sender, RequestFlowControl::maximumLimit);
    for (const char* product : {"1207", "1207", "1300", "1300"}) {
        RequestFlowControl::RequestData data = flowControlRequest(control.queuedCount());
        data.productId = fundamentals::ProductId(product);
        paths[data.downloadInProgressId] = QString(product);
        control.enqueue(std::move(data));
    }
    // The file path is the same in all four; told apart by path alone, they would form one file
    // and go out as 1207, 1207, 1300, 1300.
    control.interleaveFiles(2);
    while (control.promote(m_abort, m_pause, requests(), factory())) {
    }
    ASSERT_EQ(m_sender.sent.size(), 4U);
    EXPECT_EQ(m_sender.sent[0].path, "1207");
    EXPECT_EQ(m_sender.sent[1].path, "1300");
    EXPECT_EQ(m_sender.sent[2].path, "1207");
    EXPECT_EQ(m_sender.sent[3].path, "1300");
}

TEST_F(RequestFlowControlTest, NothingIsPromotedWhilePausedOrAborted)
{
    RequestFlowControl control(m_sender, 30);
    control.enqueue(flowControlRequest(0));
    m_pause.pause();
    EXPECT_FALSE(control.promote(m_abort, m_pause, requests(), factory()));
    // Lifted before the abort is signalled, so that each refusal has a single cause.
    m_pause.unpause();
    m_abort.signal(fundamentals::AbortReason::ClientShutdown);
    EXPECT_FALSE(control.promote(m_abort, m_pause, requests(), factory()));
    EXPECT_TRUE(m_sender.sent.empty());
    m_abort.reset();
    // The refused passes kept the request in the queue, and it goes out once both signals are
    // lifted. The last pass finds the queue empty.
    EXPECT_TRUE(control.promote(m_abort, m_pause, requests(), factory()));
    EXPECT_FALSE(control.promote(m_abort, m_pause, requests(), factory()));
}

TEST_F(RequestFlowControlTest, TheLimitFollowsRetriesAndWholeSubChunks)
{
    RequestFlowControl control(m_sender, 30);
    for (int retry = 0; retry < 3; ++retry) {
        control.onRetry();
    }
    EXPECT_EQ(control.limit(), 27U);
    for (int whole = 0; whole < 40; ++whole) {
        control.onWholeSubChunk();
    }
    // Counted one by one, 27 + 40 would be 67, and 30 + 31 below would be 61; the limit stops at
    // 60 in both.
    EXPECT_EQ(control.limit(), 60U);

    RequestFlowControl fresh(m_sender, 30);
    for (int whole = 0; whole < 31; ++whole) {
        fresh.onWholeSubChunk();
    }
    EXPECT_EQ(fresh.limit(), 60U);

    RequestFlowControl narrow(m_sender, 2);
    narrow.onRetry();
    // The limit does not fall below 1; at 0 no pass could send anything.
    EXPECT_EQ(narrow.limit(), 1U);
    narrow.onRetry();
    EXPECT_EQ(narrow.limit(), 1U);
}

TEST_F(RequestFlowControlTest, AnAnswerThatIsNotOutstandingIsLoggedAndChangesNothing)
{
    RequestFlowControl control(m_sender, 30);
    control.enqueue(flowControlRequest(0));
    ASSERT_TRUE(control.promote(m_abort, m_pause, requests(), factory()));
    const http::HttpRequest stranger = flowControlHttpRequest("/chunk/9");
    service_library::LogCapture capture;
    control.removeAnswered(stranger);
    control.removeAnswered(m_sender.sent[0]);
    // A second answer to the same request finds it gone, so it is logged like the stranger, which
    // makes two lines.
    control.removeAnswered(m_sender.sent[0]);
    EXPECT_TRUE(control.outstandingRequests().empty());
    EXPECT_EQ(capture.count("is not among the"), 2U);
}

TEST_F(RequestFlowControlTest, ListenersKeepTheStopFlagAndSeeItSetWhenTheControlGoes)
{
    std::shared_ptr<FlowControlListener> listener;
    {
        RequestFlowControl control(m_sender, 30);
        control.enqueue(flowControlRequest(0));
        ASSERT_TRUE(control.promote(m_abort, m_pause, requests(), factory()));
        listener = std::static_pointer_cast<FlowControlListener>(m_sender.listeners.front());
        EXPECT_FALSE(listener->stopFlag->load());
        EXPECT_EQ(listener->callbackQueue, control.callbackQueue());
    }
    // The destructor of the control sets the flag. The listener's own copies keep the flag and the
    // queue usable after that. enqueueNotification takes over the raw pointer, so nothing here has
    // to delete it.
    EXPECT_TRUE(listener->stopFlag->load());
    listener->callbackQueue->enqueueNotification(new Poco::Notification);
    EXPECT_EQ(listener->callbackQueue->size(), 1);
}

}  // namespace
}  // namespace tolvan::content_system::internals
