#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "search/find_loops.hpp"

namespace loopcheck {

// How long the search took, as a monotonic clock measures it.
struct Elapsed {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // 0 to 999,999,999
};

// The report text: "List of loops:" and one line per good loop, every line ended by a line feed.
// It is made line by line from the windows whenever it is printed or drawn, so a long list costs
// no memory of its own; the path and the windows must outlive it.
class Report {
 public:
  Report(std::span<const std::uint64_t> path, std::span<const LoopWindow> good_loops)
      : path_(path), good_loops_(good_loops) {}

  // One more than the number of good loops.
  std::size_t line_count() const { return good_loops_.size() + 1; }
  // Replaces `text` with line i, without its line feed: line 0 is the header, line i > 0 lists
  // good loop i - 1.
  void line(std::size_t i, std::string& text) const;

 private:
  std::span<const std::uint64_t> path_;
  std::span<const LoopWindow> good_loops_;
};

// The report of the good loops, windows of `path`.
Report build_report(std::span<const std::uint64_t> path, std::span<const LoopWindow> good_loops);

// Prints the whole report text, many lines per write; false once `out` has failed.
bool print_report(const Report& report, Writer& out);

// The search time in the largest unit that keeps it at least 1 (s, ms, µs, ns), with every
// non-zero digit down to the nanosecond: "1.234567ms", "3725s", "0ns".
std::string format_elapsed(Elapsed elapsed);

}  // namespace loopcheck
