// Every figure of the family with its goal: the search and its trace against plain writes of the
// same bytes, ordinary pictures against the least any run that draws text pays (the text floor),
// on all CPUs and on one, dense pictures against zlib's fastest level on the same rows, a huge
// node line, the graph area of the ordinary pictures alone, the graph area's cliffs (an edge drawn
// a million times, other patterns of repeats, a million markers, big graphs on one CPU), and the
// PNG writer's size and speed against zlib's fastest level.
//   loopcheck_bench [search|ordinary|area|dense|input|cliffs|png]   one group, or all of them
//   --against TOOL   another build of the tool, run in the same turns and shown beside this one
//   --cpus LIST      everything measured runs on these CPUs only, as under `taskset -c LIST`

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/png_figures.hpp"
#include "bench/zlib_baseline.hpp"
#include "common/task_group.hpp"
#include "common/writer.hpp"
#include "input/graph.hpp"
#include "picture/graph_area.hpp"
#include "picture/layout.hpp"
#include "picture/picture_constants.hpp"
#include "picture/raster/canvas.hpp"
#include "picture/text/font.hpp"
#include "report/report.hpp"
#include "search/find_loops.hpp"
#include "tests/graph_area_drawn.hpp"

namespace bench {
namespace {

using loopcheck::Graph;
using loopcheck::Node;

constexpr int kRounds = 5;

// What the command line asks of the figures.
struct Options {
  std::string group;    // one group of figures, or all of them when empty
  std::string against;  // another build of the tool, measured in the same turns
};

int open_output(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return fd;
}
double search_to_file(const Graph& graph, const std::string& path) {
  const int fd = open_output(path);
  loopcheck::Writer out(fd);
  const auto start = Clock::now();
  const auto loops = loopcheck::find_loops(graph.nodes, graph.path_list, out);
  const double elapsed = seconds_since(start);
  ::close(fd);
  if (out.failed()) {
    std::fprintf(stderr, "writing %s failed\n", path.c_str());
    std::exit(1);
  }
  return elapsed;
}

// The trace in one buffer, and where each candidate's piece (its line, its verdict and the blank
// line) ends in it.
struct Trace {
  std::string bytes;
  std::vector<std::size_t> ends;
};

Trace candidates_of(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  Trace trace;
  char chunk[1 << 16];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    trace.bytes.append(chunk, got);
  }
  std::fclose(file);
  int line_feeds = 0;
  for (std::size_t i = 0; i < trace.bytes.size(); ++i) {
    if (trace.bytes[i] == '\n' && ++line_feeds == 3) {
      trace.ends.push_back(i + 1);
      line_feeds = 0;
    }
  }
  return trace;
}

double write_pieces(const Trace& trace, const std::string& path) {
  const int fd = open_output(path);
  const auto start = Clock::now();
  std::size_t begin = 0;
  for (const std::size_t end : trace.ends) {
    const auto size = static_cast<ssize_t>(end - begin);
    if (::write(fd, trace.bytes.data() + begin, end - begin) != size) {
      std::perror("write");
      std::exit(1);
    }
    begin = end;
  }
  const double elapsed = seconds_since(start);
  ::close(fd);
  return elapsed;
}

double compare(const char* name, const Graph& graph, const std::string& dir) {
  const std::string ours = dir + "/trace.txt";
  const std::string baseline = dir + "/baseline.txt";
  search_to_file(graph, ours);  // warms the caches and yields the bytes to compare against
  const Trace trace = candidates_of(ours);

  std::vector<double> search_times;
  std::vector<double> write_times;
  for (int round = 0; round < kRounds; ++round) {
    search_times.push_back(search_to_file(graph, ours));
    write_times.push_back(write_pieces(trace, baseline));
  }
  const double ratio = median(search_times) / median(write_times);
  std::printf("  %-22s %9zu candidates %7.1f MB  search %7.3f s  writes %7.3f s\n", name,
              trace.ends.size(), static_cast<double>(trace.bytes.size()) / 1e6,
              median(search_times), median(write_times));
  ::unlink(ours.c_str());
  ::unlink(baseline.c_str());
  return ratio;
}

// The same picture for Graphviz, with every position fixed: nodes at their pixels, straight
// edges, the loops over them and the report lines below, 1 point to the pixel.
std::string graphviz_picture(const Graph& graph) {
  std::string trace;
  loopcheck::Writer sink(trace);
  const auto windows = loopcheck::find_loops(graph.nodes, graph.path_list, sink);
  const loopcheck::Report report = loopcheck::build_report(graph.path_list, windows);
  const auto height = loopcheck::picture_height(report.line_count()).value();
  const auto positions = loopcheck::layout_circle(graph.nodes);
  const auto point = [&](std::uint64_t id) {
    const loopcheck::Pixel pixel = loopcheck::to_pixel(*positions.find(id));
    return std::to_string(pixel.column) + "," + std::to_string(height - pixel.row);
  };
  std::string dot =
      "digraph G {\n graph [bgcolor=\"#262624\", dpi=72, pad=0, margin=0, bb=\"0,0,800," +
      std::to_string(height) + "\", splines=line];\n" +
      " node [shape=circle, fixedsize=true, width=0.8333, style=filled, "
      "color=\"#484844\", fillcolor=\"#484844\", fontcolor=\"#FAF9F5\", "
      "fontname=\"sans-serif:bold\", fontsize=32];\n"
      " edge [arrowhead=none, color=\"#484844\", penwidth=4];\n";
  for (const Node node : graph.nodes) {
    dot += " n" + std::to_string(node.id) + " [label=\"" + std::to_string(node.id) + "\", pos=\"" +
           point(node.id) + "\"];\n";
  }
  for (const Node node : graph.nodes) {
    for (const std::uint64_t next : node.connections) {
      if (positions.find(next) != nullptr)
        dot += " n" + std::to_string(node.id) + " -> n" + std::to_string(next) + ";\n";
    }
  }
  for (const loopcheck::LoopWindow& window : windows) {
    const loopcheck::LoopWalk loop(graph.path_list, window);
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
      dot += " n" + std::to_string(loop[i]) + " -> n" + std::to_string(loop[i + 1]) +
             " [color=\"#D97757\", penwidth=5];\n";
    }
  }
  std::string text;
  for (std::size_t line = 0; line < report.line_count(); ++line) {
    report.line(line, text);
    dot += " r" + std::to_string(line) + " [shape=plaintext, style=\"\", fixedsize=false, " +
           "fontname=\"sans-serif\", fontsize=24, label=\"" + text + "\\l\", pos=\"" +
           std::to_string(20 + 200) + "," + std::to_string(height - 845 - 40 * line) + "\"];\n";
  }
  return dot + "}\n";
}

