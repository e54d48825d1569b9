#include "common/helper_thread.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace loopcheck {
namespace {

// The work runs on a thread of its own, the join waits for it, and while it runs it may use
// every core the process may use, not just the ones it was started on.
TEST(HelperThread, RunsTheWorkOnAnyCoreAndJoinWaitsForIt) {
  cpu_set_t process;
  ASSERT_EQ(sched_getaffinity(0, sizeof process, &process), 0);
  std::atomic<bool> done = false;
  cpu_set_t seen;
  CPU_ZERO(&seen);
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id runner;
  HelperThread helper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    runner = std::this_thread::get_id();
    sched_getaffinity(0, sizeof seen, &seen);
    done = true;
  });
  EXPECT_TRUE(helper.joinable());
  helper.join();
  EXPECT_TRUE(done);
  EXPECT_FALSE(helper.joinable());
  EXPECT_NE(runner, caller);
  EXPECT_TRUE(CPU_EQUAL(&seen, &process));
}

TEST(HelperThread, MovesAndJoinsOnDestruction) {
  std::atomic<bool> first_done = false;
  std::atomic<bool> second_done = false;
  {
    HelperThread first([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      first_done = true;
    });
    HelperThread second(std::move(first));
    EXPECT_FALSE(first.joinable());  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_TRUE(second.joinable());
    // Taking on other work waits for the work it held.
    second = HelperThread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      second_done = true;
    });
    EXPECT_TRUE(first_done);
  }
  EXPECT_TRUE(second_done);
  const HelperThread none;
  EXPECT_FALSE(none.joinable());
}

// What the work throws comes back from join(), once; a helper left without a join drops it.
TEST(HelperThread, JoinPassesOnWhatTheWorkThrew) {
  HelperThread failing([] { throw std::runtime_error("work failed"); });
  try {
    failing.join();
    ADD_FAILURE() << "join() did not throw";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "work failed");
  }
  EXPECT_FALSE(failing.joinable());
  EXPECT_NO_THROW(failing.join());
  {
    const HelperThread dropped([] { throw std::runtime_error("dropped"); });
  }
}

// A helper made only if possible either runs the work, or runs nothing and says so, so that the
// caller does the work: the work is never done twice or lost.
TEST(HelperThread, IfPossibleRunsTheWorkOrLeavesItToTheCaller) {
  std::atomic<int> runs = 0;
  HelperThread helper = HelperThread::if_possible([&] { ++runs; });
  const bool started = helper.joinable();
  helper.join();
  EXPECT_EQ(runs, started ? 1 : 0);
  if (std::thread::hardware_concurrency() >= 2) {
    EXPECT_TRUE(started);
  }
}

}  // namespace
}  // namespace loopcheck
