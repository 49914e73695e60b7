// The event stream to the pages: each event has a name and a JSON text, and goes to every
// subscriber. A subscriber that stops reading loses the oldest events, never blocks the host.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace workbench {

struct Event {
    std::string name;
    std::string data; // JSON, one line
};

class CEvents {
public:
    class CSubscription;

    // Sends the event to every subscriber. [any thread]
    void Publish(const std::string& name, const std::string& data);
    // A new subscriber, or null when kMaxSubscribers are reading already (each one holds an
    // HTTP worker). [any thread]
    std::shared_ptr<CSubscription> Subscribe();
    // Ends every subscription: their waits return at once. [any thread]
    void Close();

    static constexpr std::size_t kMaxSubscribers = 8;
    static constexpr std::size_t kMaxQueued = 1000;

private:
    std::mutex mutex;
    std::vector<std::weak_ptr<CSubscription>> subscribers;
    bool closed = false;
};

class CEvents::CSubscription {
public:
    // The next event, waiting up to the time; nullopt when none came or the stream is closed.
    std::optional<Event> Next(std::chrono::milliseconds wait);
    bool Closed();

private:
    friend class CEvents;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Event> events;
    bool closed = false;
};

// The wire form of an event: "event: NAME\ndata: JSON\n\n".
std::string FormatEvent(const Event& event);

} // namespace workbench
