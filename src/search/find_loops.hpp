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

// The outcome of a check, and of each step within it.
enum class Verdict { good, no_node, node_reused, no_connection };

// The trace text of a verdict, with the blank line that follows it.
std::string_view verdict_message(Verdict verdict);

// Tests `candidate` against `nodes`, prints its verdict and returns it.
Verdict check_loop(const std::vector<Node>& nodes, std::span<const std::uint64_t> candidate,
                   Writer& out);

// Tests every window of three or more consecutive identifiers of `path_list`, closed by its first
// identifier, printing each test and its verdict; returns the loops that passed, in test order.
// Stops early, with what it found so far, once `out` has failed.
std::vector<Loop> find_loops(const std::vector<Node>& nodes,
                             std::span<const std::uint64_t> path_list, Writer& out);

}  // namespace loopcheck
