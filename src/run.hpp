#pragma once

#include <chrono>
#include <functional>

#include "common/result.hpp"
#include "common/task_group.hpp"
#include "common/writer.hpp"
#include "picture/text/font.hpp"

namespace loopcheck {

// The time the search is measured by: the tool reads the steady clock.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The whole run in the current folder: reads ./Data.txt, prints the trace and the report to
// `out`, draws graph.png with jobs on `pool` in `fonts`, and prints the end, with the time the
// search took as two readings of `now` tell it. Success once `out` is flushed, or the
// diagnostic that ends the run, to be printed once what `out` still holds is flushed.
Status run(Writer& out, ThreadPool& pool, PictureFonts& fonts, const Clock& now);

}  // namespace loopcheck
