/*
 * Checks the one thread on which all host jobs run. Run hands in a job and waits for it up to a
 * bound; its outcome tells whether the job finished, is still running, was never started or came
 * after Stop. The same thread serves a window, whose messages go to the handler given to Start, so
 * Start has to come before any of this.
 */
#include "HostThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace workbench {
namespace {

using namespace std::chrono_literals;

TEST(HostThread, RunsEveryJobOnTheOneThreadInOrder) {
    CHostThread host;
    ASSERT_TRUE(host.Start(nullptr));
    // The jobs share ownership of both vectors. Neither needs a lock, because only the host thread
    // appends and the test reads them after Stop.
    auto order = std::make_shared<std::vector<int>>();
    auto ids = std::make_shared<std::vector<std::thread::id>>();
    std::vector<std::thread> workers;
    workers.reserve(4);
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&host, order, ids, w] {
            for (int i = 0; i < 25; ++i) {
                EXPECT_EQ(host.Run(
                              [order, ids, w, i] {
                                  // The number holds both worker and job: 213 is job 13 of worker
                                  // 2, taken apart below by dividing by 100.
                                  order->push_back(w * 100 + i);
                                  ids->push_back(std::this_thread::get_id());
                              },
                              5s),
                          CHostThread::Outcome::Done);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    host.Stop();
    ASSERT_EQ(order->size(), 100U);
    for (const std::thread::id& id : *ids) {
        EXPECT_EQ(id, ids->front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
    // Each worker's jobs ran in the order it handed them in.
    std::vector<int> last(4, -1);
    for (int entry : *order) {
        // Jobs of different workers may mix, so each is compared only with the last one of its own
        // worker; starting at -1 lets job 0 pass.
        EXPECT_GT(entry % 100, last[static_cast<std::size_t>(entry / 100)]);
        last[static_cast<std::size_t>(entry / 100)] = entry % 100;
    }
}

TEST(HostThread, AWaitOverTheBoundGivesUpWithoutLosingTheRunningJob) {
    CHostThread host;
    ASSERT_TRUE(host.Start(nullptr));
    // Shared because the first job outlives the Run that handed it in.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto ran = std::make_shared<std::atomic<int>>(0);
    // The first job blocks the thread; the second waits behind it and is dropped unrun.
    EXPECT_EQ(host.Run(
                  [released, ran] {
                      released.wait();
                      ++*ran;
                  },
                  50ms),
              CHostThread::Outcome::StillRunning);
    EXPECT_EQ(host.Run([ran] { *ran += 10; }, 50ms), CHostThread::Outcome::NotStarted);
    release->set_value();
    EXPECT_EQ(host.Run([ran] { *ran += 100; }, 5s), CHostThread::Outcome::Done);
    // The first job adds 1 and the last 100; the 10 of the dropped job must be missing, even
    // though the thread came free later.
    EXPECT_EQ(ran->load(), 101);
    host.Stop();
    EXPECT_EQ(host.Run([] {}, 1s), CHostThread::Outcome::Stopped);
}

TEST(HostThread, HandlesMessagesSentToItsWindowFromOtherThreads) {
    CHostThread host;
    auto seen = std::make_shared<std::atomic<int>>(0);
    ASSERT_TRUE(
        host.Start([seen](platform::UINT message, platform::WPARAM wParam, platform::LPARAM) {
            if (message == platform::WM_USER + 7) {
                *seen += static_cast<int>(wParam);
            }
        }));
    std::thread sender([&host, seen] {
        // SendMessageW returns only after the handler has run, while PostMessageW just queues its
        // message.
        platform::SendMessageW(host.MainWindow(), platform::WM_USER + 7, 3, 0);
        EXPECT_EQ(seen->load(), 3); // the send was handled before it returned
        platform::PostMessageW(host.MainWindow(), platform::WM_USER + 7, 4, 0);
    });
    sender.join();
    // The empty job is a way to wait: once it is done, the message posted before it has been
    // handled too, and 3 + 4 makes 7.
    EXPECT_EQ(host.Run([] {}, 5s), CHostThread::Outcome::Done);
    EXPECT_EQ(seen->load(), 7);
}

} // namespace
} // namespace workbench
