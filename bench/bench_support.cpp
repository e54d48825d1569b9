/*
 * Builds the benchmark's input graphs, writes them as data files, runs programs on them and prints
 * figures against goals. The graph makers list node lines and a path and hand both to graph_of. A
 * run passes from repeated_runs through run_process, which sends it over a pipe to a launcher
 * process if one was started and otherwise forks directly; start_and_wait does the timing either
 * way. The global launcher holds the two pipe ends, so run_on_cpus comes first, then
 * start_launcher, then the runs.
 */
#include "bench/bench_support.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unordered_set>

namespace bench {

using loopcheck::Graph;
using loopcheck::Node;

Graph graph_of(const std::vector<NodeLine>& nodes, std::vector<std::uint64_t> path) {
  loopcheck::NodeRecords records;
  for (const NodeLine& node : nodes) records.add(node.id, node.connections);
  return {loopcheck::NodeList(std::move(records), loopcheck::draw_seed()), std::move(path)};
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's order stays. An even count yields the upper of the two
// middle values: of 4 values, index 2, the third smallest. The list must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Graph worked_example() {
  return graph_of({{1, {2}}, {2, {3}}, {3, {1, 4}}, {4, {1}}}, {1, 2, 3, 4});
}

Graph chain(std::uint64_t n) {
  std::vector<NodeLine> nodes;
  std::vector<std::uint64_t> path;
  for (std::uint64_t id = 1; id <= n; ++id) {
    // The last node leads to n + 1, which has no node line: chain(3) is 1:2, 2:3, 3:4 with the
    // path 1,2,3.
    nodes.push_back({id, {id + 1}});
    path.push_back(id);
  }
  return graph_of(nodes, std::move(path));
}

Graph random_walk(std::uint64_t node_count, std::size_t steps) {
  // The fixed seed and the plain remainder below give the same draws on every run; the standard
  // library's distributions may differ between implementations.
  std::mt19937_64 random(42);
  std::vector<NodeLine> nodes;
  for (std::uint64_t id = 1; id <= node_count; ++id) {
    NodeLine node{id, {}};
    for (int c = 0; c < 4; ++c) node.connections.push_back(1 + random() % node_count);
    nodes.push_back(node);
  }
  std::vector<std::uint64_t> path;
  std::uint64_t at = 1;
  for (std::size_t i = 0; i < steps; ++i) {
    path.push_back(at);
    // Identifiers run from 1 without gaps, so node `at` sits at index at - 1.
    const auto& next = nodes[at - 1].connections;
    at = next[random() % next.size()];
  }
  return graph_of(nodes, std::move(path));
}

Graph sparse_graph(std::size_t n, std::size_t steps) {
  // The walk is drawn after all the nodes, so `steps` changes only the path's length: for one n, a
  // longer walk begins with the shorter one.
  std::mt19937_64 random(1000 + n);
  const auto below = [&](std::uint64_t bound) { return random() % bound; };
  static constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  std::vector<std::uint64_t> ids;
  std::unordered_set<std::uint64_t> taken;
  while (ids.size() < n) {
    const std::size_t digits = 1 + below(6);
    // One digit starts at 0 and gives 0 to 9; three digits give 100 + below(900), so 100 to 999.
    // Choosing the digit count first keeps short identifiers as likely as long ones.
    const std::uint64_t low = digits == 1 ? 0 : kPowersOfTen[digits - 1];
    const std::uint64_t id = low + below(kPowersOfTen[digits] - low);
    // A repeated identifier is dropped and drawn again. Only 1,000,000 identifiers exist, so n
    // must not exceed that or the loop never ends.
    if (taken.insert(id).second) ids.push_back(id);
  }
  std::vector<NodeLine> nodes;
  std::vector<std::uint64_t> path;
  std::vector<std::vector<std::size_t>> next(n);
  for (std::size_t i = 0; i < n; ++i) {
    NodeLine node{ids[i], {}};
    const std::size_t degree = 2 + below(3);
    // Itself and repeats are refused, so a node has at most n - 1 targets; without this cap a tiny
    // graph would loop forever. With n = 2 each node gets one connection.
    while (next[i].size() < std::min(degree, n - 1)) {
      const std::size_t j = below(n);
      if (j == i || std::count(next[i].begin(), next[i].end(), j) > 0) continue;
      next[i].push_back(j);
      node.connections.push_back(ids[j]);
    }
    nodes.push_back(std::move(node));
  }
  std::size_t at = below(n);
  for (std::size_t step = 0; step < steps; ++step) {
    path.push_back(ids[at]);
    // One step in ten jumps to any node, which need not be a neighbour; the others follow an edge.
    at = below(10) == 0 ? below(n) : next[at][below(next[at].size())];
  }
  return graph_of(nodes, std::move(path));
}

Graph ring(std::uint64_t n) {
  std::vector<NodeLine> nodes;
  std::vector<std::uint64_t> path;
  for (std::uint64_t id = 1; id <= n; ++id) {
    // The remainder wraps the last node round: with n = 4, 3 leads to 4, and 4 leads to 4 % 4 + 1
    // = 1.
    nodes.push_back({id, {id % n + 1}});
    path.push_back(id);
  }
  return graph_of(nodes, std::move(path));
}

Graph complete_graph(std::uint64_t n) {
  std::vector<NodeLine> nodes;
  std::vector<std::uint64_t> path;
  for (std::uint64_t id = 1; id <= n; ++id) {
    NodeLine node{id, {}};
    for (std::uint64_t next = 1; next <= n; ++next) {
      if (next != id) node.connections.push_back(next);
    }
    nodes.push_back(std::move(node));
    path.push_back(id);
  }
  return graph_of(nodes, std::move(path));
}

Graph wide_node(std::uint64_t connections) {
  NodeLine node{1, {}};
  node.connections.reserve(connections);
  // These identifiers have no node line, since only 1 and 2 do, so the line costs reading but
  // gives no edges to draw.
  for (std::uint64_t i = 0; i < connections; ++i) node.connections.push_back(1000000 + i);
  return graph_of({std::move(node), {2, {1}}}, {1, 2, 1});
}

void fail(const std::string& path, const char* why) {
  std::fprintf(stderr, "%s: %s\n", path.c_str(), why);
  std::exit(1);
}

std::uint32_t big_endian(const unsigned char* bytes) {
  // Each byte is widened before its shift, because a plain int would overflow on a top byte of 128
  // or more. The bytes 0, 0, 1, 2 give 256 + 2 = 258.
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

std::size_t write_data_file(const Graph& graph, const std::string& dir) {
  std::string text;
  for (const Node node : graph.nodes) {
    text += std::to_string(node.id);
    text += ':';
    for (std::size_t i = 0; i < node.connections.size(); ++i) {
      if (i > 0) text += ',';
      text += std::to_string(node.connections[i]);
    }
    text += '\n';
  }
  for (std::size_t i = 0; i < graph.path_list.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(graph.path_list[i]);
  }
  // The path line is written even when the path is empty, leaving a blank last line. The worked
  // example comes to 26 bytes.
  text += '\n';
  std::FILE* file = std::fopen((dir + "/Data.txt").c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return text.size();
}

namespace {

// Starts `argv` in `dir` with its standard output and error thrown away, on the first `cpus` CPUs
// this process may use when that is positive, and waits for it.
std::optional<ProcessRun> start_and_wait(const std::string& dir, std::vector<const char*> argv,
                                         int cpus) {
  // execvp finds the end of the arguments by a null pointer.
  argv.push_back(nullptr);
  // The clock starts before the fork, so the time includes starting the program and its exit.
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (cpus > 0) {
      cpu_set_t allowed;
      cpu_set_t first;
      CPU_ZERO(&first);
      // _exit skips the exit handlers and the output buffers copied from the parent, which would
      // otherwise be flushed twice. The status 127 reaches the parent as a failed run.
      if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) ::_exit(127);
      // Counts only CPUs this process may use: with 2, 3 and 5 allowed and `cpus` 2, it keeps 2
      // and 3. If fewer are allowed than asked for, all of them are kept.
      for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < cpus; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
          CPU_SET(cpu, &first);
          ++kept;
        }
      }
      // Set in the child, the mask survives the exec and leaves the parent's own CPUs alone.
      if (::sched_setaffinity(0, sizeof first, &first) != 0) ::_exit(127);
    }
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    // Only the child changes folder. A relative program path containing a slash is therefore
    // looked up from `dir`.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execvp(argv[0], const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  int status = 0;
  // wait4 reports this child's usage alone, where RUSAGE_CHILDREN would keep the largest peak of
  // all children so far.
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double elapsed = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  // Linux gives ru_maxrss in kilobytes: 20480 becomes 20.
  return ProcessRun{elapsed, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// A process's peak memory counts the heap pages it shares with its parent until it starts its
// program, so programs are started by a launcher forked while the benchmark was still small. It
// takes a folder and the arguments, each ended by a NUL and the list by another, and answers
// with its ProcessRun, negative when the program failed.
struct Launcher {
  // A negative descriptor means there is no launcher, and run_process then forks by itself.
  int requests = -1;
  int answers = -1;
};
Launcher launcher;

// A pipe may deliver fewer bytes than asked for, so it reads on until `size` have come. End of
// file counts as failure.
bool read_all(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(fd, bytes, size);
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// Answers one request at a time until the benchmark closes its end of the pipe. A request is a
// 32-bit byte count, then that many bytes holding the CPU count, the folder, the program and its
// arguments, each ended by a NUL.
[[noreturn]] void serve(int requests, int answers) {
  for (;;) {
    std::uint32_t size = 0;
    if (!read_all(requests, &size, sizeof size)) ::_exit(0);
    std::string request(size, '\0');
    if (!read_all(requests, request.data(), size)) ::_exit(0);
    std::vector<std::string> words;
    for (std::size_t at = 0; at < request.size();) {
      const std::size_t end = request.find('\0', at);
      words.push_back(request.substr(at, end - at));
      at = end + 1;
    }
    std::vector<const char*> argv;
    // The pointers borrow from `words`, which must stay unchanged until the run is over.
    for (std::size_t i = 2; i < words.size(); ++i) argv.push_back(words[i].c_str());
    const std::optional<ProcessRun> run = start_and_wait(words[1], argv, std::stoi(words[0]));
    const ProcessRun answer = run ? *run : ProcessRun{-1, -1};
    if (!write_all(answers, &answer, sizeof answer)) ::_exit(0);
  }
}

}  // namespace

bool run_on_cpus(const std::string& list) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  for (std::size_t at = 0; at < list.size();) {
    // The last piece has no comma after it, so npos is cut to the list's length. "0,2-3" splits
    // into "0" and "2-3".
    const std::size_t end = std::min(list.find(',', at), list.size());
    const std::string range = list.substr(at, end - at);
    const std::size_t dash = range.find('-');
    try {
      // std::stoi throws when no number is there, so "2-" and an empty piece end in the catch
      // below.
      const int first = std::stoi(range.substr(0, dash));
      const int last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
      // Checked before CPU_SET, which must not be given a number outside the set.
      if (first < 0 || last < first || last >= CPU_SETSIZE) return false;
      for (int cpu = first; cpu <= last; ++cpu) CPU_SET(cpu, &cpus);
    } catch (const std::exception&) {
      return false;
    }
    at = end + 1;
  }
  // An empty list sets no CPU and is refused here. Children inherit the mask at fork, so a
  // launcher already running would keep its old one.
  return CPU_COUNT(&cpus) > 0 && ::sched_setaffinity(0, sizeof cpus, &cpus) == 0;
}

void start_launcher() {
  int requests[2];
  int answers[2];
  // On failure here or in fork, `launcher` keeps its -1 and programs are started directly.
  if (::pipe(requests) != 0 || ::pipe(answers) != 0) return;
  const pid_t pid = ::fork();
  // The child drops its copy of the requests' write end; holding it, serve would never see end of
  // file and would outlive the benchmark.
  if (pid == 0) {
    ::close(requests[1]);
    ::close(answers[0]);
    serve(requests[0], answers[1]);
  }
  ::close(requests[0]);
  ::close(answers[1]);
  if (pid > 0) launcher = {requests[1], answers[0]};
}

std::optional<ProcessRun> run_process(const std::string& dir, std::vector<const char*> argv,
                                      int cpus) {
  if (launcher.requests < 0) return start_and_wait(dir, std::move(argv), cpus);
  // The NULs are added as characters, since the string literal "\0" would append nothing.
  std::string request = std::to_string(cpus) + '\0' + dir + '\0';
  for (const char* word : argv) request += std::string(word) + '\0';
  const auto size = static_cast<std::uint32_t>(request.size());
  ProcessRun answer{};
  // The order matters: size, words, then the wait for the answer. Each request is paired with the
  // next answer, so calls must not overlap.
  if (!write_all(launcher.requests, &size, sizeof size) ||
      !write_all(launcher.requests, request.data(), size) ||
      !read_all(launcher.answers, &answer, sizeof answer) || answer.seconds < 0) {
    return std::nullopt;
  }
  return answer;
}

// `rounds` must be at least 1, because the median needs a value.
ProcessRun repeated_runs(const std::string& dir, const std::vector<const char*>& argv, int rounds,
                         int cpus) {
  std::vector<double> times;
  double peak = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::optional<ProcessRun> run = run_process(dir, argv, cpus);
    if (!run) {
      std::fprintf(stderr, "%s failed in %s\n", argv[0], dir.c_str());
      std::exit(1);
    }
    times.push_back(run->seconds);
    peak = std::max(peak, run->peak_megabytes);
  }
  return {median(times), peak};
}

ProcessRun whole_run(const Graph& graph, const std::string& dir, int rounds) {
  write_data_file(graph, dir);
  const ProcessRun run = repeated_runs(dir, {LOOPCHECK_EXE}, rounds);
  ::unlink((dir + "/Data.txt").c_str());
  return run;
}

namespace {
// How far a figure may pass its goal before it counts as missed: this much varies between runs.
constexpr double kNoise = 1.10;
}  // namespace

void Goals::check(const std::string& name, double value, double goal, const char* unit) {
  const bool within_noise = value <= goal * kNoise;
  // One miss stays on record whatever follows. With a goal of 1.25, values up to 1.375 pass: 1.3
  // prints "over, within noise", 1.4 prints "MISSED".
  all_met_ = all_met_ && within_noise;
  std::printf("  %-52s %10.3f %-3s goal <= %-8.3g %s\n", name.c_str(), value, unit, goal,
              value <= goal  ? "ok"
              : within_noise ? "over, within noise"
                             : "MISSED");
}

void Goals::check_exact(const std::string& name, double value, double goal, const char* unit) {
  all_met_ = all_met_ && value <= goal;
  std::printf("  %-52s %10.3f %-3s goal <= %-8.3g %s\n", name.c_str(), value, unit, goal,
              value <= goal ? "ok" : "MISSED");
}

void Goals::show(const std::string& name, double value, const char* unit) {
  std::printf("  %-52s %10.3f %-3s\n", name.c_str(), value, unit);
}

}  // namespace bench
