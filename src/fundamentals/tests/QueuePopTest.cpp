/*
 * Tests queuePop, which removes the next element of a std::queue or std::priority_queue and
 * returns it in one call. It covers the order of the elements, element types that cannot be
 * copied, and the error for an empty container.
 */
#include "fundamentals/QueuePop.h"

#include "error_handling/TracedError.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <queue>
#include <string>

namespace tolvan::fundamentals::container_algorithms {
namespace {

TEST(QueuePopTest, QueueGivesItsFrontInOrder)
{
    std::queue<std::pair<std::string, std::string>> queue;
    queue.emplace("first", "1");
    queue.emplace("second", "2");
    EXPECT_EQ(queuePop(queue).first, "first");
    EXPECT_EQ(queuePop(queue).first, "second");
    EXPECT_TRUE(queue.empty());
}

TEST(QueuePopTest, PriorityQueueGivesTheGreatestByItsComparison)
{
    std::priority_queue<int> greatestFirst;
    // std::greater reverses the comparison, so the smallest value is on top.
    std::priority_queue<int, std::vector<int>, std::greater<>> smallestFirst;
    for (const int value : {3, 9, 1, 7}) {
        greatestFirst.push(value);
        smallestFirst.push(value);
    }
    EXPECT_EQ(queuePop(greatestFirst), 9);
    EXPECT_EQ(queuePop(greatestFirst), 7);
    EXPECT_EQ(queuePop(smallestFirst), 1);
    EXPECT_EQ(queuePop(smallestFirst), 3);
    // Four values went in and 9 and 7 came out, so 3 and 1 remain with 3 on top.
    EXPECT_EQ(greatestFirst.size(), 2u);
    EXPECT_EQ(greatestFirst.top(), 3);
}

TEST(QueuePopTest, MoveOnlyElementsPassThrough)
{
    // A unique_ptr cannot be copied, so this compiles only if queuePop moves the element out.
    std::queue<std::unique_ptr<std::string>> queue;
    queue.push(std::make_unique<std::string>("payload"));
    const auto element = queuePop(queue);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(*element, "payload");

    struct ByLength {
        // Both pointers are dereferenced, so the heap must not compare an element that has been
        // moved from. A shorter text counts as less, which brings the longest out first.
        bool operator()(const std::unique_ptr<std::string>& a, const std::unique_ptr<std::string>& b) const
        {
            return a->size() < b->size();
        }
    };
    std::priority_queue<std::unique_ptr<std::string>, std::vector<std::unique_ptr<std::string>>, ByLength> heap;
    for (const char* text : {"ab", "abcd", "a", "abc"}) {
        heap.push(std::make_unique<std::string>(text));
    }
    EXPECT_EQ(*queuePop(heap), "abcd");
    EXPECT_EQ(*queuePop(heap), "abc");
    EXPECT_EQ(*queuePop(heap), "ab");
}

TEST(QueuePopTest, EmptyQueuesThrowAndStayEmpty)
{
    std::queue<std::string> queue;
    std::priority_queue<int> heap;
    // std::function gives the two lambdas one type, so the same loop can check both containers.
    const std::function<void()> pops[] = {[&] { queuePop(queue); }, [&] { queuePop(heap); }};
    for (const auto& pop : pops) {
        try {
            pop();
            // Reached only if the pop returns normally, which would otherwise let the test pass.
            ADD_FAILURE() << "nothing thrown";
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), "Attempting to get first element from empty queue.");
        }
    }
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(heap.empty());
}

}  // namespace
}  // namespace tolvan::fundamentals::container_algorithms
