// loopcheck: reads ./Data.txt, tests every window of the path as a closed walk through the graph,
// prints the trace and the list of loops, and draws graph.png.

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/task_group.hpp"
#include "common/writer.hpp"
#include "picture/text/font.hpp"
#include "run.hpp"

namespace {

constexpr int kFatalStatus = 101;

// Ends the run: flushes what standard output still holds, then says why on standard error.
int fatal_stop(loopcheck::Writer& out, std::string_view message) {
  out.flush();
  std::string line = "loopcheck: ";
  line += message;
  line += '\n';
  // Nothing sensible is left to do if standard error fails too.
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  return kFatalStatus;
}

}  // namespace

int main() {
  // A reader that goes away, or a write past the limit on file sizes, must make that write fail,
  // not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Each allocator arena past the first takes 64 MB of address space: under a limit on it, every
  // thread allocates from the first. Otherwise threads allocate apart: waiting for each other's
  // allocations, two threads often end up taking turns on one CPU.
  if (rlimit address_space{};
      ::getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
    mallopt(M_ARENA_MAX, 1);
  }
  loopcheck::Writer out(STDOUT_FILENO);
  // The process ends without tearing the fonts down: its end gives all of that back at once,
  // where freeing it piece by piece took longer than writing a small picture's file.
  loopcheck::PictureFonts fonts;
  int status = 0;
  {
    // Every job has ended, and every thread with it, when the pool goes.
    loopcheck::ThreadPool pool;
    try {
      const loopcheck::Status ended =
          loopcheck::run(out, pool, fonts, [] { return std::chrono::steady_clock::now(); });
      if (!ended) status = fatal_stop(out, ended.error().message);
    } catch (const std::bad_alloc&) {
      // A data file, a report or a picture too large for memory.
      status = fatal_stop(out, "out of memory");
    } catch (const std::length_error&) {
      // A container asked for more than it can ever hold: too large for memory all the same.
      status = fatal_stop(out, "out of memory");
    }
  }
  std::_Exit(status);
}
