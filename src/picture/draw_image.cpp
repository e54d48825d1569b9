#include "picture/draw_image.hpp"

namespace loopcheck {

Status draw_image(std::vector<Node> nodes, std::vector<Loop> good_loops, std::string report,
                  Writer& out) {
  (void)nodes;
  (void)good_loops;
  (void)report;
  (void)out;
  return {};
}

}  // namespace loopcheck
