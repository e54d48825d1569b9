#include "run.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "input/load_graph.hpp"
#include "picture/draw_image.hpp"
#include "report/report.hpp"
#include "search/find_loops.hpp"

namespace loopcheck {
namespace {

Error output_failed(const Writer& out) {
  return {"printing to standard output failed: " + describe_os_error(out.error_code())};
}

Elapsed between(std::chrono::steady_clock::time_point start,
                std::chrono::steady_clock::time_point end) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
  return {static_cast<std::uint64_t>(elapsed / 1'000'000'000),
          static_cast<std::uint32_t>(elapsed % 1'000'000'000)};
}

// Whether the search and the edges take long enough for the fonts to open meanwhile: below that,
// starting a thread costs more than the overlap gives.
bool worth_opening_fonts_ahead(const Graph& graph) {
  constexpr std::size_t kEnough = 32;
  std::size_t work = graph.path_list.size() + graph.nodes.size();
  for (const Node& node : graph.nodes) {
    work += node.connections.size();
    if (work >= kEnough) return true;
  }
  return work >= kEnough;
}

}  // namespace

Status run(Writer& out, ThreadPool& pool, PictureFonts& fonts, const Clock& now) {
  if (!out.print("Starting...\n")) return output_failed(out);

  auto loaded = load_graph();
  if (!loaded) return Error{describe(loaded.error())};
  Graph graph = std::move(loaded).value();
  // The fonts open as a job while the search runs and the graph area's edges are drawn, where
  // those take long enough to pay for a thread.
  TaskGroup fonts_ahead(pool);
  if (worth_opening_fonts_ahead(graph)) fonts.open_ahead(fonts_ahead);

  // The time is the search's alone: not the reading before it, nor the report and the picture.
  const auto start = now();
  const std::vector<LoopWindow> good_loops = find_loops(graph.nodes, graph.path_list, out);
  const Elapsed search_time = between(start, now());
  if (out.failed()) return output_failed(out);

  const Report report = build_report(graph.path_list, good_loops);
  if (!print_report(report, out) || !out.print("\n")) return output_failed(out);

  const Status drawn =
      draw_image(pool, fonts, std::move(graph.nodes), graph.path_list, good_loops, report, out);
  if (out.failed()) return output_failed(out);
  if (!drawn) return Error{"Failed to draw graph: " + drawn.error().message};

  if (!out.print("Job done...\n") ||
      !out.print("Algorithm took " + format_elapsed(search_time) + ".\n") || !out.flush()) {
    return output_failed(out);
  }
  return {};
}

}  // namespace loopcheck