// The median time Graphviz takes to draw `dot` into a PNG, or a negative number without it.
double graphviz_time(const std::string& dot, const std::string& dir, int rounds) {
  if (std::system("command -v neato >/dev/null 2>&1") != 0) return -1;
  std::FILE* file = std::fopen((dir + "/graph.dot").c_str(), "wb");
  std::fwrite(dot.data(), 1, dot.size(), file);
  std::fclose(file);
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    const std::optional<ProcessRun> run =
        run_process(dir, {"neato", "-n2", "-Tpng", "-o", "graphviz.png", "graph.dot"});
    if (!run) return -1;
    times.push_back(run->seconds);
  }
  ::unlink((dir + "/graph.dot").c_str());
  ::unlink((dir + "/graphviz.png").c_str());
  return median(times);
}

// Search figures: the search with its trace against plain writes of the same bytes.
void search_figures(const std::string& dir, Goals& goals) {
  std::printf("search with trace to a file / one write per preformatted candidate (median of %d)\n",
              kRounds);
  goals.check("chain of 800 nodes: ratio", compare("chain of 800", chain(800), dir), 1.25, "");
  goals.check("random walk of 1000 over 60 nodes: ratio",
              compare("random walk 1000/60", random_walk(60, 1000), dir), 1.25, "");
}

