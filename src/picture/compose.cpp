#include "picture/compose.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

#include "common/decimal.hpp"
#include "picture/shapes.hpp"

namespace loopcheck {
namespace {

constexpr double kEdgeWidth = 4;
constexpr double kLoopWidth = 5;
// The label's text box starts this far left of and above the marker's centre.
constexpr int kLabelOffset = 10;

// The largest height PNG allows.
constexpr std::uint64_t kMaxPngRows = 0x7FFFFFFF;

int to_int(double value) {
  // Chart positions always map well inside the canvas; the clamp only keeps the conversion defined.
  constexpr double kLow = std::numeric_limits<int>::min();
  constexpr double kHigh = std::numeric_limits<int>::max();
  if (!(value >= kLow)) return std::numeric_limits<int>::min();
  if (value > kHigh) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

using Pixels = std::unordered_map<std::uint64_t, Pixel>;

const Pixel* find_pixel(const Pixels& pixels, std::uint64_t id) {
  const auto found = pixels.find(id);
  return found == pixels.end() ? nullptr : &found->second;
}

// Loop segments repeat: the same two nodes follow each other in many loops. A segment met a
// third time, and so likely to come again, is worked out once more, kept, and drawn from then
// on as a stamp.
//
// A segment between two members of a loop often lies wholly inside the parts of their two
// markers' discs that are filled outright. Both markers are drawn later in the same loop (every
// label was drawn once already, so drawing them cannot fail), and nothing in between moves a
// pixel's value elsewhere: such a segment leaves no trace and is not drawn again.
class LoopSegments {
 public:
  LoopSegments(const Canvas& bounds, const Disc& circle) : bounds_(bounds), circle_(circle) {}

  void draw(Canvas& canvas, Pixel from, Pixel to) {
    const std::optional<std::uint64_t> key = key_of(from, to);
    if (!key) return draw_segment(canvas, from, to, kLoopWidth, kLoopColour);
    Seen& seen = seen_[*key];
    if (seen.hidden) return;
    if (seen.stamp) return seen.stamp->draw(canvas, kLoopColour);
    if (seen.count++ < 2 || seen.unkept) {
      return draw_segment(canvas, from, to, kLoopWidth, kLoopColour);
    }
    auto stamp = std::make_unique<SegmentStamp>(bounds_, from, to, kLoopWidth);
    // A hidden segment needs nothing kept but that.
    seen.hidden = hidden_by_markers(*stamp, from, to);
    if (seen.hidden) return;
    stamp->draw(canvas, kLoopColour);
    if (stamps_ == kMaxStamps) {
      seen.unkept = true;
      return;
    }
    seen.stamp = std::move(stamp);
    ++stamps_;
  }

 private:
  // Enough for every segment between a few hundred nodes, and a bound on the memory they take.
  static constexpr std::size_t kMaxStamps = 512;

  struct Seen {
    std::size_t count = 0;
    std::unique_ptr<SegmentStamp> stamp;
    bool hidden = false;  // covered by the filled parts of its ends' markers
    bool unkept = false;  // neither hidden nor kept, for want of room
  };

  // Whether every pixel the stamp touches is filled outright by the disc at `from` or at `to`.
  bool hidden_by_markers(const SegmentStamp& stamp, Pixel from, Pixel to) const {
    for (const SegmentStamp::Piece& piece : stamp.pieces()) {
      const auto filled = [&](Pixel centre, long long& begin, long long& end) {
        int first = 0;
        int last = 0;
        if (!circle_.row_cover(piece.row - centre.row, first, last)) return false;
        begin = static_cast<long long>(centre.column) + first;
        end = static_cast<long long>(centre.column) + last;
        return true;
      };
      long long a_begin = 0, a_end = 0, b_begin = 0, b_end = 0;
      const bool a = filled(from, a_begin, a_end);
      const bool b = filled(to, b_begin, b_end);
      const auto holds = [&](long long begin, long long end) {
        return begin <= piece.column && piece.end <= end;
      };
      if (a && holds(a_begin, a_end)) continue;
      if (b && holds(b_begin, b_end)) continue;
      // Two filled runs that meet or overlap fill everything between their ends.
      if (a && b && a_begin <= b_end && b_begin <= a_end &&
          holds(std::min(a_begin, b_begin), std::max(a_end, b_end))) {
        continue;
      }
      return false;
    }
    return true;
  }

  static std::optional<std::uint64_t> key_of(Pixel from, Pixel to) {
    std::uint64_t key = 0;
    for (const int coordinate : {from.column, from.row, to.column, to.row}) {
      if (coordinate < 0 || coordinate > 0xFFFF) return std::nullopt;
      key = key << 16 | static_cast<std::uint64_t>(coordinate);
    }
    return key;
  }

  const Canvas& bounds_;
  const Disc& circle_;
  std::unordered_map<std::uint64_t, Seen> seen_;
  std::size_t stamps_ = 0;
};

// The top-left corner of a marker's label.
Pixel label_anchor(Pixel at) { return {at.column - kLabelOffset, at.row - kLabelOffset}; }

// A good loop's markers are drawn again in every later loop that holds the same nodes, mostly
// over pixels that look just as they did the time before. A marker reads and writes only the
// pixels of its footprint, each from its own old value, so where those pixels are what they were
// before its last drawing, the drawing would leave what it left then: that is copied instead of
// drawn, row by row.
class MarkerReplay {
 public:
  MarkerReplay(Canvas& canvas, std::size_t nodes) : canvas_(canvas), entries_(nodes) {}

  // Draws node `index`'s marker in the loop colour.
  Status draw(const Disc& circle, PictureFonts& fonts, std::size_t index, const Node& node,
              Pixel at) {
    Entry& entry = entries_[index];
    if (!entry.measured) measure(entry, circle, fonts, node, at);
    if (!entry.area) return draw_node_marker(canvas_, circle, fonts, node, at, kLoopColour);
    const Area& area = *entry.area;
    const std::size_t rows = area.rows.size();
    // Drawing sets each pixel from its own old value alone, so a row that holds what it held
    // before the last drawing takes what that drawing left; only the rows from the first to the
    // last that do not are drawn again.
    std::size_t first = 0;
    std::size_t end = rows;
    if (entry.recorded) {
      while (first < rows && row_matches(area, first, entry.before)) ++first;
      while (end > first && row_matches(area, end - 1, entry.before)) --end;
      copy(area, 0, first, entry.after, true);
      copy(area, end, rows, entry.after, true);
      if (first == end) return {};
    }
    copy(area, first, end, entry.before, false);
    canvas_.narrow(area.top + static_cast<int>(first), static_cast<int>(end - first));
    Status drawn = draw_node_marker(canvas_, circle, fonts, node, at, kLoopColour);
    canvas_.widen();
    entry.recorded = drawn.ok();
    if (!drawn) return drawn;
    copy(area, first, end, entry.after, false);
    return {};
  }

 private:
  // Enough for a few hundred markers, and a bound on the memory they take.
  static constexpr std::size_t kMaxBytes = std::size_t{16} << 20;

  // Byte offsets [begin, end) within a canvas row.
  struct Span {
    std::size_t begin;
    std::size_t end;
  };

  // The pixels a marker may change: rows from `top` on, each with its span inside the canvas.
  struct Area {
    int top = 0;
    std::vector<Span> rows;
    std::vector<std::size_t> starts;  // where each row's bytes start in a copy of the area
    std::size_t bytes = 0;
  };

  struct Entry {
    bool measured = false;
    std::optional<Area> area;  // none: always drawn
    bool recorded = false;     // before and after hold the last drawing
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;
  };

  void measure(Entry& entry, const Disc& circle, PictureFonts& fonts, const Node& node, Pixel at) {
    entry.measured = true;
    // Where the footprint cannot be had, the marker is drawn, and fails, as it always is.
    const std::optional<PixelBox> disc = circle.footprint(at);
    auto font = fonts.label_font();
    if (!disc || !font) return;
    const auto label = text_footprint(*font.value(), label_anchor(at), Decimal(node.id).view());
    if (!label) return;
    const PixelBox box = label.value() ? unite(*disc, *label.value()) : *disc;
    const long long top = std::max(box.top, static_cast<long long>(canvas_.top()));
    const long long bottom =
        std::min(box.bottom, static_cast<long long>(canvas_.top()) + canvas_.height());
    if (top >= bottom) return;
    Area area;
    area.top = static_cast<int>(top);
    for (long long row = top; row < bottom; ++row) {
      // The disc's own columns in this row, and the label's box where it reaches the row.
      long long left = std::numeric_limits<long long>::max();
      long long right = std::numeric_limits<long long>::min();
      int first = 0;
      int end = 0;
      if (circle.row_reach(static_cast<int>(row - at.row), first, end)) {
        left = at.column + static_cast<long long>(first);
        right = at.column + static_cast<long long>(end);
      }
      if (const auto& text = label.value(); text && row >= text->top && row < text->bottom) {
        left = std::min(left, text->left);
        right = std::max(right, text->right);
      }
      left = std::max(left, 0LL);
      right = std::min(right, static_cast<long long>(canvas_.width()));
      const Span span = left < right ? Span{static_cast<std::size_t>(left) * 3,
                                            static_cast<std::size_t>(right) * 3}
                                     : Span{0, 0};
      area.rows.push_back(span);
      area.starts.push_back(area.bytes);
      area.bytes += span.end - span.begin;
    }
    if (area.bytes == 0 || bytes_ + 2 * area.bytes > kMaxBytes) return;
    bytes_ += 2 * area.bytes;
    entry.area = std::move(area);
  }

  // Whether row `i` of the area holds what `pixels` holds for it.
  bool row_matches(const Area& area, std::size_t i, const std::vector<std::uint8_t>& pixels) const {
    const Span span = area.rows[i];
    const std::uint8_t* row = canvas_.row_data(area.top + static_cast<int>(i));
    return std::memcmp(row + span.begin, pixels.data() + area.starts[i], span.end - span.begin) ==
           0;
  }

  // Copies the area's rows [first, end) out of the canvas into `pixels`, or back.
  void copy(const Area& area, std::size_t first, std::size_t end, std::vector<std::uint8_t>& pixels,
            bool to_canvas) {
    pixels.resize(area.bytes);
    for (std::size_t i = first; i < end; ++i) {
      const Span span = area.rows[i];
      std::uint8_t* row = canvas_.row_pixels(area.top + static_cast<int>(i)) + span.begin;
      std::uint8_t* kept = pixels.data() + area.starts[i];
      if (to_canvas) {
        std::memcpy(row, kept, span.end - span.begin);
      } else {
        std::memcpy(kept, row, span.end - span.begin);
      }
    }
  }

  Canvas& canvas_;
  std::vector<Entry> entries_;
  std::size_t bytes_ = 0;
};

}  // namespace

Result<std::uint32_t> picture_height(std::uint64_t lines) {
  if (lines > (kMaxPngRows - 900) / 40) {
    return Error{"image encoding: a report of " + std::to_string(lines) +
                 " lines needs a picture taller than PNG allows (2147483647 rows)"};
  }
  return static_cast<std::uint32_t>(900 + 40 * lines);
}

Pixel to_pixel(Position position) {
  const double column = 10 + std::floor(779 * (position.x / 800) + 0.001);
  const double row = 789 + std::ceil(-779 * (position.y / 800) - 0.001);
  return {to_int(column), to_int(row)};
}

Status draw_node_marker(Canvas& canvas, const Disc& circle, PictureFonts& fonts, const Node& node,
                        Pixel at, Rgb colour) {
  circle.draw(canvas, at, colour);
  auto font = fonts.label_font();
  if (!font) return font.error();
  return draw_text(canvas, *font.value(), label_anchor(at), Decimal(node.id).view(), kLabelColour);
}

Status draw_graph(Canvas& canvas, PictureFonts& fonts, const std::vector<Node>& nodes,
                  const Positions& positions, std::span<const std::uint64_t> path,
                  std::span<const LoopWindow> good_loops) {
  const Disc circle(kMarkerRadius);
  Pixels pixels;
  pixels.reserve(positions.size());
  for (const auto& [id, position] : positions) pixels.emplace(id, to_pixel(position));

  for (const Node& node : nodes) {
    const Pixel* from = find_pixel(pixels, node.id);
    if (from == nullptr) continue;
    for (const std::uint64_t next : node.connections) {
      if (const Pixel* to = find_pixel(pixels, next)) {
        draw_segment(canvas, *from, *to, kEdgeWidth, kEdgeColour);
      }
    }
  }

  for (const Node& node : nodes) {
    if (const Pixel* at = find_pixel(pixels, node.id)) {
      if (Status drawn = draw_node_marker(canvas, circle, fonts, node, *at, kEdgeColour); !drawn) {
        return drawn;
      }
    }
  }

  if (good_loops.empty()) return {};
  // Where each identifier of the path is drawn, and which records carry it: a loop's markers
  // follow the node list, not the loop.
  std::vector<std::pair<std::uint64_t, std::size_t>> records_by_id;
  records_by_id.reserve(nodes.size());
  for (std::size_t index = 0; index < nodes.size(); ++index) {
    records_by_id.emplace_back(nodes[index].id, index);
  }
  std::sort(records_by_id.begin(), records_by_id.end());
  struct Place {
    const Pixel* pixel;
    std::size_t first_record;  // into records_by_id
    std::size_t end_record;
  };
  std::vector<Place> places;
  places.reserve(path.size());
  for (const std::uint64_t id : path) {
    const auto first = std::lower_bound(records_by_id.begin(), records_by_id.end(),
                                        std::pair<std::uint64_t, std::size_t>{id, 0});
    auto end = first;
    while (end != records_by_id.end() && end->first == id) ++end;
    places.push_back({find_pixel(pixels, id),
                      static_cast<std::size_t>(first - records_by_id.begin()),
                      static_cast<std::size_t>(end - records_by_id.begin())});
  }

  LoopSegments loop_segments(canvas, circle);
  MarkerReplay markers(canvas, nodes.size());
  std::vector<std::size_t> members;
  for (const LoopWindow& window : good_loops) {
    for (std::size_t i = 0; i < window.length; ++i) {
      const Pixel* from = places[window.start + i].pixel;
      const Pixel* to = places[i + 1 < window.length ? window.start + i + 1 : window.start].pixel;
      if (from != nullptr && to != nullptr) loop_segments.draw(canvas, *from, *to);
    }
    // A good loop leaves each of its nodes once, so its records are found once each.
    members.clear();
    for (std::size_t i = window.start; i < window.start + window.length; ++i) {
      for (std::size_t r = places[i].first_record; r < places[i].end_record; ++r) {
        members.push_back(records_by_id[r].second);
      }
    }
    std::sort(members.begin(), members.end());
    for (const std::size_t index : members) {
      if (const Pixel* at = find_pixel(pixels, nodes[index].id)) {
        if (Status drawn = markers.draw(circle, fonts, index, nodes[index], *at); !drawn) {
          return drawn;
        }
      }
    }
  }
  return {};
}

}  // namespace loopcheck
