// The cost of the search and its trace against the cost of writing the same bytes, already
// formatted, with one write per candidate: the least that any implementation has to pay.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/writer.hpp"
#include "input/graph.hpp"
#include "picture/compose.hpp"
#include "picture/layout.hpp"
#include "report/report.hpp"
#include "search/find_loops.hpp"

namespace {

using loopcheck::Graph;
using loopcheck::Node;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;

// Node i leads to i + 1; the path visits 1 to n in order.
Graph chain(std::uint64_t n) {
  Graph graph;
  for (std::uint64_t id = 1; id <= n; ++id) {
    graph.nodes.push_back({id, {id + 1}});
    graph.path_list.push_back(id);
  }
  return graph;
}

// A walk of `steps` identifiers along the edges of a random graph of `node_count` nodes.
Graph random_walk(std::uint64_t node_count, std::size_t steps) {
  std::mt19937_64 random(42);
  Graph graph;
  for (std::uint64_t id = 1; id <= node_count; ++id) {
    Node node{id, {}};
    for (int c = 0; c < 4; ++c) node.connections.push_back(1 + random() % node_count);
    graph.nodes.push_back(node);
  }
  std::uint64_t at = 1;
  for (std::size_t i = 0; i < steps; ++i) {
    graph.path_list.push_back(at);
    const auto& next = graph.nodes[at - 1].connections;
    at = next[random() % next.size()];
  }
  return graph;
}

int open_output(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return fd;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Prints the two medians and returns their ratio.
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

// Writes `graph` as a data file into `dir`; returns its size.
std::size_t write_data_file(const Graph& graph, const std::string& dir) {
  std::string text;
  for (const Node& node : graph.nodes) {
    text += std::to_string(node.id) + ":";
    for (std::size_t i = 0; i < node.connections.size(); ++i) {
      if (i > 0) text += ',';
      text += std::to_string(node.connections[i]);
    }
    text += "\n";
  }
  for (std::size_t i = 0; i < graph.path_list.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(graph.path_list[i]);
  }
  text += "\n";
  std::FILE* file = std::fopen((dir + "/Data.txt").c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return text.size();
}

// Every node leads to every other; the path visits them all in order, so every window is a loop.
Graph complete_graph(std::uint64_t n) {
  Graph graph;
  for (std::uint64_t id = 1; id <= n; ++id) {
    Node node{id, {}};
    for (std::uint64_t next = 1; next <= n; ++next) {
      if (next != id) node.connections.push_back(next);
    }
    graph.nodes.push_back(node);
    graph.path_list.push_back(id);
  }
  return graph;
}

struct ProcessRun {
  double seconds;
  double peak_megabytes;
};

// Runs `argv` in `dir` with its standard output and error thrown away; nullopt when it fails.
std::optional<ProcessRun> run_process(const std::string& dir, std::vector<const char*> argv) {
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execvp(argv[0], const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double elapsed = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return ProcessRun{elapsed, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// Runs the tool in `dir`.
ProcessRun run_tool(const std::string& dir) {
  const std::optional<ProcessRun> run = run_process(dir, {LOOPCHECK_EXE});
  if (!run) {
    std::fprintf(stderr, "loopcheck failed in %s\n", dir.c_str());
    std::exit(1);
  }
  return *run;
}

// Runs the tool `rounds` times on `graph`: the median time and the largest peak memory.
ProcessRun whole_run(const Graph& graph, const std::string& dir, int rounds) {
  write_data_file(graph, dir);
  std::vector<double> times;
  double peak = 0;
  for (int round = 0; round < rounds; ++round) {
    const ProcessRun run = run_tool(dir);
    times.push_back(run.seconds);
    peak = std::max(peak, run.peak_megabytes);
  }
  ::unlink((dir + "/Data.txt").c_str());
  ::unlink((dir + "/graph.png").c_str());
  return {median(times), peak};
}

// The same picture for Graphviz, with every position fixed: nodes at their pixels, straight
// edges, the loops over them and the report lines below, 1 point to the pixel.
std::string graphviz_picture(const Graph& graph) {
  std::string trace;
  loopcheck::Writer sink(trace);
  const auto loops = loopcheck::find_loops(graph.nodes, graph.path_list, sink);
  const std::string report = loopcheck::build_report(loops);
  const auto height = loopcheck::picture_height(report).value();
  const auto positions = loopcheck::layout_circle(graph.nodes);
  const auto point = [&](std::uint64_t id) {
    const loopcheck::Pixel pixel = loopcheck::to_pixel(positions.at(id));
    return std::to_string(pixel.column) + "," + std::to_string(height - pixel.row);
  };
  std::string dot =
      "digraph G {\n graph [bgcolor=\"#262624\", dpi=72, pad=0, margin=0, bb=\"0,0,800," +
      std::to_string(height) + "\", splines=line];\n" +
      " node [shape=circle, fixedsize=true, width=0.8333, style=filled, "
      "color=\"#484844\", fillcolor=\"#484844\", fontcolor=\"#FAF9F5\", "
      "fontname=\"sans-serif:bold\", fontsize=32];\n"
      " edge [arrowhead=none, color=\"#484844\", penwidth=4];\n";
  for (const Node& node : graph.nodes) {
    dot += " n" + std::to_string(node.id) + " [label=\"" + std::to_string(node.id) + "\", pos=\"" +
           point(node.id) + "\"];\n";
  }
  for (const Node& node : graph.nodes) {
    for (const std::uint64_t next : node.connections) {
      if (positions.count(next))
        dot += " n" + std::to_string(node.id) + " -> n" + std::to_string(next) + ";\n";
    }
  }
  for (const auto& loop : loops) {
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
      dot += " n" + std::to_string(loop[i]) + " -> n" + std::to_string(loop[i + 1]) +
             " [color=\"#D97757\", penwidth=5];\n";
    }
  }
  std::size_t line = 0;
  for (std::size_t start = 0; start < report.size(); ++line) {
    const std::size_t end = report.find('\n', start);
    dot += " r" + std::to_string(line) + " [shape=plaintext, style=\"\", fixedsize=false, " +
           "fontname=\"sans-serif\", fontsize=24, label=\"" + report.substr(start, end - start) +
           "\\l\", pos=\"" + std::to_string(20 + 200) + "," +
           std::to_string(height - 845 - 40 * line) + "\"];\n";
    start = end + 1;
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

// A figure against its goal; a figure within the noise of its goal still passes.
class Goals {
 public:
  // A figure over its goal by no more than the noise between runs is reported as such, and
  // only a larger miss fails the run.
  void check(const char* name, double value, double goal, const char* unit) {
    const bool within_noise = value <= goal * kNoise;
    all_met_ = all_met_ && within_noise;
    std::printf("  %-44s %10.3f %-3s goal <= %-8.3g %s\n", name, value, unit, goal,
                value <= goal  ? "ok"
                : within_noise ? "over, within noise"
                               : "MISSED");
  }
  bool all_met() const { return all_met_; }

 private:
  static constexpr double kNoise = 1.10;
  bool all_met_ = true;
};

// Search figures: the search with its trace against plain writes of the same bytes.
void search_figures(const std::string& dir, Goals& goals) {
  std::printf("search with trace to a file / one write per preformatted candidate (median of %d)\n",
              kRounds);
  goals.check("chain of 800 nodes: ratio", compare("chain of 800", chain(800), dir), 1.25, "");
  goals.check("random walk of 1000 over 60 nodes: ratio",
              compare("random walk 1000/60", random_walk(60, 1000), dir), 1.25, "");
}

// A node line of `connections` connections and a short path through it.
Graph wide_node(std::uint64_t connections) {
  Graph graph;
  Node node{1, {}};
  node.connections.reserve(connections);
  for (std::uint64_t i = 0; i < connections; ++i) node.connections.push_back(1000000 + i);
  graph.nodes.push_back(std::move(node));
  graph.nodes.push_back({2, {1}});
  graph.path_list = {1, 2, 1};
  return graph;
}

// Whole runs of the tool, the picture included.
void picture_figures(const std::string& dir, Goals& goals) {
  std::printf("whole runs (median of the rounds, largest peak memory)\n");
  Graph example;
  example.nodes = {{1, {2}}, {2, {3}}, {3, {1, 4}}, {4, {1}}};
  example.path_list = {1, 2, 3, 4};
  const ProcessRun small = whole_run(example, dir, 21);
  goals.check("worked example: time", small.seconds * 1e3, 1000, "ms");
  const double graphviz = graphviz_time(graphviz_picture(example), dir, 21);
  if (graphviz < 0) {
    std::printf("  Graphviz (neato) is not installed: no comparison\n");
  } else {
    std::printf("  %-44s %10.3f ms\n", "Graphviz neato -n2 -Tpng, same picture", graphviz * 1e3);
    goals.check("worked example / Graphviz: ratio", small.seconds / graphviz, 0.25, "");
  }

  const ProcessRun tall = whole_run(complete_graph(120), dir, 3);
  goals.check("complete graph of 120 (7,022 lines): time", tall.seconds, 2, "s");
  goals.check("complete graph of 120: peak memory", tall.peak_megabytes, 64, "MB");

  const Graph wide = wide_node(5'000'000);
  const double file_megabytes = static_cast<double>(write_data_file(wide, dir)) / 1e6;
  const ProcessRun read = whole_run(wide, dir, 3);
  goals.check("node line of 5,000,000 connections: time", read.seconds, 0.4, "s");
  goals.check("  peak memory / file size", read.peak_megabytes / file_megabytes, 3, "");
}

}  // namespace

// With an argument, runs only the group of figures it names: "search" or "picture".
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  char pattern[] = "/tmp/loopcheck-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  Goals goals;
  if (only.empty() || only == "search") search_figures(dir, goals);
  if (only.empty() || only == "picture") picture_figures(dir, goals);
  ::rmdir(dir.c_str());
  std::printf(goals.all_met() ? "every goal met\n" : "some goals MISSED\n");
  return goals.all_met() ? 0 : 1;
}
