#pragma once

#include <csignal>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace loopcheck::testing_support {

// Where the child's standard output goes.
enum class StdoutTo {
  pipe,         // read until the child ends
  dev_full,     // every write fails with ENOSPC
  closed_pipe,  // a pipe whose reader has already gone
  file,         // the file RunOptions::stdout_file, created or emptied first
};

struct RunOptions {
  StdoutTo stdout_to = StdoutTo::pipe;
  // With StdoutTo::pipe: stop reading and close the pipe after this many bytes, as `head -c` does.
  std::size_t read_limit = static_cast<std::size_t>(-1);
  // Environment variables, NAME=value, set over those the tests run with (which include the
  // tests' font configuration).
  std::vector<std::string> environment = {};
  // When the tests run as root, runs the child as the user nobody instead, so that permission
  // bits stop it as they stop everyone else; the folder must let that user in.
  bool unprivileged = false;
  // Runs the child on one CPU alone, as `taskset -c` does, where it may use several.
  bool one_cpu = false;
  // Limits the child's address space to this many bytes, as `ulimit -v` does; 0 for no limit.
  std::size_t address_space = 0;
  // Limits the size of every file the child writes to this many bytes, as `ulimit -f` does;
  // -1 for no limit.
  long long file_size = -1;
  // With StdoutTo::file: the file.
  std::string stdout_file = {};
  // With StdoutTo::pipe: sends `signal` to the child as soon as its standard output holds
  // `signal_after`, and reads on.
  std::string signal_after = {};
  int signal = 0;
};

struct RunOutcome {
  std::string out;
  std::string err;
  int exit_status = -1;  // -1 when a signal ended the process
  int signal = 0;
};

// A temporary folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// Runs the built loopcheck executable in `dir` and collects what it printed and how it ended.
RunOutcome run_loopcheck(const std::string& dir, const RunOptions& options = {});

}  // namespace loopcheck::testing_support
