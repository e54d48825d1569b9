#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search/find_loops.hpp"

namespace loopcheck {

// How long the search took, as a monotonic clock measures it.
struct Elapsed {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // 0 to 999,999,999
};

// "List of loops:" and one line per good loop, every line ended by a line feed.
std::string build_report(const std::vector<Loop>& good_loops);

// The search time in the largest unit that keeps it at least 1 (s, ms, µs, ns), with every
// non-zero digit down to the nanosecond: "1.234567ms", "3725s", "0ns".
std::string format_elapsed(Elapsed elapsed);

}  // namespace loopcheck
