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
#include <random>
#include <string>
#include <vector>

#include "common/writer.hpp"
#include "input/graph.hpp"
#include "search/find_loops.hpp"

namespace {

using loopcheck::Graph;
using loopcheck::Node;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr double kGoal = 1.5;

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

// Prints one line and returns whether the goal was met.
bool compare(const char* name, const Graph& graph, const std::string& dir) {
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
  std::printf(
      "%-28s %9zu candidates %7.1f MB  search %7.3f s  writes %7.3f s  ratio %.2f (goal <= %.2f)\n",
      name, trace.ends.size(), static_cast<double>(trace.bytes.size()) / 1e6, median(search_times),
      median(write_times), ratio, kGoal);
  ::unlink(ours.c_str());
  ::unlink(baseline.c_str());
  return ratio <= kGoal;
}

// Writes `graph` as a data file into `dir`.
void write_data_file(const Graph& graph, const std::string& dir) {
  std::string text;
  for (const Node& node : graph.nodes) {
    text += std::to_string(node.id) + ":";
    for (std::size_t i = 0; i < node.connections.size(); ++i) {
      text += (i > 0 ? "," : "") + std::to_string(node.connections[i]);
    }
    text += "\n";
  }
  for (std::size_t i = 0; i < graph.path_list.size(); ++i) {
    text += (i > 0 ? "," : "") + std::to_string(graph.path_list[i]);
  }
  text += "\n";
  std::FILE* file = std::fopen((dir + "/Data.txt").c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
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

// Runs the tool in `dir` with its output thrown away.
ProcessRun run_tool(const std::string& dir) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execl(LOOPCHECK_EXE, LOOPCHECK_EXE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double elapsed = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "loopcheck failed in %s\n", dir.c_str());
    std::exit(1);
  }
  return {elapsed, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// Prints the whole run's time and peak memory; returns whether the memory goal was met.
bool whole_run(const char* name, const Graph& graph, const std::string& dir, int rounds,
               double memory_goal) {
  write_data_file(graph, dir);
  std::vector<double> times;
  double peak = 0;
  for (int round = 0; round < rounds; ++round) {
    const ProcessRun run = run_tool(dir);
    times.push_back(run.seconds);
    peak = std::max(peak, run.peak_megabytes);
  }
  std::printf("%-28s whole run %8.3f s  peak memory %6.1f MB (goal < %.0f MB)\n", name,
              median(times), peak, memory_goal);
  ::unlink((dir + "/Data.txt").c_str());
  ::unlink((dir + "/graph.png").c_str());
  return peak < memory_goal;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/loopcheck-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  std::printf(
      "search with trace to a file, against one write per preformatted candidate "
      "(median of %d)\n",
      kRounds);
  bool met = compare("chain of 800 nodes", chain(800), dir);
  met = compare("random walk 1000 over 60", random_walk(60, 1000), dir) && met;

  std::printf("\nwhole runs with the picture (median of the rounds, largest peak)\n");
  Graph example;
  example.nodes = {{1, {2}}, {2, {3}}, {3, {1, 4}}, {4, {1}}};
  example.path_list = {1, 2, 3, 4};
  met = whole_run("worked example", example, dir, 5, 64) && met;
  met = whole_run("complete graph of 120", complete_graph(120), dir, 1, 64) && met;
  ::rmdir(dir.c_str());
  return met ? 0 : 1;
}
