#pragma once
// The PNG writer's figures: the size of the image data against zlib level 1 on the same filtered
// rows, the writer's own time on the tall pictures against zlib's on their rows, and checks that
// every picture is a valid PNG that decodes to the rows it was written from.

#include <string>

#include "bench/bench_support.hpp"

namespace bench {

// Runs the tool in `dir` on each picture measured and writes their rows again.
void png_figures(const std::string& dir, Goals& goals);

}  // namespace bench
