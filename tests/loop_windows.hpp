#pragma once

#include <cstdint>
#include <vector>

#include "search/find_loops.hpp"

namespace loopcheck::testing_support {

// Loops written out in full, as windows of a path made of their identifiers one loop after the
// other (each without its closing identifier).
struct LoopsAsWindows {
  explicit LoopsAsWindows(const std::vector<Loop>& loops) {
    for (const Loop& loop : loops) {
      windows.push_back({path.size(), loop.size() - 1});
      path.insert(path.end(), loop.begin(), loop.end() - 1);
    }
  }
  std::vector<std::uint64_t> path;
  std::vector<LoopWindow> windows;
};

// The closed walks of `windows`, written out in full.
inline std::vector<Loop> written_out(const std::vector<std::uint64_t>& path,
                                     const std::vector<LoopWindow>& windows) {
  std::vector<Loop> loops;
  for (const LoopWindow& window : windows) {
    const LoopWalk walk(path, window);
    Loop& loop = loops.emplace_back();
    for (std::size_t i = 0; i < walk.size(); ++i) loop.push_back(walk[i]);
  }
  return loops;
}

}  // namespace loopcheck::testing_support
