#include "common/task_group.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <utility>

namespace loopcheck {
namespace {

// A thread's stack: a memory limit counts it, so it is small, yet several times what the deepest
// job, fontconfig reading its configuration, needs. The default of 8 MB would take that much of a
// limit per thread.
constexpr std::size_t kStackBytes = std::size_t{512} << 10;

std::optional<long long> whole_number(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<unsigned> cpus_granted(std::optional<long long> microseconds,
                                     std::optional<long long> per) {
  if (!microseconds || !per || *microseconds <= 0 || *per <= 0) return std::nullopt;
  const long long cpus = (*microseconds + *per - 1) / *per;
  return static_cast<unsigned>(std::min<long long>(cpus, 1 << 16));
}

// The start of a small file, such as those of /proc and /sys; empty where it cannot be read.
std::string read_small_file(const std::string& path) {
  char buffer[4096];
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

// Keeps in `least` the lesser of it and `cpus`, where either is set.
void keep_least(std::optional<unsigned>& least, std::optional<unsigned> cpus) {
  if (cpus) least = least ? std::min(*least, *cpus) : *cpus;
}

// The least CPU quota set on the control group `group` or any group above it, under `root`, as
// `quota_of` reads a group's folder.
template <class QuotaOf>
std::optional<unsigned> least_quota(const std::string& root, std::string group, QuotaOf quota_of) {
  std::optional<unsigned> least;
  for (;;) {
    keep_least(least, quota_of(root + group));
    if (group.empty() || group == "/") return least;
    const std::size_t slash = group.find_last_of('/');
    group.resize(slash == std::string::npos ? 0 : slash);
  }
}

// The CPU quota of this process's control groups: cgroup v2's cpu.max, or v1's CFS quota.
std::optional<unsigned> cgroup_cpus() {
  const auto v2_quota = [](const std::string& folder) {
    return cpus_of_quota(read_small_file(folder + "/cpu.max"));
  };
  const auto v1_quota = [](const std::string& folder) {
    const std::optional<long long> quota =
        whole_number(read_small_file(folder + "/cpu.cfs_quota_us"));
    // -1: no quota.
    if (!quota || *quota <= 0) return std::optional<unsigned>();
    return cpus_granted(quota, whole_number(read_small_file(folder + "/cpu.cfs_period_us")));
  };
  std::optional<unsigned> least;
  const std::string groups = read_small_file("/proc/self/cgroup");
  for (std::size_t start = 0, end; start < groups.size(); start = end + 1) {
    end = std::min(groups.find('\n', start), groups.size());
    const std::string line = groups.substr(start, end - start);
    // "hierarchy:controllers:path"
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      keep_least(least, least_quota("/sys/fs/cgroup", path, v2_quota));
    }
    if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
      keep_least(least, least_quota("/sys/fs/cgroup/cpu", path, v1_quota));
    }
  }
  return least;
}

}  // namespace

std::optional<unsigned> cpus_of_quota(std::string_view cpu_max) {
  const std::size_t space = cpu_max.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return cpus_granted(whole_number(cpu_max.substr(0, space)),
                      whole_number(cpu_max.substr(space + 1)));
}

unsigned usable_cpus() {
  long cpus = 0;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    cpus = CPU_COUNT(&allowed);
  } else {
    // More CPUs than a cpu_set_t holds.
    cpus = sysconf(_SC_NPROCESSORS_ONLN);
  }
  // A quota can only lower the count, and never below one.
  if (cpus > 1) {
    if (const std::optional<unsigned> quota = cgroup_cpus()) cpus = std::min<long>(cpus, *quota);
  }
  return static_cast<unsigned>(std::max(cpus, 1L));
}

ThreadPool::ThreadPool(unsigned threads) : threads_(threads) {}

void ThreadPool::count_threads() {
  if (counted_) return;
  if (threads_ == 0) threads_ = usable_cpus();
  if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) CPU_ZERO(&allowed_);
  counted_ = true;
}

