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
#include "input/load_graph.hpp"
#include "picture/draw_image.hpp"
#include "picture/font.hpp"
#include "report/report.hpp"
#include "search/find_loops.hpp"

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

int output_failed(loopcheck::Writer& out) {
  return fatal_stop(
      out, "printing to standard output failed: " + loopcheck::describe_os_error(out.error_code()));
}

loopcheck::Elapsed since(std::chrono::steady_clock::time_point start) {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  return {static_cast<std::uint64_t>(elapsed / 1'000'000'000),
          static_cast<std::uint32_t>(elapsed % 1'000'000'000)};
}

// Whether the search and the edges take long enough for the fonts to open meanwhile: below that,
// starting a thread costs more than the overlap gives.
bool worth_opening_fonts_ahead(const loopcheck::Graph& graph) {
  constexpr std::size_t kEnough = 64;
  std::size_t connections = 0;
  for (const loopcheck::Node& node : graph.nodes) {
    connections += node.connections.size();
    if (connections >= kEnough) return true;
  }
  return graph.path_list.size() >= kEnough;
}

// The whole run, with jobs on `pool`, in `fonts`; returns the exit status once standard output is
// flushed.
int run(loopcheck::Writer& out, loopcheck::ThreadPool& pool, loopcheck::PictureFonts& fonts) {
  using namespace loopcheck;
  if (!out.print("Starting...\n")) return output_failed(out);

  auto loaded = load_graph();
  if (!loaded) return fatal_stop(out, describe(loaded.error()));
  Graph graph = std::move(loaded).value();
  // The fonts open as a job while the search runs and the graph area's edges are drawn, where
  // those take long enough to pay for a thread.
  TaskGroup fonts_ahead(pool);
  if (worth_opening_fonts_ahead(graph)) fonts.open_ahead(fonts_ahead);

  const auto start = std::chrono::steady_clock::now();
  const std::vector<LoopWindow> good_loops = find_loops(graph.nodes, graph.path_list, out);
  const Elapsed search_time = since(start);
  if (out.failed()) return output_failed(out);

  const Report report = build_report(graph.path_list, good_loops);
  if (!print_report(report, out) || !out.print("\n")) return output_failed(out);

  const Status drawn =
      draw_image(pool, fonts, std::move(graph.nodes), graph.path_list, good_loops, report, out);
  if (out.failed()) return output_failed(out);
  if (!drawn) return fatal_stop(out, "Failed to draw graph: " + drawn.error().message);

  if (!out.print("Job done...\n") ||
      !out.print("Algorithm took " + format_elapsed(search_time) + ".\n") || !out.flush()) {
    return output_failed(out);
  }
  return 0;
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
      status = run(out, pool, fonts);
    } catch (const std::bad_alloc&) {
      // A data file or a report too large for memory.
      status = fatal_stop(out, "out of memory");
    } catch (const std::length_error&) {
      // A container asked for more than it can ever hold: too large for memory all the same.
      status = fatal_stop(out, "out of memory");
    }
  }
  std::_Exit(status);
}