constexpr int kAreaRounds = 21;

// The median time of drawing `graph`'s graph area on one thread, fonts already open.
double graph_area_seconds(const Graph& graph) {
  const loopcheck::Positions positions = loopcheck::layout_circle(graph.nodes);
  std::string trace;
  loopcheck::Writer captured(trace);
  const std::vector<loopcheck::LoopWindow> loops =
      loopcheck::find_loops(graph.nodes, graph.path_list, captured);
  loopcheck::PictureFonts fonts;
  loopcheck::ThreadPool pool(1);
  std::vector<double> times;
  for (int round = 0; round <= kAreaRounds; ++round) {
    loopcheck::Canvas canvas(800, 0, 800, {38, 38, 36});
    const auto start = Clock::now();
    const loopcheck::Status drawn = loopcheck::testing_support::draw_graph_area(
        pool, canvas, {38, 38, 36}, fonts, graph.nodes, positions, graph.path_list, loops);
    const double elapsed = seconds_since(start);
    if (!drawn) fail("graph area", drawn.error().message.c_str());
    if (round > 0) times.push_back(elapsed);  // the first opens the fonts
  }
  return median(times);
}

// Ordinary pictures: whole runs against the text floor, a program that only opens the picture's
// two fonts, measured in turns so that a drift of the machine's speed moves them alike, on all the
// CPUs the benchmark may use and on one of them.
void ordinary_figures(const std::string& dir, const Options& options, Goals& goals) {
  struct Picture {
    std::string name;
    Graph graph;
    double goal;          // on all CPUs
    double one_cpu_goal;  // on one
    std::vector<double> times;
    std::vector<double> one_cpu_times;
    std::vector<double> against_times;
  };
  std::vector<Picture> pictures;
  pictures.push_back({"worked example", worked_example(), 1.25, 1.25, {}, {}, {}});
  for (const std::size_t n : {10, 30, 60, 100, 200}) {
    pictures.push_back(
        {"sparse graph of " + std::to_string(n), sparse_graph(n), 1.6, 1.6, {}, {}, {}});
  }
  // A few dozen loops, a picture of about 2,000 rows.
  pictures.push_back(
      {"sparse graph of 30 walked 90 steps", sparse_graph(30, 90), 1.8, 1.8, {}, {}, {}});
  std::vector<std::string> dirs;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    dirs.push_back(dir + "/ordinary" + std::to_string(i));
    ::mkdir(dirs.back().c_str(), 0755);
    write_data_file(pictures[i].graph, dirs.back());
  }
  constexpr int one_cpu = 1;
  constexpr int kTurns = 21;
  std::vector<double> floor_times;
  std::vector<double> one_cpu_floor_times;
  for (int turn = 0; turn < kTurns; ++turn) {
    floor_times.push_back(repeated_runs(dir, {FONT_FLOOR_EXE}, 1).seconds);
    one_cpu_floor_times.push_back(repeated_runs(dir, {FONT_FLOOR_EXE}, 1, one_cpu).seconds);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      pictures[i].times.push_back(repeated_runs(dirs[i], {LOOPCHECK_EXE}, 1).seconds);
      pictures[i].one_cpu_times.push_back(
          repeated_runs(dirs[i], {LOOPCHECK_EXE}, 1, one_cpu).seconds);
      if (!options.against.empty()) {
        pictures[i].against_times.push_back(
            repeated_runs(dirs[i], {options.against.c_str()}, 1).seconds);
      }
    }
  }
  const double floor = median(floor_times);
  const double one_cpu_floor = median(one_cpu_floor_times);
  std::printf(
      "ordinary pictures, whole runs / the text floor (fontconfig loaded, two fonts opened), on "
      "all CPUs and on one (median of %d turns)\n",
      kTurns);
  goals.show("text floor", floor * 1e3, "ms");
  goals.show("text floor on one CPU", one_cpu_floor * 1e3, "ms");
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const double time = median(pictures[i].times);
    const double one_cpu_time = median(pictures[i].one_cpu_times);
    goals.show(pictures[i].name + ": time", time * 1e3, "ms");
    goals.check(pictures[i].name + " / floor", time / floor, pictures[i].goal, "");
    goals.check("  on one CPU / floor on one CPU", one_cpu_time / one_cpu_floor,
                pictures[i].one_cpu_goal, "");
    goals.check("  on all CPUs / on one", time / one_cpu_time, 1.0, "");
    if (!options.against.empty()) {
      const double against = median(pictures[i].against_times);
      goals.show("  the other tool / floor", against / floor, "");
      goals.show("  this tool / the other", time / against, "");
    }
    const double graphviz = graphviz_time(graphviz_picture(pictures[i].graph), dirs[i], 7);
    if (graphviz < 0) {
      std::printf("  Graphviz (neato) is not installed: no comparison\n");
    } else if (i == 0) {
      goals.check(pictures[i].name + " / Graphviz (neato -n2)", time / graphviz, 0.25, "");
    } else {
      goals.show(pictures[i].name + " / Graphviz (neato -n2)", time / graphviz, "");
    }
    ::unlink((dirs[i] + "/Data.txt").c_str());
    ::unlink((dirs[i] + "/graph.png").c_str());
    ::rmdir(dirs[i].c_str());
  }
}