unsigned ThreadPool::threads() {
  const std::lock_guard lock(mutex_);
  count_threads();
  return threads_;
}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(mutex_);
  all_ended_.wait(lock, [this] { return alive_ == 0; });
  lock.unlock();
  join_ended();
}

void ThreadPool::give(TaskGroup& group, std::size_t number, std::function<Status()> work) {
  join_ended();
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(Job{&group, number, std::move(work)});
    // A group that may start no thread does not pay for counting the CPUs.
    if (cannot_start_ || group.threads_started_ >= group.most_threads_) return;
    count_threads();
    if (alive_ + 1 >= threads_) return;
    ++alive_;
    ++group.threads_started_;
  }
  if (!start_thread()) {
    const std::lock_guard lock(mutex_);
    --alive_;
    // The jobs wait for the threads there are, or for the threads that wait for them.
    cannot_start_ = true;
    if (alive_ == 0) all_ended_.notify_all();
  }
}

void ThreadPool::join_ended() {
  std::vector<pthread_t> ended;
  {
    const std::lock_guard lock(mutex_);
    ended.swap(ended_);
  }
  for (const pthread_t thread : ended) pthread_join(thread, nullptr);
}

bool ThreadPool::start_thread() {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kStackBytes);
  // A new thread would often wait on its creator's busy CPU until the scheduler moves it, for
  // as long as a job takes: it starts on the others, and may go anywhere once it runs.
  const int here = sched_getcpu();
  bool placed = false;
  if (here >= 0 && here < CPU_SETSIZE && CPU_ISSET(here, &allowed_) && CPU_COUNT(&allowed_) > 1) {
    cpu_set_t others = allowed_;
    CPU_CLR(here, &others);
    placed = pthread_attr_setaffinity_np(&attributes, sizeof others, &others) == 0;
  }
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, thread_main, this);
  if (error != 0 && placed) {
    // Anywhere, then.
    pthread_attr_setaffinity_np(&attributes, sizeof allowed_, &allowed_);
    error = pthread_create(&thread, &attributes, thread_main, this);
  }
  pthread_attr_destroy(&attributes);
  return error == 0;
}

void* ThreadPool::thread_main(void* argument) {
  auto* pool = static_cast<ThreadPool*>(argument);
  // Started away from its creator's CPU; from now on any the process may use.
  if (CPU_COUNT(&pool->allowed_) > 0) {
    pthread_setaffinity_np(pthread_self(), sizeof pool->allowed_, &pool->allowed_);
  }
  pool->work();
  return nullptr;
}

// A thread ends once no job waits, rather than wait for one: woken for a later job, it would often
// wait on its waker's busy CPU, where a new thread is started on another.
void ThreadPool::work() {
  std::unique_lock lock(mutex_);
  if (queue_.empty()) return end_thread();
  Job job = std::move(queue_.front());
  queue_.pop_front();
  for (;;) {
    lock.unlock();
    job.group->execute(job.work);
    // The job is gone before its group may be.
    job.work = nullptr;
    TaskGroup& group = *job.group;
    const std::size_t number = job.number;
    // Whether this thread goes on is settled before its group's waiters are woken: a waiter
    // woken often takes this thread's CPU, and this thread would hold a later job, or be counted
    // as running, while it waits for the CPU to come back.
    lock.lock();
    const bool more = !queue_.empty();
    if (more) {
      job = std::move(queue_.front());
      queue_.pop_front();
    } else {
      end_thread();
    }
    lock.unlock();
    group.finished(number);
    if (!more) return;
    lock.lock();
  }
}

void ThreadPool::end_thread() {
  --alive_;
  ended_.push_back(pthread_self());
  if (alive_ == 0) all_ended_.notify_all();
}

