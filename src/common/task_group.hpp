#pragma once
// The one way this program works in parallel: jobs in groups that are always waited for, on a
// pool of threads sized by the CPUs the process may use. Every thread of the program is started
// here.

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace loopcheck {

// How many CPUs this process may run on: those its affinity mask allows, and no more than the
// CPU quota of its control group grants; at least 1.
unsigned usable_cpus();

// The CPUs a control group's "cpu.max" text grants, a quota and a period in microseconds
// ("150000 100000" grants 2), rounded up; nothing where it sets no quota ("max 100000") or cannot
// be read.
std::optional<unsigned> cpus_of_quota(std::string_view cpu_max);

class TaskGroup;

// The threads jobs run on besides the threads that wait for them: at most `threads` - 1 at a
// time, each started for a job given while fewer run, on another CPU than the giver's, and ended
// once no job waits; all of them are joined by the time the pool goes. With `threads` 1, or where
// no thread can be started, every job runs on a thread that waits for its group, in the order the
// jobs were given.
class ThreadPool {
 public:
  // With `threads` 0, as many as the CPUs this process may use, counted when first needed: a run
  // that gives no job does not pay for counting them.
  explicit ThreadPool(unsigned threads = 0);
  // Every group on the pool must be gone.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The threads jobs may run on, the waiting one included.
  unsigned threads();

 private:
  friend class TaskGroup;
  struct Job {
    TaskGroup* group;
    std::size_t number;  // in the order its group gave it
    std::function<Status()> work;
  };

  // Queues a job and starts a thread for it where fewer run than may, fewer than the group may
  // start have been started for it, and one can be had.
  void give(TaskGroup& group, std::size_t number, std::function<Status()> work);
  // Takes the oldest queued job of `group`, if any.
  std::optional<Job> take(const TaskGroup& group);
  // Takes job `number` of `group` if it is queued still.
  std::optional<Job> take(const TaskGroup& group, std::size_t number);
  // Drops every queued job of `group`; how many.
  std::size_t drop(const TaskGroup& group);
  // A thread that runs jobs while any wait, with a small stack; false when none can be had.
  bool start_thread();
  static void* thread_main(void* pool);
  void work();
  // Joins the threads that have ended.
  void join_ended();
  // Counts the calling thread as ended, to be joined; with the lock held.
  void end_thread();

  // The threads and the CPUs, once counted; under the lock.
  unsigned threads_;
  bool counted_ = false;
  void count_threads();
  std::mutex mutex_;
  std::condition_variable all_ended_;
  std::deque<Job> queue_;
  unsigned alive_ = 0;            // threads started and not yet ended
  std::vector<pthread_t> ended_;  // not yet joined
  bool cannot_start_ = false;
  cpu_set_t allowed_{};  // the CPUs the process may use; none where that is not known
};

// Jobs that run on a pool's threads while the thread that gives them goes on, and that are always
// waited for. wait() runs here every job no thread has begun, waits for the others, and gives back
// the first failure, or throws again what the first job to throw threw. After a failure, jobs not
// yet begun are dropped and stopping() tells the running ones to stop; leaving the group's scope
// does the same, and waits. Jobs are given by one thread; any thread may wait.
class TaskGroup {
 public:
  // Its jobs start at most `most_threads` threads of the pool; others run on threads already
  // running, or on the thread that waits for them.
  explicit TaskGroup(ThreadPool& pool, unsigned most_threads = ~0u)
      : pool_(pool), most_threads_(most_threads) {}
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Gives a job; its number, counted from 0 in the order the jobs are given.
  std::size_t run(std::function<Status()> work);
  Status wait();
  // Waits for job `number` alone: runs it here if no thread has begun it, or waits for it to end,
  // and throws again what a job of the group threw. Its failure, as any, comes back from wait().
  // A job may wait so for a job given before it.
  void wait_for(std::size_t number);
  // Runs here the oldest job no thread has begun, if there is one (or drops it if the group is
  // stopping); whether there was one. A thread that waits for one group can help another so.
  bool run_one_here();
  // Whether a job has failed, or the group is being left: long jobs stop early.
  bool stopping() const { return stopping_.load(std::memory_order_acquire); }

 private:
  friend class ThreadPool;
  // Runs a job of this group and records how it ended.
  void execute(const std::function<Status()>& work) noexcept;
  // Counts job `number` as ended.
  void finished(std::size_t number);
  // Counts `jobs` dropped jobs as ended.
  void dropped(std::size_t jobs);

  ThreadPool& pool_;
  const unsigned most_threads_;
  unsigned threads_started_ = 0;  // under the pool's lock
  std::mutex mutex_;
  std::condition_variable all_done_;
  std::size_t unfinished_ = 0;
  std::vector<bool> ended_;        // by job number
  std::size_t waiting_alone_ = 0;  // threads in wait_for()
  std::atomic<bool> stopping_ = false;
  std::optional<Error> failure_;
  std::exception_ptr thrown_;
};

}  // namespace loopcheck
