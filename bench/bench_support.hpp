#pragma once
// What every group of figures shares: the graphs measured, whole runs of a program in a scratch
// folder, medians, and the table of figures against their goals.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/graph.hpp"

namespace bench {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start);
double median(std::vector<double> values);

// A node line written out.
struct NodeLine {
  std::uint64_t id = 0;
  std::vector<std::uint64_t> connections;
};
// The graph of `nodes`, in order, and `path`.
loopcheck::Graph graph_of(const std::vector<NodeLine>& nodes, std::vector<std::uint64_t> path);

// The data file's example: 1:2, 2:3, 3:1,4, 4:1 and the walk 1,2,3,4.
loopcheck::Graph worked_example();
// Node i leads to i + 1; the path visits 1 to n in order.
loopcheck::Graph chain(std::uint64_t n);
// A walk of `steps` identifiers along the edges of a random graph of `node_count` nodes, each
// leading to four random nodes.
loopcheck::Graph random_walk(std::uint64_t node_count, std::size_t steps);
// A graph as users draw them: `n` nodes with identifiers of 1 to 6 digits, each leading to 2 to 4
// others, and a walk of `steps` steps along the edges with a few jumps; the same for the same n
// and steps.
loopcheck::Graph sparse_graph(std::size_t n, std::size_t steps = 30);
// Node i leads to i + 1 and the last back to the first; the walk goes once round.
loopcheck::Graph ring(std::uint64_t n);
// Every node leads to every other; the path visits them all in order, so every window is a loop.
loopcheck::Graph complete_graph(std::uint64_t n);
// A node line of `connections` connections and a short path through it.
loopcheck::Graph wide_node(std::uint64_t connections);

// Says what is wrong with the file at `path` and ends the benchmark.
[[noreturn]] void fail(const std::string& path, const char* why);
// The 32-bit big-endian number at `bytes`, as PNG stores sizes.
std::uint32_t big_endian(const unsigned char* bytes);

// Writes `graph` as Data.txt into `dir`; returns its size in bytes.
std::size_t write_data_file(const loopcheck::Graph& graph, const std::string& dir);

struct ProcessRun {
  double seconds;
  double peak_megabytes;
};

// Runs `argv` in `dir` with its standard output and error thrown away, on the first `cpus` CPUs
// this process may use when that is positive; nullopt when it fails. Once start_launcher has run,
// programs are started from a process forked then, so that their peak memory is their own.
std::optional<ProcessRun> run_process(const std::string& dir, std::vector<const char*> argv,
                                      int cpus = 0);
// Forks the process that starts programs; call it first thing.
void start_launcher();
// Keeps this process, and every program it starts, to the CPUs of `list` ("0", "0,2-3"), as
// `taskset -c` does; false when the list cannot be read or applied. Call it before
// start_launcher.
bool run_on_cpus(const std::string& list);

// Runs `argv` `rounds` times in `dir`, on the first `cpus` CPUs this process may use when that is
// positive: the median time and the largest peak memory. Exits the benchmark when a run fails.
ProcessRun repeated_runs(const std::string& dir, const std::vector<const char*>& argv, int rounds,
                         int cpus = 0);

// Writes `graph` into `dir` and runs the tool on it `rounds` times; graph.png stays in `dir`.
ProcessRun whole_run(const loopcheck::Graph& graph, const std::string& dir, int rounds);

// Figures against their goals. A figure over its goal by no more than the noise between runs
// is reported as such, and only a larger miss counts as missed.
class Goals {
 public:
  void check(const std::string& name, double value, double goal, const char* unit);
  // A figure the same on every run, such as a size: any excess misses.
  void check_exact(const std::string& name, double value, double goal, const char* unit);
  // A figure without a goal, in the same table.
  void show(const std::string& name, double value, const char* unit);
  bool all_met() const { return all_met_; }

 private:
  bool all_met_ = true;
};

}  // namespace bench