std::optional<ThreadPool::Job> ThreadPool::take(const TaskGroup& group) {
  const std::lock_guard lock(mutex_);
  const auto found = std::find_if(queue_.begin(), queue_.end(),
                                  [&](const Job& job) { return job.group == &group; });
  if (found == queue_.end()) return std::nullopt;
  Job job = std::move(*found);
  queue_.erase(found);
  return job;
}

std::optional<ThreadPool::Job> ThreadPool::take(const TaskGroup& group, std::size_t number) {
  const std::lock_guard lock(mutex_);
  const auto found = std::find_if(queue_.begin(), queue_.end(), [&](const Job& job) {
    return job.group == &group && job.number == number;
  });
  if (found == queue_.end()) return std::nullopt;
  Job job = std::move(*found);
  queue_.erase(found);
  return job;
}

std::size_t ThreadPool::drop(const TaskGroup& group) {
  const std::lock_guard lock(mutex_);
  const auto kept = std::remove_if(queue_.begin(), queue_.end(),
                                   [&](const Job& job) { return job.group == &group; });
  const auto dropped = static_cast<std::size_t>(queue_.end() - kept);
  queue_.erase(kept, queue_.end());
  return dropped;
}

TaskGroup::~TaskGroup() {
  stopping_.store(true, std::memory_order_release);
  dropped(pool_.drop(*this));
  std::unique_lock lock(mutex_);
  all_done_.wait(lock, [this] { return unfinished_ == 0; });
}

std::size_t TaskGroup::run(std::function<Status()> work) {
  std::size_t number = 0;
  {
    const std::lock_guard lock(mutex_);
    number = ended_.size();
    ended_.push_back(false);
    ++unfinished_;
  }
  try {
    pool_.give(*this, number, std::move(work));
  } catch (...) {
    finished(number);
    throw;
  }
  return number;
}

bool TaskGroup::run_one_here() {
  std::optional<ThreadPool::Job> job = pool_.take(*this);
  if (!job) return false;
  execute(job->work);
  job->work = nullptr;
  finished(job->number);
  return true;
}

void TaskGroup::wait_for(std::size_t number) {
  if (std::optional<ThreadPool::Job> job = pool_.take(*this, number)) {
    execute(job->work);
    job->work = nullptr;
    finished(number);
  }
  std::unique_lock lock(mutex_);
  if (!ended_[number]) {
    ++waiting_alone_;
    all_done_.wait(lock, [&] { return ended_[number]; });
    --waiting_alone_;
  }
  if (thrown_) std::rethrow_exception(thrown_);
}

Status TaskGroup::wait() {
  // Jobs no thread has begun run here, oldest first, unless the group is stopping.
  while (run_one_here()) {
  }
  std::unique_lock lock(mutex_);
  all_done_.wait(lock, [this] { return unfinished_ == 0; });
  if (thrown_) std::rethrow_exception(thrown_);
  if (failure_) return *failure_;
  return {};
}

void TaskGroup::execute(const std::function<Status()>& work) noexcept {
  if (stopping()) return;
  std::optional<Error> failed;
  std::exception_ptr thrown;
  try {
    Status status = work();
    if (!status) failed = status.error();
  } catch (...) {
    thrown = std::current_exception();
  }
  if (!failed && !thrown) return;
  const std::lock_guard lock(mutex_);
  // The first failure is the one reported; an exception goes before any failure.
  if (thrown && !thrown_) thrown_ = thrown;
  if (failed && !failure_ && !thrown_) failure_ = std::move(failed);
  stopping_.store(true, std::memory_order_release);
}

void TaskGroup::finished(std::size_t number) {
  const std::lock_guard lock(mutex_);
  ended_[number] = true;
  --unfinished_;
  if (unfinished_ == 0 || waiting_alone_ > 0) all_done_.notify_all();
}

void TaskGroup::dropped(std::size_t jobs) {
  if (jobs == 0) return;
  const std::lock_guard lock(mutex_);
  unfinished_ -= jobs;
  if (unfinished_ == 0) all_done_.notify_all();
}

}  // namespace loopcheck