// The graph area of the ordinary pictures alone, drawn in-process on one thread.
void area_figures(Goals& goals) {
  std::printf("the graph area alone, on one thread (median of %d)\n", kAreaRounds);
  std::vector<std::pair<std::string, Graph>> pictures;
  pictures.emplace_back("worked example", worked_example());
  for (const std::size_t n : {10, 30, 60, 100, 200}) {
    pictures.emplace_back("sparse graph of " + std::to_string(n), sparse_graph(n));
  }
  pictures.emplace_back("sparse graph of 30 walked 90 steps", sparse_graph(30, 90));
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const auto& [name, graph] = pictures[i];
    goals.check(name + ": graph area", graph_area_seconds(graph) * 1e3, i == 0 ? 0.3 : 2.0, "ms");
  }
}

// The run of the Data.txt in `dir` on one CPU, and where another build is given, this one's time
// against that one's, both on one CPU, with `goal`.
void one_cpu_against(const std::string& dir, const Options& options, Goals& goals, double goal) {
  const double time = repeated_runs(dir, {LOOPCHECK_EXE}, 3, 1).seconds;
  goals.show("  on one CPU", time, "s");
  if (options.against.empty()) return;
  const double against = repeated_runs(dir, {options.against.c_str()}, 3, 1).seconds;
  goals.show("  the other tool on one CPU", against, "s");
  goals.check("  this tool / the other, on one CPU", time / against, goal, "");
}

