// Arbitrary bytes become a small graph, the places of its nodes and a list of loops (windows of a
// walk, many of them repeated); the graph area drawn by the tool must be, pixel for pixel, the
// one the plain drawing gives: every layer in order, every shape drawn afresh.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "picture/graph_area.hpp"
#include "picture/layout.hpp"
#include "picture/raster/canvas.hpp"
#include "picture/text/font.hpp"
#include "search/find_loops.hpp"
#include "tests/graph_area_drawn.hpp"
#include "tests/plain_picture.hpp"

namespace {

using loopcheck::Canvas;
using loopcheck::LoopWindow;

void check(bool condition) {
  if (!condition) std::abort();
}

// Reads the input a byte at a time; zeros once it runs out.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  std::size_t below(std::size_t bound) { return next() % bound; }
  bool empty() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Identifiers from a small range, so that records repeat them and connections find them; now and
// then a long one, whose label reaches far.
std::uint64_t identifier(Bytes& bytes) {
  const std::uint8_t byte = bytes.next();
  return byte >= 250 ? 18446744073709551615u - byte : byte % 40;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  loopcheck::NodeRecords records;
  for (std::size_t count = 1 + bytes.below(48); count > 0; --count) {
    const std::uint64_t id = identifier(bytes);
    for (std::size_t c = bytes.below(4); c > 0; --c) records.add_connection(identifier(bytes));
    records.end_record(id);
  }
  const loopcheck::NodeList nodes(std::move(records), bytes.next());
  // The circle as the tool lays it out, or places anywhere, some of them off the plotting area.
  loopcheck::Positions positions = loopcheck::layout_circle(nodes);
  if (bytes.next() % 2 == 1) {
    for (std::uint32_t place = 0; place < positions.size(); ++place) {
      positions[place].x = -100.0 + 4.0 * bytes.next();
      positions[place].y = -100.0 + 4.0 * bytes.next();
    }
  }
  std::vector<std::uint64_t> path(bytes.below(40));
  for (std::uint64_t& id : path) id = identifier(bytes);
  // A few distinct windows, each drawn again and again, in an order the input chooses.
  std::vector<LoopWindow> distinct(path.empty() ? 0 : 1 + bytes.below(8));
  for (LoopWindow& window : distinct) {
    window.start = bytes.below(path.size());
    window.length = 1 + bytes.below(path.size() - window.start);
  }
  std::vector<LoopWindow> loops;
  while (!distinct.empty() && !bytes.empty() && loops.size() < 150) {
    const LoopWindow window = distinct[bytes.below(distinct.size())];
    for (std::size_t times = 1 + bytes.below(6); times > 0; --times) loops.push_back(window);
  }

  // Drawn on this thread or as jobs on several, with each band's edges first or last; the plain
  // way paints the edges and composes every other shape's pixels one by one.
  static loopcheck::PictureFonts fonts;
  static loopcheck::ThreadPool one(1);
  static loopcheck::ThreadPool four(4);
  const loopcheck::Rgb background{38, 38, 36};
  Canvas fast(800, 0, 800, background);
  Canvas plain(800, 0, 800, background);
  const auto schedule = bytes.next();
  const bool edges_last = schedule % 2 == 0;
  const bool as_jobs = schedule / 2 % 2 == 0;
  const loopcheck::Status fast_status = loopcheck::testing_support::draw_graph_area(
      as_jobs ? four : one, fast, background, fonts, nodes, positions, path, loops,
      edges_last ? 0 : loopcheck::kSharedDrawing);
  const loopcheck::Status plain_status = loopcheck::testing_support::draw_graph_plain(
      plain, background, fonts, nodes, positions, path, loops);
  check(fast_status.ok() == plain_status.ok());
  for (int row = 0; row < 800; ++row) {
    check(std::memcmp(fast.row_data(row), plain.row_data(row), 800 * 3) == 0);
  }
  return 0;
}
