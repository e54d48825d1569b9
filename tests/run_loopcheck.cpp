/*
 * Runs the loopcheck executable as a child process and hands back its output and how it ended, and
 * manages the temporary folders such runs take place in. Everything the child needs (pipes,
 * environment, executable descriptor, CPU choice) is prepared before the fork, and the child then
 * only applies limits, redirects its output and executes. The parent drains both pipes until they
 * close and only then reaps the child, so a child with much to print cannot block on a full pipe
 * while the parent waits.
 */
#include "tests/run_loopcheck.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace loopcheck::testing_support {
namespace {

// The user and group nobody on Debian.
constexpr uid_t kNobody = 65534;

}  // namespace

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so the pattern has to be a writable array.
  char pattern[] = "/tmp/loopcheck-test-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Tests may leave read-only folders behind; make everything removable first.
  const std::string command = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  [[maybe_unused]] const int ignored = std::system(command.c_str());
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream(file(name), std::ios::binary) << bytes;
}

RunOutcome run_loopcheck(const std::string& dir, const RunOptions& options) {
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps these descriptors out of the executed program; the copies dup2 makes in
  // the child do not inherit the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  int child_stdout = out_pipe[1];
  if (options.stdout_to == StdoutTo::dev_full) {
    child_stdout = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  }
  if (options.stdout_to == StdoutTo::file) {
    child_stdout =
        ::open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (child_stdout < 0) throw std::runtime_error("cannot create " + options.stdout_file);
  }
  // With no reading end, the loop below starts with out_fd at -1 and collects standard error
  // alone. For closed_pipe this also leaves the child writing to a pipe that nobody reads.
  if (options.stdout_to != StdoutTo::pipe) {
    ::close(out_pipe[0]);
    out_pipe[0] = -1;
  }

  // A variable the options name replaces the inherited one: with both, the child would see
  // whichever comes first.
  const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (std::none_of(options.environment.begin(), options.environment.end(),
                     [&](const std::string& extra) { return name_of(extra) == name_of(entry); })) {
      env_strings.push_back(entry);
    }
  }
  for (const std::string& extra : options.environment) env_strings.push_back(extra);
  // Filled only once env_strings is complete, because these pointers lead into its strings and
  // further growth could move them.
  std::vector<char*> env;
  for (std::string& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);

  // Opened while still root, the executable runs whether or not the folders of the build tree
  // let nobody through.
  const bool drop_root = options.unprivileged && ::geteuid() == 0;
  const int executable = drop_root ? ::open(LOOPCHECK_EXE, O_RDONLY | O_CLOEXEC) : -1;
  if (drop_root && executable < 0) throw std::runtime_error("cannot open " LOOPCHECK_EXE);

  // The CPU to run on alone: the first of those this process may use.
  cpu_set_t one_cpu;
  CPU_ZERO(&one_cpu);
  if (options.one_cpu) {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
          CPU_SET(cpu, &one_cpu);
          break;
        }
      }
    }
  }

  const pid_t pid = ::fork();
  // Failures in the child show up as exit statuses: 124 for a limit, 125 for the CPU, 126 for
  // giving up root, 127 for the folder or the execution itself. _exit skips the exit handlers and
  // stdio buffers copied from the parent.
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    if (options.one_cpu && ::sched_setaffinity(0, sizeof one_cpu, &one_cpu) != 0) ::_exit(125);
    if (options.address_space > 0) {
      const rlimit limit{options.address_space, options.address_space};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(124);
    }
    // Zero is a real limit here, unlike for address_space.
    if (options.file_size >= 0) {
      const auto bytes = static_cast<rlim_t>(options.file_size);
      const rlimit limit{bytes, bytes};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(124);
    }
    ::dup2(child_stdout, STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    char* argv[] = {const_cast<char*>(LOOPCHECK_EXE), nullptr};
    if (drop_root) {
      // The user goes last: once setuid has given up root, the group calls would be refused.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(126);
      }
      ::fexecve(executable, argv, env.data());
    } else {
      ::execve(LOOPCHECK_EXE, argv, env.data());
    }
    ::_exit(127);
  }
  if (executable >= 0) ::close(executable);
  ::close(out_pipe[1]);
  // The parent must drop its writing ends, or the reads below would never see end of file.
  if (child_stdout != out_pipe[1]) ::close(child_stdout);
  ::close(err_pipe[1]);

  RunOutcome outcome;
  bool signalled = options.signal_after.empty();
  int out_fd = out_pipe[0];
  int err_fd = err_pipe[0];
  char buffer[65536];
  while (out_fd >= 0 || err_fd >= 0) {
    // poll skips a negative descriptor and reports zero revents for it, so a closed stream needs
    // no special case.
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? out_fd : err_fd;
      if (fd < 0 || fds[i].revents == 0) continue;
      std::string& sink = i == 0 ? outcome.out : outcome.err;
      std::size_t room = sizeof buffer;
      // Never reads past the limit: with read_limit 100 and 60 bytes held, room is 40. At zero
      // room, got is 0 and the pipe is closed below.
      if (i == 0) room = std::min(room, options.read_limit - outcome.out.size());
      const ssize_t got = room == 0 ? 0 : ::read(fd, buffer, room);
      if (got > 0) sink.append(buffer, static_cast<std::size_t>(got));
      // Searches all the output so far, so a marker split between two reads is still found.
      if (!signalled && i == 0 && outcome.out.find(options.signal_after) != std::string::npos) {
        ::kill(pid, options.signal);
        signalled = true;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || (i == 0 && outcome.out.size() >= options.read_limit)) {
        ::close(fd);
        fd = -1;
      }
    }
  }

  int status = 0;
  ::waitpid(pid, &status, 0);
  // Just one of these holds for an ended child, so the other field keeps its default.
  if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace loopcheck::testing_support
