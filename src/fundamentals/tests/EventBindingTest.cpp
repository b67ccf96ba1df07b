/*
 * Checks that EventHandlerBinder and EventForwarder keep their delegates on Poco events only while
 * the binder or forwarder itself exists. Receiver keeps copies of the values it gets, while
 * Recorder keeps senders and argument addresses, which shows whether forwarding hands on the very
 * same object. Events and receivers are declared before the binder or forwarder that connects
 * them, so reverse destruction detaches the delegates while both ends are still alive.
 */
#include "fundamentals/EventForwarder.h"
#include "fundamentals/EventHandlerBinder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvan::fundamentals {
namespace {

using IntEvent = Poco::BasicEvent<const int, Poco::FastMutex>;
using TextEvent = Poco::BasicEvent<std::string, Poco::FastMutex>;

// These handlers take no sender, so their delegates need false as the third template argument. The
// parameter types follow the events: const int& for IntEvent, std::string& for TextEvent.
struct Receiver {
    void onNumber(const int& value) { numbers.push_back(value); }
    void onText(std::string& text) { texts.push_back(text); }

    std::vector<int> numbers;
    std::vector<std::string> texts;
};

// Records every notification of an event with its sender and the address of its argument.
struct Recorder {
    explicit Recorder(std::string name) : name(std::move(name)) {}
    void onNotify(const void* sender, std::string& arguments)
    {
        senders.push_back(sender);
        argumentAddresses.push_back(&arguments);
        if (log) {
            log->push_back(name);
        }
    }

    std::string name;
    std::vector<const void*> senders;
    std::vector<const std::string*> argumentAddresses;
    // Not owned. Several recorders may share one log to show the order between them; while it is
    // null, no names are written.
    std::vector<std::string>* log = nullptr;
};

TEST(EventHandlerBinderTest, HandlersReceiveNotificationsUntilTheBinderGoes)
{
    IntEvent numbers;
    TextEvent texts;
    Receiver receiver;
    {
        EventHandlerBinder binder;
        binder.bind(numbers, Poco::Delegate<Receiver, const int, false>(&receiver, &Receiver::onNumber));
        binder.bind(texts, Poco::Delegate<Receiver, std::string, false>(&receiver, &Receiver::onText));
        numbers.notify(nullptr, 7);
        // TextEvent passes its argument as a non-const reference, so it needs a named string,
        // whereas IntEvent can take the literal 7.
        std::string text = "hello";
        texts.notify(nullptr, text);
        EXPECT_EQ(receiver.numbers, std::vector<int>{7});
        EXPECT_EQ(receiver.texts, std::vector<std::string>{"hello"});
    }
    numbers.notify(nullptr, 8);
    std::string text = "gone";
    texts.notify(nullptr, text);
    EXPECT_EQ(receiver.numbers, std::vector<int>{7});
    EXPECT_EQ(receiver.texts, std::vector<std::string>{"hello"});
    // Empty events prove that the delegates were removed, not merely silenced.
    EXPECT_TRUE(numbers.empty());
    EXPECT_TRUE(texts.empty());
}

TEST(EventHandlerBinderTest, UnbindingLeavesOtherDelegatesOfTheEvent)
{
    IntEvent numbers;
    Receiver bound;
    Receiver other;
    // Attached directly, so the binder knows nothing of it: 1 reaches both receivers, and 2, sent
    // after the binder has gone, reaches only this one.
    numbers += Poco::Delegate<Receiver, const int, false>(&other, &Receiver::onNumber);
    {
        EventHandlerBinder binder;
        binder.bind(numbers, Poco::Delegate<Receiver, const int, false>(&bound, &Receiver::onNumber));
        numbers.notify(nullptr, 1);
    }
    numbers.notify(nullptr, 2);
    EXPECT_EQ(bound.numbers, std::vector<int>{1});
    EXPECT_EQ(other.numbers, (std::vector<int>{1, 2}));
}

TEST(EventForwarderTest, RepeatsNotificationsWithTheSameSenderAndArguments)
{
    TextEvent source;
    TextEvent target;
    Recorder recorder("target");
    target += Poco::Delegate<Recorder, std::string>(&recorder, &Recorder::onNotify);
    // Only the address matters, as a sender that can be recognised on the other side.
    const int senderObject = 0;
    std::string arguments = "job finished";
    {
        EventForwarder forwarder;
        forwarder.bind(source, target);
        source.notify(&senderObject, arguments);
        ASSERT_EQ(recorder.senders.size(), 1u);
        EXPECT_EQ(recorder.senders[0], &senderObject);
        EXPECT_EQ(recorder.argumentAddresses[0], &arguments);
    }
    // The recorder is still attached to target, so a count that stays at 1 shows that the link
    // from source to target has gone.
    source.notify(&senderObject, arguments);
    EXPECT_EQ(recorder.senders.size(), 1u);
    EXPECT_TRUE(source.empty());
}

TEST(EventForwarderTest, OneSourceToTwoTargetsInBindingOrder)
{
    TextEvent source;
    TextEvent first;
    TextEvent second;
    std::vector<std::string> order;
    Recorder firstRecorder("first");
    Recorder secondRecorder("second");
    firstRecorder.log = &order;
    secondRecorder.log = &order;
    first += Poco::Delegate<Recorder, std::string>(&firstRecorder, &Recorder::onNotify);
    second += Poco::Delegate<Recorder, std::string>(&secondRecorder, &Recorder::onNotify);

    EventForwarder forwarder;
    forwarder.bind(source, first);
    forwarder.bind(source, second);
    std::string arguments = "x";
    source.notify(nullptr, arguments);
    // The second round shows that the order holds for each notification: first, second, then
    // first, second again.
    source.notify(nullptr, arguments);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "first", "second"}));
}

TEST(EventForwarderTest, ForwardsConstArguments)
{
    IntEvent source;
    IntEvent target;
    Receiver receiver;
    EventHandlerBinder binder;
    binder.bind(target, Poco::Delegate<Receiver, const int, false>(&receiver, &Receiver::onNumber));
    EventForwarder forwarder;
    forwarder.bind(source, target);
    // 42 passes through both links: the forwarder carries it from source to target, and the
    // binder's delegate from target to the receiver.
    source.notify(nullptr, 42);
    EXPECT_EQ(receiver.numbers, std::vector<int>{42});
}

}  // namespace
}  // namespace tolvan::fundamentals
