/*
 * Checks how events get from a publisher to its readers. Each reader takes out a subscription,
 * Publish puts an event in the queue of each one, and Next takes the oldest or waits up to the
 * given time. The tests also cover the text an event is sent as, the bounds on queued events and
 * on readers, and Close, which wakes a waiting reader and lets no new one in.
 */
#include "Events.h"

#include <gtest/gtest.h>

#include <thread>

namespace workbench {
namespace {

using namespace std::chrono_literals;

TEST(Events, EverySubscriberGetsEachEventInOrder) {
    CEvents events;
    auto a = events.Subscribe();
    auto b = events.Subscribe();
    ASSERT_TRUE(a && b);
    events.Publish("document", "{\"revision\":1}");
    events.Publish("beep", "{\"type\":48}");
    for (auto* subscription : {a.get(), b.get()}) {
        std::optional<Event> first = subscription->Next(1s);
        std::optional<Event> second = subscription->Next(1s);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->name, "document");
        EXPECT_EQ(second->name, "beep");
        // Both events are taken, so even a short wait must come back empty; a third event here
        // would mean one was delivered twice.
        EXPECT_FALSE(subscription->Next(10ms));
    }
    EXPECT_EQ(FormatEvent({"beep", "{}"}), "event: beep\ndata: {}\n\n");
}

TEST(Events, ASlowReaderLosesTheOldestAndTheNumberOfReadersIsBounded) {
    CEvents events;
    auto slow = events.Subscribe();
    // Five events more than the queue holds push out 0 to 4, so the first one left is 5.
    for (std::size_t i = 0; i < CEvents::kMaxQueued + 5; ++i) {
        events.Publish("n", std::to_string(i));
    }
    std::optional<Event> oldest = slow->Next(1s);
    ASSERT_TRUE(oldest);
    EXPECT_EQ(oldest->data, "5");

    std::vector<std::shared_ptr<CEvents::CSubscription>> more;
    // The slow reader already holds one place, so counting from 1 fills the rest exactly up to
    // kMaxSubscribers.
    for (std::size_t i = 1; i < CEvents::kMaxSubscribers; ++i) {
        more.push_back(events.Subscribe());
        ASSERT_TRUE(more.back());
    }
    EXPECT_FALSE(events.Subscribe());
    more.pop_back(); // a reader that went away makes room
    EXPECT_TRUE(events.Subscribe());
}

TEST(Events, CloseEndsAWaitingReaderAtOnce) {
    CEvents events;
    auto subscription = events.Subscribe();
    std::thread closer([&events] {
        std::this_thread::sleep_for(20ms);
        events.Close();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(subscription->Next(10s));
    // Next would wait ten seconds by itself; ending in under five shows that Close woke it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(subscription->Closed());
    closer.join();
    EXPECT_FALSE(events.Subscribe());
}

} // namespace
} // namespace workbench
