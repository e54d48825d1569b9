#include "common/task_group.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace loopcheck {
namespace {

using namespace std::chrono_literals;

// Whether the thread `tid` of this process is still there.
bool thread_alive(pid_t tid) {
  return ::access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0;
}

// Whether a thread that has been joined is gone: the kernel wakes the joiner as the thread exits,
// and may drop its entry a moment later.
bool thread_gone(pid_t tid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (thread_alive(tid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(CpuQuota, GrantsTheQuotaOverThePeriodRoundedUp) {
  struct Case {
    std::string_view cpu_max;
    std::optional<unsigned> cpus;
  };
  const Case cases[] = {
      {"max 100000\n", std::nullopt}, {"100000 100000\n", 1u},        {"50000 100000\n", 1u},
      {"150000 100000\n", 2u},        {"400000 100000", 4u},          {"", std::nullopt},
      {"0 100000\n", std::nullopt},   {"12x 100000\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cpus_of_quota(c.cpu_max), c.cpus) << c.cpu_max;
}

TEST(UsableCpus, CountsOnlyTheCpusTheAffinityMaskAllows) {
  EXPECT_GE(usable_cpus(), 1u);
  // On a thread that may run on one CPU alone, as under `taskset -c 0`.
  unsigned narrowed = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<int>(sched_getcpu()), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    narrowed = usable_cpus();
  }).join();
  EXPECT_EQ(narrowed, 1u);
}

// With one thread, jobs run on the thread that waits, in the order they were given, when it
// waits: the run is the one-thread run.
TEST(TaskGroup, WithOneThreadJobsRunInOrderOnTheWaitingThread) {
  ThreadPool pool(1);
  TaskGroup group(pool);
  std::vector<int> order;
  std::vector<std::thread::id> ran_on;
  for (int job = 0; job < 5; ++job) {
    group.run([&, job] {
      order.push_back(job);
      ran_on.push_back(std::this_thread::get_id());
      return Status();
    });
  }
  EXPECT_TRUE(order.empty());
  ASSERT_TRUE(group.wait().ok());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  for (const std::thread::id id : ran_on) EXPECT_EQ(id, std::this_thread::get_id());
}

// With more threads, jobs run beside the thread that gives them, at most on as many threads as
// the pool has, and none of those threads outlives the pool.
TEST(TaskGroup, JobsRunBesideTheCallerOnNoMoreThreadsThanThePoolHas) {
  std::vector<pid_t> seen;
  {
    ThreadPool pool(3);
    TaskGroup group(pool);
    std::atomic<int> running = 0;
    std::atomic<int> most_running = 0;
    std::atomic<bool> release = false;
    std::mutex seen_mutex;
    for (int job = 0; job < 8; ++job) {
      group.run([&] {
        const int now = ++running;
        for (int most = most_running;
             now > most && !most_running.compare_exchange_weak(most, now);) {
        }
        {
          const std::lock_guard lock(seen_mutex);
          seen.push_back(::gettid());
        }
        // The first jobs hold their threads until the caller has seen two at work.
        while (!release) std::this_thread::sleep_for(1ms);
        --running;
        return Status();
      });
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (running < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(running, 2);
    release = true;
    ASSERT_TRUE(group.wait().ok());
    EXPECT_EQ(seen.size(), 8u);
    // The two threads of the pool, and the waiting thread for what they left.
    EXPECT_LE(most_running, 3);
  }
  for (const pid_t tid : seen) {
    if (tid != ::gettid()) {
      EXPECT_TRUE(thread_gone(tid)) << tid;
    }
  }
}

// The first failure comes back from wait(); the jobs not yet begun are dropped, and the running
// ones are told to stop.
TEST(TaskGroup, TheFirstFailureStopsTheRestAndComesBack) {
  for (const unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    ThreadPool pool(threads);
    TaskGroup group(pool);
    std::atomic<bool> told_to_stop = false;
    std::atomic<int> later_jobs_run = 0;
    std::atomic<bool> failed = false;
    if (threads > 1) {
      // A long job on the other thread, which stops once told to.
      group.run([&] {
        while (!group.stopping()) std::this_thread::sleep_for(1ms);
        told_to_stop = true;
        return Status(Error{"second failure"});
      });
    }
    group.run([&] {
      failed = true;
      return Status(Error{"first failure"});
    });
    for (int job = 0; job < 3; ++job) {
      group.run([&] {
        ++later_jobs_run;
        return Status();
      });
    }
    const Status status = group.wait();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "first failure");
    EXPECT_TRUE(failed);
    EXPECT_EQ(later_jobs_run, 0);
    if (threads > 1) {
      EXPECT_TRUE(told_to_stop);
    }
    // Asked again, it says the same.
    EXPECT_EQ(group.wait().error().message, "first failure");
  }
}

TEST(TaskGroup, WhatAJobThrowsIsThrownAgainByWait) {
  for (const unsigned threads : {1u, 2u}) {
    ThreadPool pool(threads);
    TaskGroup group(pool);
    group.run([] { return Status(); });
    group.run([]() -> Status { throw std::bad_alloc(); });
    EXPECT_THROW(static_cast<void>(group.wait()), std::bad_alloc) << threads;
  }
}

// Leaving a group's scope, on an exception say, waits for the jobs that run and drops the rest,
// so that no job outlives what it uses.
TEST(TaskGroup, LeavingTheScopeWaitsForRunningJobsAndDropsTheRest) {
  ThreadPool pool(2);
  std::atomic<bool> first_started = false;
  std::atomic<bool> first_finished = false;
  std::atomic<int> others_run = 0;
  try {
    TaskGroup group(pool);
    group.run([&] {
      first_started = true;
      std::this_thread::sleep_for(50ms);
      first_finished = true;
      return Status();
    });
    for (int job = 0; job < 3; ++job) {
      group.run([&] {
        ++others_run;
        return Status();
      });
    }
    while (!first_started) std::this_thread::sleep_for(1ms);
    throw std::runtime_error("the caller fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(first_finished);
  EXPECT_EQ(others_run, 0);
}

// Several threads may wait for one group: the first runs the job no thread has begun, the others
// wait until it is done.
TEST(TaskGroup, ManyThreadsMayWaitForOneGroup) {
  ThreadPool pool(1);
  TaskGroup group(pool);
  std::atomic<int> runs = 0;
  group.run([&] {
    std::this_thread::sleep_for(20ms);
    ++runs;
    return Status();
  });
  std::vector<std::thread> waiters;
  std::atomic<int> saw_it_done = 0;
  for (int waiter = 0; waiter < 4; ++waiter) {
    waiters.emplace_back([&] {
      if (group.wait().ok() && runs == 1) ++saw_it_done;
    });
  }
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(saw_it_done, 4);
}

// One job may be waited for alone: where no thread has begun it, it runs on the waiting thread
// and no other job with it; otherwise the wait ends as that job ends, whatever the others do.
TEST(TaskGroup, AJobWaitedForAloneRunsHereOrIsWaitedForAlone) {
  for (const unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    ThreadPool pool(threads);
    TaskGroup group(pool);
    std::mutex order_mutex;
    std::vector<int> order;
    std::atomic<bool> release = false;
    const auto record = [&](int job) {
      const std::lock_guard lock(order_mutex);
      order.push_back(job);
    };
    // Job 0 holds the pool's other thread, if it takes it, until it is waited for.
    EXPECT_EQ(group.run([&] {
      while (threads > 1 && !release) std::this_thread::sleep_for(1ms);
      record(0);
      return Status();
    }),
              0u);
    EXPECT_EQ(group.run([&] {
      record(1);
      return Status();
    }),
              1u);
    EXPECT_EQ(group.run([&] {
      record(2);
      return Status();
    }),
              2u);
    group.wait_for(2);
    {
      const std::lock_guard lock(order_mutex);
      EXPECT_EQ(order, (std::vector<int>{2}));
    }
    group.wait_for(1);
    {
      const std::lock_guard lock(order_mutex);
      EXPECT_EQ(order, (std::vector<int>{2, 1}));
    }
    release = true;
    group.wait_for(0);
    {
      const std::lock_guard lock(order_mutex);
      EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
    }
    ASSERT_TRUE(group.wait().ok());
  }
}

TEST(TaskGroup, WaitingForAJobAloneThrowsWhatAJobThrew) {
  for (const unsigned threads : {1u, 2u}) {
    ThreadPool pool(threads);
    TaskGroup group(pool);
    const std::size_t throws = group.run([]() -> Status { throw std::bad_alloc(); });
    EXPECT_THROW(group.wait_for(throws), std::bad_alloc) << threads;
    EXPECT_THROW(static_cast<void>(group.wait()), std::bad_alloc) << threads;
  }
}

// A group's jobs start no more threads than it may, whatever the pool has: the others run on
// those threads and on the waiting one.
TEST(TaskGroup, AGroupStartsNoMoreThreadsThanItMay) {
  for (const unsigned most : {0u, 1u, 2u}) {
    SCOPED_TRACE(most);
    ThreadPool pool(8);
    TaskGroup group(pool, most);
    std::mutex seen_mutex;
    std::vector<std::thread::id> seen;
    for (int job = 0; job < 12; ++job) {
      group.run([&] {
        std::this_thread::sleep_for(2ms);
        const std::lock_guard lock(seen_mutex);
        if (std::find(seen.begin(), seen.end(), std::this_thread::get_id()) == seen.end()) {
          seen.push_back(std::this_thread::get_id());
        }
        return Status();
      });
    }
    ASSERT_TRUE(group.wait().ok());
    const std::size_t others =
        seen.size() -
        static_cast<std::size_t>(std::count(seen.begin(), seen.end(), std::this_thread::get_id()));
    EXPECT_LE(others, most);
  }
}

}  // namespace
}  // namespace loopcheck
