#pragma once

#include <functional>
#include <memory>

namespace loopcheck {

// A thread that runs one piece of work beside the calling thread, started on another core than
// the caller's when the process may use one. Left to the scheduler, a new thread often waits on
// its creator's busy core until a balancing pass moves it: up to milliseconds on the machines
// this was measured on, as long as the work it was started for. Once running it may go to any
// core the process may use.
class HelperThread {
 public:
  HelperThread() noexcept;
  // Starts `work`; throws std::system_error when no thread can be had.
  explicit HelperThread(std::function<void()> work);
  // Starts `work` when the machine has two cores or more and a thread can be had; otherwise
  // starts nothing and gives back a helper that is not joinable, for the caller to do the work.
  static HelperThread if_possible(std::function<void()> work);
  // Waits for the work to end; what it threw is dropped.
  ~HelperThread();
  HelperThread(HelperThread&&) noexcept;
  HelperThread& operator=(HelperThread&&) noexcept;
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // Whether work was started and not yet waited for.
  bool joinable() const { return state_ != nullptr; }
  // Waits for the work to end, and throws what it threw.
  void join();

 private:
  struct State;
  static void* run(void* state);
  // Waits for the work to end, if any was started; what it threw is dropped.
  void wait_quietly() noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace loopcheck
