// Micro-benchmarks of the functions the whole runs spend their time in: the trace's formatting,
// the PNG rows' filtering and coding, the coverage of segments and discs, and glyph blending.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/writer.hpp"
#include "input/graph.hpp"
#include "picture/graph_area.hpp"
#include "picture/picture_constants.hpp"
#include "picture/png/png_writer.hpp"
#include "picture/raster/canvas.hpp"
#include "picture/raster/edge_layer.hpp"
#include "picture/raster/shapes.hpp"
#include "picture/text/font.hpp"
#include "picture/text/text.hpp"
#include "report/report.hpp"
#include "search/find_loops.hpp"

namespace {

using namespace loopcheck;

// A loop through every node of a chain of n, the worst case of the trace: every window closes.
NodeList ring(std::uint64_t n) {
  NodeRecords records;
  for (std::uint64_t id = 1; id <= n; ++id) {
    records.add_connection(id % n + 1);
    records.add_connection(1);
    records.end_record(id);
  }
  return NodeList(std::move(records), draw_seed());
}

std::vector<std::uint64_t> path_of(std::uint64_t n) {
  std::vector<std::uint64_t> path;
  for (std::uint64_t id = 1; id <= n; ++id) path.push_back(id);
  return path;
}

Font open_font(const char* family, int weight, double size) {
  Result<Font> font = Font::open(family, weight, size);
  if (!font) {
    std::fprintf(stderr, "%s\n", font.error().message.c_str());
    std::exit(1);
  }
  return std::move(font).value();
}

// The search and its trace, formatted into a writer that throws the bytes away.
void BM_SearchTrace(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const NodeList nodes = ring(n);
  const std::vector<std::uint64_t> path = path_of(n);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::size_t candidates = 0;
  for (auto _ : state) {
    Writer out(null);
    benchmark::DoNotOptimize(find_loops(nodes, path, out));
    out.flush();
    candidates += (n - 1) * (n - 2) / 2;
  }
  ::close(null);
  state.SetItemsProcessed(static_cast<std::int64_t>(candidates));
}
BENCHMARK(BM_SearchTrace)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

// The list of loops, formatted and printed into a writer that throws the bytes away.
void BM_Report(benchmark::State& state) {
  const std::vector<std::uint64_t> path = path_of(300);
  std::vector<LoopWindow> loops;
  for (std::size_t length = 3; length <= 300; ++length) loops.push_back({0, length});
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (auto _ : state) {
    Writer out(null);
    benchmark::DoNotOptimize(print_report(build_report(path, loops), out));
  }
  ::close(null);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * loops.size()));
}
BENCHMARK(BM_Report)->Unit(benchmark::kMicrosecond);

// A picture of report-like text rows (text lines 40 rows apart) filtered, coded and written to
// /dev/null, one band per iteration. With argument 1 every line is the same, so that rows repeat
// the ones 40 above, as they do for report lines cut alike at the edge.
void BM_WritePngOfText(benchmark::State& state) {
  const bool repeated = state.range(0) == 1;
  Font font = open_font("sans-serif", 400, 30);
  constexpr int kRows = 400;
  constexpr int kSpacing = 40;
  Canvas band(kPictureWidth, 0, kRows, kBackgroundColour);
  for (int line = 0; line < kRows / kSpacing; ++line) {
    const std::string text = " \u2022 Loop (" + std::to_string(repeated ? 11 : line) +
                             ", 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27)";
    if (!draw_text(band, font, {20, 10 + kSpacing * line}, text, kLabelColour)) std::exit(1);
  }
  // Rows are told to repeat the ones a line spacing above where they do.
  std::vector<bool> repeats(kRows);
  for (int row = kSpacing; row < kRows; ++row) {
    repeats[static_cast<std::size_t>(row)] =
        std::memcmp(band.row_data(row), band.row_data(row - kSpacing), kPictureWidth * 3) == 0;
  }
  ThreadPool pool(1);
  for (auto _ : state) {
    const Status written = write_png(
        pool, "/dev/null", kPictureWidth, kRows,
        [&](std::uint32_t row) -> SourceRow {
          return {band.row_data(static_cast<int>(row)), repeats[row]};
        },
        kSpacing);
    if (!written) state.SkipWithError(written.error().message.c_str());
  }
  state.SetBytesProcessed(state.iterations() * kPictureWidth * 3 * kRows);
}
BENCHMARK(BM_WritePngOfText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Chords across the graph area at many angles, as the edges of a dense graph are drawn into the
// edge layer.
std::vector<std::pair<Pixel, Pixel>> chords() {
  std::vector<std::pair<Pixel, Pixel>> ends;
  for (int i = 0; i < 64; ++i) {
    const int a = i * 12;
    ends.push_back({{10 + a, 10}, {789 - a, 789}});
    ends.push_back({{10, 10 + a}, {789, 789 - a}});
  }
  return ends;
}

void BM_SegmentCoverage(benchmark::State& state) {
  Canvas canvas(kPictureWidth, 0, kGraphAreaHeight, kBackgroundColour);
  EdgeLayer layer(kPictureWidth, kGraphAreaHeight);
  const EdgeShades shades(kBackgroundColour, kEdgeColour);
  const auto ends = chords();
  for (auto _ : state) {
    layer.start(0, kGraphAreaHeight, nullptr);
    for (const auto& [from, to] : ends) layer.add(from, to, 4, 1);
    layer.finish(canvas, shades);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ends.size()));
}
BENCHMARK(BM_SegmentCoverage)->Unit(benchmark::kMicrosecond);

// A marker's disc, over and over in one colour, as loops redraw their members.
void BM_DiscCoverage(benchmark::State& state) {
  Canvas canvas(kPictureWidth, 0, kGraphAreaHeight, kBackgroundColour);
  const Disc disc(kMarkerRadius);
  int i = 0;
  for (auto _ : state) {
    const Pixel centre{40 + (i * 37) % 720, 40 + (i * 53) % 720};
    disc.for_each_row(centre, 0, kGraphAreaHeight,
                      [&](int row, int first, const std::uint16_t* cover, int count) {
                        std::uint8_t* pixel = canvas.row_pixels(row) + first * 3;
                        for (int k = 0; k < count; ++k, pixel += 3) {
                          Canvas::blend_bytes(pixel, kLoopColour,
                                              static_cast<float>(cover[k]) / kWholeCover);
                        }
                      });
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DiscCoverage);

// A report line, its glyphs cached: what is left is placing and blending them.
void BM_GlyphBlending(benchmark::State& state) {
  Font font = open_font("sans-serif", 400, 30);
  Canvas band(kPictureWidth, 0, 40, kBackgroundColour);
  const std::string text =
      " \u2022 Loop (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 1)";
  for (auto _ : state) {
    if (!draw_text(band, font, {20, 10}, text, kLabelColour)) state.SkipWithError("draw_text");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GlyphBlending)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
