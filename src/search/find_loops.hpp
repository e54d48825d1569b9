#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/writer.hpp"
#include "input/graph.hpp"

namespace loopcheck {

// A closed walk: its last identifier repeats the first.
using Loop = std::vector<std::uint64_t>;

// A good loop as the window of the path it closes: the identifiers path[start] to
// path[start + length - 1], then path[start] again.
struct LoopWindow {
  std::size_t start = 0;
  std::size_t length = 0;
  friend bool operator==(const LoopWindow&, const LoopWindow&) = default;
};

// A window's closed walk, read through the path it was cut from.
class LoopWalk {
 public:
  LoopWalk(std::span<const std::uint64_t> path, LoopWindow window)
      : ids_(path.subspan(window.start, window.length)) {}
  // The identifiers, the closing one included.
  std::size_t size() const { return ids_.size() + 1; }
  std::uint64_t operator[](std::size_t i) const { return ids_[i < ids_.size() ? i : 0]; }
  // The identifiers without the closing one.
  std::span<const std::uint64_t> open() const { return ids_; }

 private:
  std::span<const std::uint64_t> ids_;
};

// The outcome of a check, and of each step within it.
enum class Verdict { good, no_node, node_reused, no_connection };

// The trace text of a verdict, with the blank line that follows it.
std::string_view verdict_message(Verdict verdict);

// Tests `candidate` against `nodes`, prints its verdict and returns it.
Verdict check_loop(const NodeList& nodes, std::span<const std::uint64_t> candidate, Writer& out);

// Tests every window of three or more consecutive identifiers of `path_list`, closed by its first
// identifier, printing each test and its verdict; returns the windows whose loops passed, in test
// order. Stops early, with what it found so far, once `out` has failed.
std::vector<LoopWindow> find_loops(const NodeList& nodes, std::span<const std::uint64_t> path_list,
                                   Writer& out);

}  // namespace loopcheck