// Node lines that draw one edge very many times, and very many markers: each against what the
// same run costs without drawing them.
void cliff_figures(const std::string& dir, const Options& options, Goals& goals) {
  std::printf("graph-area cliffs, whole runs (median of 3)\n");
  const Graph repeated =
      graph_of({{1, std::vector<std::uint64_t>(1'000'000, 2)}, {2, {1}}}, {1, 2, 1});
  const ProcessRun drawn = whole_run(repeated, dir, 3);
  const ProcessRun undrawn = whole_run(wide_node(1'000'000), dir, 3);
  goals.show("node line of 1,000,000 connections to one node: time", drawn.seconds, "s");
  goals.show("  the same line to ids without a node: time", undrawn.seconds, "s");
  goals.check("  ratio", drawn.seconds / undrawn.seconds, 5, "");
  // Other patterns of repeats, each against the same lines with their connections to ids that
  // no record carries.
  const auto repeats = [](std::uint64_t first, std::uint64_t second, std::size_t count) {
    std::vector<std::uint64_t> connections;
    for (std::size_t i = 0; i < count; ++i) connections.push_back(i % 2 == 0 ? first : second);
    return connections;
  };
  const auto compare_repeats = [&](const std::string& name, const Graph& with,
                                   const Graph& without) {
    const ProcessRun repeated_run = whole_run(with, dir, 3);
    const ProcessRun plain_run = whole_run(without, dir, 3);
    goals.show(name + ": time", repeated_run.seconds, "s");
    goals.show("  the same to ids without a node: time", plain_run.seconds, "s");
    goals.check("  ratio", repeated_run.seconds / plain_run.seconds, 5, "");
  };
  compare_repeats("1:2,3,2,3,... of 300,000 connections",
                  graph_of({{1, repeats(2, 3, 300'000)}, {2, {1}}, {3, {1}}}, {1, 2, 1}),
                  graph_of({{1, repeats(8, 9, 300'000)}, {2, {8}}, {3, {8}}}, {1, 2, 1}));
  compare_repeats("1:2,1,2,1,... of 1,000,000 connections",
                  graph_of({{1, repeats(2, 1, 1'000'000)}, {2, {1}}}, {1, 2, 1}),
                  graph_of({{1, repeats(8, 9, 1'000'000)}, {2, {8}}}, {1, 2, 1}));
  std::vector<bench::NodeLine> lines(1'000'000, {2, {0}});
  std::fill_n(lines.begin(), 500'000, bench::NodeLine{1, {2}});
  const Graph repeated_lines = graph_of(lines, {});
  std::fill_n(lines.begin(), 500'000, bench::NodeLine{1, {0}});
  compare_repeats("500,000 lines 1:2, 500,000 lines 2:0", repeated_lines, graph_of(lines, {}));
  Graph ring_of_markers = ring(1'000'000);
  ring_of_markers.path_list = {1, 2, 3};
  write_data_file(ring_of_markers, dir);
  const ProcessRun markers = repeated_runs(dir, {LOOPCHECK_EXE}, 3);
  goals.show("ring of 1,000,000 nodes: time", markers.seconds, "s");
  if (!options.against.empty()) {
    const ProcessRun against = repeated_runs(dir, {options.against.c_str()}, 3);
    goals.show("  this tool / the other", markers.seconds / against.seconds, "");
  }
  one_cpu_against(dir, options, goals, 1.0 / 3);
  ::unlink((dir + "/Data.txt").c_str());
  ::unlink((dir + "/graph.png").c_str());
}

// Dense pictures: complete graphs, whose every window is a loop, against zlib level 1 alone on
// the filtered rows of the picture just written.
void dense_figures(const std::string& dir, const Options& options, Goals& goals) {
  std::printf("dense pictures, whole runs / zlib level 1 on the same filtered rows\n");
  struct Dense {
    std::uint64_t nodes;
    int rounds;
    double peak_goal;
  };
  for (const Dense dense : {Dense{120, 3, 24}, Dense{300, 1, 32}}) {
    const std::string name = "complete graph of " + std::to_string(dense.nodes);
    write_data_file(complete_graph(dense.nodes), dir);
    std::vector<double> times;
    std::vector<double> against_times;
    double peak = 0;
    double against_peak = 0;
    // In turns with the other tool, each run writing the picture the baseline reads.
    for (int round = 0; round < dense.rounds; ++round) {
      if (!options.against.empty()) {
        const ProcessRun against = repeated_runs(dir, {options.against.c_str()}, 1);
        against_times.push_back(against.seconds);
        against_peak = std::max(against_peak, against.peak_megabytes);
      }
      const ProcessRun run = repeated_runs(dir, {LOOPCHECK_EXE}, 1);
      times.push_back(run.seconds);
      peak = std::max(peak, run.peak_megabytes);
    }
    // On one CPU and on two, in turns with copying the picture it writes to a new file beside
    // it; the peak memory on one, two and all CPUs.
    std::vector<double> one_cpu_times;
    std::vector<double> copy_times;
    double one_cpu_peak = 0;
    double two_cpu_peak = 0;
    for (int round = 0; round < dense.rounds; ++round) {
      const ProcessRun one_cpu_run = repeated_runs(dir, {LOOPCHECK_EXE}, 1, 1);
      one_cpu_times.push_back(one_cpu_run.seconds);
      one_cpu_peak = std::max(one_cpu_peak, one_cpu_run.peak_megabytes);
      copy_times.push_back(repeated_runs(dir, {"cp", "graph.png", "copy.png"}, 1, 1).seconds);
      ::unlink((dir + "/copy.png").c_str());
      two_cpu_peak =
          std::max(two_cpu_peak, repeated_runs(dir, {LOOPCHECK_EXE}, 1, 2).peak_megabytes);
    }
    ::unlink((dir + "/Data.txt").c_str());
    const ZlibBaseline zlib = zlib_baseline(dir + "/graph.png", dense.rounds);
    ::unlink((dir + "/graph.png").c_str());
    const double time = median(times);
    goals.show(name + ": time", time, "s");
    goals.show(name + ": zlib level 1 on its rows", zlib.zlib_seconds, "s");
    goals.check(name + ": time / zlib level 1", time / zlib.zlib_seconds, 0.25, "");
    const unsigned cpus = loopcheck::usable_cpus();
    goals.check(name + ": peak memory on all CPUs", peak, dense.peak_goal, "MB");
    goals.check("  peak memory on one CPU", one_cpu_peak, dense.peak_goal, "MB");
    goals.check("  peak memory on two CPUs", two_cpu_peak, dense.peak_goal, "MB");
    const double one_cpu = median(one_cpu_times);
    const double copy = median(copy_times);
    goals.show(name + ": time on one CPU", one_cpu, "s");
    goals.show("  cp of its graph.png", copy, "s");
    goals.check("  on one CPU / cp", one_cpu / copy, 5, "");
    if (cpus >= 4) goals.check("  on all CPUs / cp", time / copy, 2.5, "");
    if (cpus >= 2) {
      goals.check("  on all CPUs / on one", time / one_cpu, cpus >= 4 ? 1.0 / 3 : 0.6, "");
    }
    if (!options.against.empty()) {
      goals.show("  the other tool / zlib level 1", median(against_times) / zlib.zlib_seconds, "");
      goals.show("  the other tool: peak memory", against_peak, "MB");
      goals.show("  this tool / the other", time / median(against_times), "");
    }
  }
}

// Writes `text` as Data.txt into `dir`; returns its size in megabytes.
double write_text_file(const std::string& text, const std::string& dir) {
  std::FILE* file = std::fopen((dir + "/Data.txt").c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return static_cast<double>(text.size()) / 1e6;
}

// The text of the node lines `i:next(i)` for i from 0 to n - 1, without a path.
template <class Next>
std::string node_lines(std::uint64_t n, const Next& next) {
  std::string text;
  for (std::uint64_t i = 0; i < n; ++i) {
    text += std::to_string(i);
    text += ':';
    next(i, text);
    text += '\n';
  }
  return text;
}

// A path of 300 of `ids` and a node line from its first to 2,000,000 connections that cycle
// through the others, none on the path: each connection is looked up among the path's ids.
std::string path_beside_wide_line(const std::vector<std::uint64_t>& ids) {
  std::string text = std::to_string(ids[0]) + ":";
  for (std::size_t i = 0; i < 2'000'000; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(ids[300 + i % (ids.size() - 300)]);
  }
  text += '\n';
  for (std::size_t i = 0; i < 300; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(ids[i]);
  }
  return text + '\n';
}

// A huge node line: reading it is the whole run. Then records at the size of the data: peak
// memory against the data file on inputs of many records, and ids chosen to crowd one slot of a
// table under a fixed hash against ids drawn at random.
void input_figures(const std::string& dir, const Options& options, Goals& goals) {
  std::printf("input (median of 3 runs, largest peak memory)\n");
  const Graph wide = wide_node(5'000'000);
  const double file_megabytes = static_cast<double>(write_data_file(wide, dir)) / 1e6;
  const ProcessRun read = whole_run(wide, dir, 3);
  ::unlink((dir + "/graph.png").c_str());
  goals.check("node line of 5,000,000 connections: time", read.seconds, 0.4, "s");
  goals.check("  peak memory / file size", read.peak_megabytes / file_megabytes, 3, "");

  std::mt19937_64 random(36);
  struct Input {
    const char* name;
    std::string text;
  };
  std::vector<Input> inputs;
  inputs.push_back({"3,000,000 node lines i:0",
                    node_lines(3'000'000, [](std::uint64_t, std::string& text) { text += '0'; })});
  inputs.push_back({"ring of 1,000,000 nodes i:i+1",
                    node_lines(1'000'000, [](std::uint64_t i, std::string& text) {
                      text += std::to_string(i + 1);
                    })});
  inputs.push_back({"100,000 nodes of 10 random connections",
                    node_lines(100'000, [&](std::uint64_t, std::string& text) {
                      for (int c = 0; c < 10; ++c) {
                        if (c > 0) text += ',';
                        text += std::to_string(random() % 100'000);
                      }
                    })});
  for (const Input& input : inputs) {
    const double megabytes = write_text_file(input.text, dir);
    const ProcessRun run = repeated_runs(dir, {LOOPCHECK_EXE}, 3);
    goals.show(std::string(input.name) + ": data file", megabytes, "MB");
    goals.check("  peak memory", run.peak_megabytes, 4 * megabytes + 32, "MB");
    goals.show("  time", run.seconds, "s");
    if (!options.against.empty()) {
      const ProcessRun against = repeated_runs(dir, {options.against.c_str()}, 3);
      goals.show("  the other tool: peak memory", against.peak_megabytes, "MB");
      goals.show("  this tool / the other: time", run.seconds / against.seconds, "");
    }
  }
  goals.show("node line of 5,000,000 connections: data file", file_megabytes, "MB");
  goals.check("  peak memory", read.peak_megabytes, 4 * file_megabytes + 32, "MB");

  // Ids whose product with 2^64 / golden ratio is a small number: under Fibonacci hashing they
  // all fall into the first slot of any table.
  constexpr std::uint64_t kInverseOfGoldenRatio = 0xF1DE83E19937733Du;
  std::vector<std::uint64_t> colliding;
  std::vector<std::uint64_t> plain;
  for (std::uint64_t j = 1; j < 4096; ++j) {
    colliding.push_back(j * kInverseOfGoldenRatio);
    plain.push_back(10'000'000'000'000'000'000u + random() % 8'000'000'000'000'000'000u);
  }
  const auto timed = [&](const std::vector<std::uint64_t>& ids, const char* tool) {
    write_text_file(path_beside_wide_line(ids), dir);
    return repeated_runs(dir, {tool}, 5).seconds;
  };
  const double crowded = timed(colliding, LOOPCHECK_EXE);
  const double spread = timed(plain, LOOPCHECK_EXE);
  goals.show("300 path ids crowding one slot, 2,000,000 connections: time", crowded, "s");
  goals.show("  the same with ids at random: time", spread, "s");
  goals.check("  ratio", crowded / spread, 1.5, "");
  if (!options.against.empty()) {
    const double against_crowded = timed(colliding, options.against.c_str());
    const double against_spread = timed(plain, options.against.c_str());
    goals.show("  the other tool: ratio", against_crowded / against_spread, "");
    goals.show("  this tool / the other, crowding ids", crowded / against_crowded, "");
  }
  ::unlink((dir + "/Data.txt").c_str());
  ::unlink((dir + "/graph.png").c_str());
}

// Big graphs, whose markers and edges mostly hide one another, on one CPU.
void big_graph_figures(const std::string& dir, const Options& options, Goals& goals) {
  std::printf("big graphs, whole runs on one CPU (median of 3)\n");
  std::mt19937_64 random(37);
  struct Big {
    const char* name;
    std::string text;
    double goal;  // against the other tool
  };
  std::string lines;
  for (std::uint64_t i = 1; i <= 3'000'000; ++i) lines += std::to_string(i) + ":0\n";
  const Big bigs[] = {
      {"3,000,000 lines i:0, i from 1 (no edges)", std::move(lines), 1.0 / 5},
      {"100,000 nodes to 10 random nodes each",
       node_lines(100'000,
                  [&](std::uint64_t, std::string& text) {
                    for (int c = 0; c < 10; ++c) {
                      if (c > 0) text += ',';
                      text += std::to_string(random() % 100'000);
                    }
                  }),
       1.0 / 10},
  };
  for (const Big& big : bigs) {
    goals.show(std::string(big.name) + ": data file", write_text_file(big.text, dir), "MB");
    one_cpu_against(dir, options, goals, big.goal);
  }
  ::unlink((dir + "/Data.txt").c_str());
  ::unlink((dir + "/graph.png").c_str());
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  bench::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--against" && i + 1 < argc) {
      options.against = argv[++i];
    } else if (word == "--cpus" && i + 1 < argc) {
      if (!bench::run_on_cpus(argv[++i])) {
        std::fprintf(stderr, "--cpus takes a list such as 0 or 0,2-3\n");
        return 2;
      }
    } else if (!word.empty() && word[0] != '-' && options.group.empty()) {
      options.group = word;
    } else {
      std::fprintf(
          stderr,
          "usage: loopcheck_bench [search|ordinary|area|dense|input|cliffs|png] [--against TOOL] "
          "[--cpus LIST]\n");
      return 2;
    }
  }
  struct Group {
    const char* name;
    void (*measure)(const std::string& dir, const bench::Options& options, bench::Goals& goals);
  };
  static constexpr Group groups[] = {
      {"search", [](auto& dir, auto&, auto& goals) { bench::search_figures(dir, goals); }},
      {"ordinary", bench::ordinary_figures},
      {"area", [](auto&, auto&, auto& goals) { bench::area_figures(goals); }},
      {"dense", bench::dense_figures},
      {"input", bench::input_figures},
      {"cliffs",
       [](auto& dir, auto& asked, auto& goals) {
         bench::cliff_figures(dir, asked, goals);
         bench::big_graph_figures(dir, asked, goals);
       }},
      {"png", [](auto& dir, auto&, auto& goals) { bench::png_figures(dir, goals); }},
  };
  const std::string& only = options.group;
  if (!only.empty() && std::none_of(std::begin(groups), std::end(groups),
                                    [&](const Group& group) { return only == group.name; })) {
    std::string names;
    for (const Group& group : groups) names += std::string(names.empty() ? "" : ", ") + group.name;
    std::fprintf(stderr, "loopcheck_bench: no group \"%s\"; the groups are %s, and micro\n",
                 only.c_str(), names.c_str());
    return 2;
  }
  bench::start_launcher();
  char pattern[] = "/tmp/loopcheck-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  bench::Goals goals;
  for (const Group& group : groups) {
    if (only.empty() || only == group.name) group.measure(dir, options, goals);
  }
  ::rmdir(dir.c_str());
  std::printf(goals.all_met() ? "every goal met\n" : "some goals MISSED\n");
  return goals.all_met() ? 0 : 1;
}
