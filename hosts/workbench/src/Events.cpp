/*
 * Hands each published event to the live subscriptions, whose readers take it out with Next. The
 * hub keeps weak pointers, so a subscription lasts as long as its reader holds it, and each has
 * its own lock, queue and condition. Publish and Close collect the live ones under the hub's lock
 * and release it before they touch a subscription, so the two kinds of lock are never held
 * together.
 */
#include "Events.h"

#include <algorithm>

namespace workbench {

void CEvents::Publish(const std::string& name, const std::string& data) {
    std::vector<std::shared_ptr<CSubscription>> live;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::weak_ptr<CSubscription>& each : subscribers) {
            if (auto subscription = each.lock()) {
                live.push_back(std::move(subscription));
            }
        }
    }
    for (const std::shared_ptr<CSubscription>& subscription : live) {
        {
            std::lock_guard<std::mutex> lock(subscription->mutex);
            // At 1000 queued events the oldest goes before the new one is added, so the queue
            // stays at 1000.
            if (subscription->events.size() >= kMaxQueued) {
                subscription->events.pop_front();
            }
            subscription->events.push_back({name, data});
        }
        subscription->arrived.notify_all();
    }
}

std::shared_ptr<CEvents::CSubscription> CEvents::Subscribe() {
    std::lock_guard<std::mutex> lock(mutex);
    // Expired entries go before the count, so a reader that has left frees its place for this one.
    subscribers.erase(
        std::remove_if(subscribers.begin(), subscribers.end(),
                       [](const std::weak_ptr<CSubscription>& each) { return each.expired(); }),
        subscribers.end());
    if (closed || subscribers.size() >= kMaxSubscribers) {
        return nullptr;
    }
    auto subscription = std::make_shared<CSubscription>();
    subscribers.push_back(subscription);
    return subscription;
}

void CEvents::Close() {
    std::vector<std::shared_ptr<CSubscription>> live;
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        for (const std::weak_ptr<CSubscription>& each : subscribers) {
            if (auto subscription = each.lock()) {
                live.push_back(std::move(subscription));
            }
        }
    }
    for (const std::shared_ptr<CSubscription>& subscription : live) {
        {
            // Set under the lock, so a reader between testing its condition and going to sleep
            // cannot miss the wake-up.
            std::lock_guard<std::mutex> lock(subscription->mutex);
            subscription->closed = true;
        }
        subscription->arrived.notify_all();
    }
}

std::optional<Event> CEvents::CSubscription::Next(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex);
    arrived.wait_for(lock, wait, [&] { return closed || !events.empty(); });
    // Events queued before Close are still handed out; an empty result may be a timeout or the
    // end, which Closed tells apart.
    if (events.empty()) {
        return std::nullopt;
    }
    Event event = std::move(events.front());
    events.pop_front();
    return event;
}

bool CEvents::CSubscription::Closed() {
    std::lock_guard<std::mutex> lock(mutex);
    return closed;
}

std::string FormatEvent(const Event& event) {
    return "event: " + event.name + "\ndata: " + event.data + "\n\n";
}

} // namespace workbench
