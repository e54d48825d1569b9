/*
 * Runs one piece of work on a POSIX thread and keeps what it throws for the owner. The constructor
 * puts the work in a heap-allocated State and passes its address to the thread; moving a helper
 * moves only the pointer, so that address stays valid. The thread writes the failure and the owner
 * reads it only after pthread_join, so no lock is needed. A null state_ means there is nothing to
 * wait for.
 */
#include "common/helper_thread.hpp"

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace loopcheck {

struct HelperThread::State {
  std::function<void()> work;
  pthread_t thread{};
  cpu_set_t allowed{};         // the cores the process may use
  bool placed = false;         // whether the thread starts restricted to the other cores
  std::exception_ptr failure;  // what the work threw
};

void* HelperThread::run(void* argument) {
  auto* state = static_cast<State*>(argument);
  if (state->placed) {
    // Started where it should; from now on any allowed core will do.
    pthread_setaffinity_np(pthread_self(), sizeof state->allowed, &state->allowed);
  }
  // An exception that left the thread's start function would end the process.
  try {
    state->work();
  } catch (...) {
    state->failure = std::current_exception();
  }
  return nullptr;
}

HelperThread::HelperThread(std::function<void()> work) : state_(std::make_unique<State>()) {
  state_->work = std::move(work);
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes)) {
    throw std::system_error(error, std::generic_category(), "thread attributes");
  }
  cpu_set_t others;
  const int here = sched_getcpu();
  // With cores 0 to 3 allowed and the caller on 2, the thread starts on 0, 1 or 3. With one core
  // allowed, removing it would leave an empty mask.
  if (here >= 0 && here < CPU_SETSIZE &&
      sched_getaffinity(0, sizeof state_->allowed, &state_->allowed) == 0 &&
      CPU_ISSET(here, &state_->allowed) && CPU_COUNT(&state_->allowed) > 1) {
    others = state_->allowed;
    CPU_CLR(here, &others);
    state_->placed = pthread_attr_setaffinity_np(&attributes, sizeof others, &others) == 0;
  }
  int error = pthread_create(&state_->thread, &attributes, run, state_.get());
  if (error != 0 && state_->placed) {
    // Not on those cores, then wherever the scheduler likes.
    state_->placed = false;
    pthread_attr_destroy(&attributes);
    pthread_attr_init(&attributes);
    error = pthread_create(&state_->thread, &attributes, run, state_.get());
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    state_.reset();
    throw std::system_error(error, std::generic_category(), "thread");
  }
}

HelperThread HelperThread::if_possible(std::function<void()> work) {
  if (std::thread::hardware_concurrency() < 2) return {};
  try {
    return HelperThread(std::move(work));
  } catch (const std::system_error&) {
    return {};
  }
}

HelperThread::HelperThread() noexcept = default;
HelperThread::~HelperThread() { wait_quietly(); }

HelperThread::HelperThread(HelperThread&&) noexcept = default;

HelperThread& HelperThread::operator=(HelperThread&& other) noexcept {
  if (this != &other) {
    // The running thread still uses the State that the assignment frees.
    wait_quietly();
    state_ = std::move(other.state_);
  }
  return *this;
}

void HelperThread::join() {
  if (!state_) return;
  pthread_join(state_->thread, nullptr);
  // Taken out before the reset frees it; resetting before the throw makes a second join return at
  // once.
  const std::exception_ptr failure = std::move(state_->failure);
  state_.reset();
  if (failure) std::rethrow_exception(failure);
}

void HelperThread::wait_quietly() noexcept {
  if (!state_) return;
  pthread_join(state_->thread, nullptr);
  state_.reset();
}

}  // namespace loopcheck
