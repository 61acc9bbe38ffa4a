#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <thread>
#include <vector>

#include "api/work_queue.h"

namespace orvel {
namespace {

TEST(WorkQueue, OneJobAtATimeInTheOrderTheyCame) {
  WorkQueue queue(16);
  std::atomic<int> inside{0}, most{0};
  std::vector<int> order;
  std::mutex orderLock;
  auto first = queue.enter();
  ASSERT_TRUE(first.has_value());
  std::vector<std::thread> jobs;
  for (int i = 0; i < 8; ++i) {
    jobs.emplace_back([&, i] {
      auto turn = queue.enter();
      ASSERT_TRUE(turn.has_value());
      int now = ++inside;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      {
        std::lock_guard<std::mutex> g(orderLock);
        order.push_back(i);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      --inside;
    });
    // Each job takes its ticket before the next starts, so the order is known.
    for (int wait = 0; wait < 2000 && queue.load().waiting < static_cast<std::size_t>(i + 1); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(queue.load().running, 1u);
  EXPECT_EQ(queue.load().waiting, 8u);
  first.reset();
  for (auto& j : jobs) j.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(queue.load().running, 0u);
  EXPECT_EQ(queue.load().waiting, 0u);
}

TEST(WorkQueue, AFullQueueTurnsTheNextAwayAtOnce) {
  WorkQueue queue(2);
  auto running = queue.enter();
  ASSERT_TRUE(running.has_value());
  std::vector<std::thread> waiting;
  for (int i = 0; i < 2; ++i) waiting.emplace_back([&] { auto t = queue.enter(); EXPECT_TRUE(t.has_value()); });
  for (int wait = 0; wait < 2000 && queue.load().waiting < 2; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(queue.load().waiting, 2u);
  EXPECT_FALSE(queue.enter().has_value());
  running.reset();
  for (auto& t : waiting) t.join();
  EXPECT_TRUE(queue.enter().has_value()) << "room again once the queue drained";
}

}  // namespace
}  // namespace orvel
