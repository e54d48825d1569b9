#include "common/id_table.hpp"

#include <sys/random.h>
#include <time.h>

#include <cerrno>

namespace loopcheck {

std::uint64_t draw_seed() {
  std::uint64_t seed = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&seed);
  std::size_t got = 0;
  while (got < sizeof seed) {
    const ssize_t n = ::getrandom(bytes + got, sizeof seed - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (got < sizeof seed) {
    // A system without getrandom: the clock is no secret, but still differs from run to run.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    seed ^= static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
            static_cast<std::uint64_t>(now.tv_sec);
  }
  return seed;
}

}  // namespace loopcheck
