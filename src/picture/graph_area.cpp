// The edges are one layer, set by the multiset of their segments (see edge_layer.hpp); everything
// over them is composed front to back (see compositor.hpp), band by band. Once a pixel is settled,
// the shapes under it cost nothing there, and a shape that changes nothing in a band is not drawn
// there again: the work follows the pixels shown, not how often they are drawn.

#include "picture/graph_area.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <utility>

#include "common/decimal.hpp"
#include "common/growing_array.hpp"
#include "picture/picture_constants.hpp"
#include "picture/raster/compositor.hpp"
#include "picture/raster/edge_layer.hpp"
#include "picture/raster/shapes.hpp"
#include "picture/text/text.hpp"

namespace loopcheck {
namespace {

// The top-left corner of the label of a marker centred at `at`.
Pixel label_anchor(Pixel at) { return {at.column - kLabelOffset, at.row - kLabelOffset}; }

constexpr std::uint32_t kUnplaced = NodeList::kNoPlace;  // no record carries the identifier

// The rows each job composes at a time, bands starting at multiples of it; the most jobs
// composing at once, each holding a band, so that the memory does not follow the CPUs; and the
// edges, node records and loop steps worth a thread of their own.
constexpr int kGraphBandRows = 64;
constexpr unsigned kMostBandJobs = 4;
constexpr std::size_t kWorkPerThread = 100;

// A place's pixel as one number, in half a Pixel's room, ordered as comes_first orders pixels.
std::uint32_t pixel_key(Pixel pixel) {
  return static_cast<std::uint32_t>(pixel.row + 32768) << 16 |
         static_cast<std::uint32_t>(pixel.column + 32768);
}

Pixel pixel_of_key(std::uint32_t key) {
  return {static_cast<int>(key & 0xffff) - 32768, static_cast<int>(key >> 16) - 32768};
}

// The box a marker's disc centred at `at` lies in.
PixelBox disc_box(Pixel at) {
  const int reach = static_cast<int>(std::ceil(kMarkerRadius)) + 1;
  return {at.column - reach, at.row - reach, at.column + reach + 1, at.row + reach + 1};
}

// A shape's rows: rows(top, end, visit) calls visit(row, first, cover, count) for each row of
// [top, end) it reaches, where cover_of(cover[i]) is what it covers of column first + i, in
// 4096ths: a disc's covers are so already, a glyph's are its coverage bytes.
std::uint32_t cover_of(std::uint16_t cover) { return cover; }
std::uint32_t cover_of(std::uint8_t coverage) { return cover_of_glyph(coverage); }

auto disc_rows(const Disc& disc, Pixel at) {
  return [&disc, at](long long top, long long end, auto&& visit) {
    disc.for_each_row(at, top, end, visit);
  };
}

auto glyph_rows(const PlacedGlyph& glyph) {
  return [&glyph](long long top, long long end, auto&& visit) {
    const PixelBox& ink = glyph.ink;
    for (long long row = std::max(top, ink.top); row < std::min(end, ink.bottom); ++row) {
      visit(static_cast<int>(row), static_cast<int>(ink.left),
            glyph.image->coverage.data() + (row - glyph.top) * glyph.image->width +
                (ink.left - glyph.left),
            static_cast<int>(ink.right - ink.left));
    }
  };
}

// The pixels a shape changes where they are open, a row of bits each from its box's top-left
// corner (bit i of row r is r rows below and i columns right of it), with the covers the
// compositor does not count as none. A shape whose box is wider or taller than 64 has no rows.
struct Footprint {
  std::vector<std::uint64_t> rows;
  std::vector<std::uint32_t> covers;  // 64 a row: what the shape covers of each pixel
};

template <class Rows>
Footprint footprint_of(const PixelBox& box, Rows&& rows) {
  const auto height = static_cast<std::size_t>(box.bottom - box.top);
  if (box.right - box.left > 64 || height > 64) return {};
  Footprint footprint{std::vector<std::uint64_t>(height), std::vector<std::uint32_t>(height * 64)};
  rows(box.top, box.bottom, [&](int row, int first, const auto* cover, int count) {
    const auto r = static_cast<std::size_t>(row - box.top);
    for (int i = 0; i < count; ++i) {
      const std::uint32_t value = cover_of(cover[i]);
      if (value < kWholeCover / 512) continue;
      const auto column = static_cast<std::size_t>(first + i - box.left);
      footprint.rows[r] |= std::uint64_t{1} << column;
      footprint.covers[r * 64 + column] = value;
    }
  });
  return footprint;
}

// For shapes drawn in the band, known by kind and their box's corner, the pixels they left open,
// at most Most: drawing one again changes those alone, as closed pixels stay so. Each shape has
// one slot, which another may take.
template <std::size_t Most>
class ShapesLeftOpen {
 public:
  struct Entry {
    std::uint64_t key;
    std::uint32_t band;  // the band it was noted in, from 1; 0 for none
    std::uint16_t count;
    std::array<std::uint16_t, Most> pixels;  // row * 64 + column, in the footprint
  };

  // Slots for about `shapes` shapes, from 256 to 16384, a power of two.
  explicit ShapesLeftOpen(std::size_t shapes)
      : slot_bits_(
            static_cast<int>(std::bit_width(std::clamp<std::size_t>(shapes, 256, 16384) - 1))),
        entries_(std::size_t{1} << slot_bits_) {}
  // Forgets every shape; a canvas has fewer than 2^26 bands, so the count does not wrap.
  void clear() { ++band_; }
  // The entry of the shape of `kind` with its box's corner at (column, row), and whether it was
  // known: one that was not takes the slot from any other, for its pixels to be set.
  Entry& find(unsigned kind, long long column, long long row, bool& known) {
    // Places' rows and columns are 16-bit numbers, and shapes lie within a few hundred pixels.
    const std::uint64_t key = std::uint64_t{kind} << 48 |
                              (static_cast<std::uint64_t>(row) & 0xFFFFFF) << 24 |
                              (static_cast<std::uint64_t>(column) & 0xFFFFFF);
    Entry& entry =
        entries_[static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> (64 - slot_bits_))];
    known = entry.key == key && entry.band == band_;
    entry.key = key;
    entry.band = band_;
    return entry;
  }

 private:
  int slot_bits_;
  std::vector<Entry> entries_;
  std::uint32_t band_ = 0;
};

// The indexes i below a count by place_of(i), each place's in order, those of kUnplaced aside.
class ByPlace {
 public:
  ByPlace() = default;
  template <class PlaceOf>
  ByPlace(std::size_t count, const PlaceOf& place_of, std::size_t places) : start_(places + 1) {
    for (std::size_t i = 0; i < count; ++i) {
      if (const std::uint32_t place = place_of(i); place != kUnplaced) ++start_[place];
    }
    std::partial_sum(start_.begin(), start_.end(), start_.begin());
    index_.resize(start_.back());
    // Filled from the back, each place's start counts down to its first index.
    for (std::size_t i = count; i-- > 0;) {
      const std::uint32_t place = place_of(i);
      if (place != kUnplaced) index_[--start_[place]] = static_cast<std::uint32_t>(i);
    }
  }
  std::span<const std::uint32_t> of(std::uint32_t place) const {
    return std::span(index_).subspan(start_[place], start_[place + 1] - start_[place]);
  }

 private:
  std::vector<std::uint32_t> start_;  // place p's are index_[start_[p]] up to index_[start_[p + 1]]
  std::vector<std::uint32_t> index_;
};

// What the area shows, worked out once before it is composed. The positions go once the places
// are pixels, and only loops' markers need the records of a place.
struct Scene {
  Scene(const NodeList& list, std::span<const LoopWindow> windows, Positions positions,
        std::span<const std::uint64_t> path);
  const NodeList& nodes;
  std::span<const LoopWindow> loops;
  Disc circle{kMarkerRadius};
  Footprint disc = footprint_of(disc_box({0, 0}), disc_rows(circle, {0, 0}));
  Pixel place_pixel(std::uint32_t place) const { return pixel_of_key(places[place]); }
  std::vector<std::uint32_t> places;  // by place, an id's first record: its pixel_key
  // The first and last row of the places of each block of kBlock records: a band passes the
  // blocks whose markers all miss it at a test each.
  static constexpr std::size_t kBlock = 64;
  std::vector<std::pair<int, int>> block_rows;
  ByPlace place_records;  // the records carrying each place
  std::vector<std::uint32_t> path_places;
  ByPlace place_positions;  // the path positions of each place
  // The edges as segments keyed by their end pixels' keys, the lower in the high half, in order,
  // with how often each is drawn, up to the most the layer takes.
  GrowingArray<std::uint64_t> edges;
  GrowingArray<std::uint16_t> edge_times;
  std::optional<LabelGlyphs> labels;  // none when the label font cannot be had
  // How far the drawing went: node records [0, markers) whole; then, on a failing label, the
  // record `markers` with its disc and `label_part` bytes of its label.
  std::size_t markers = 0;
  bool failed = false;
  std::size_t label_part = 0;
};

// Path positions still worth visiting: the last at or before a position is found in amortised
// constant time, as links to it are shortened on the way.
class LivePositions {
 public:
  explicit LivePositions(std::size_t size) : links_(size + 1) {}
  void reset() { std::iota(links_.begin(), links_.end(), 0u); }
  // Visits the live positions in [begin, end), the last first; `visit` may let go of its one.
  template <class Visit>
  void visit_down(std::size_t begin, std::size_t end, Visit&& visit) {
    for (std::size_t i = end; i > begin;) {
      // Link k stands for position k - 1, link 0 for none; a live position's links to itself.
      auto k = static_cast<std::uint32_t>(i);
      while (links_[k] != k) {
        links_[k] = links_[links_[k]];
        k = links_[k];
      }
      if (k == 0 || k - 1 < begin) return;
      i = k - 1;
      visit(i);
    }
  }
  void let_go(std::size_t position) { links_[position + 1] = static_cast<std::uint32_t>(position); }

 private:
  std::vector<std::uint32_t> links_;
};

// Whether a segment of `width` between place pixels may reach the rows [top, end).
bool segment_meets_rows(Pixel from, Pixel to, double width, int top, int end) {
  // Place pixels are 16-bit, so these sums cannot overflow.
  const int reach = static_cast<int>(std::ceil(width / 2)) + 1;
  return std::min(from.row, to.row) - reach < end && std::max(from.row, to.row) + reach >= top;
}

// The edges on rows [top, end), which `layer` holds, then into the same rows of the canvas.
void draw_edges(const Scene& scene, EdgeLayer& layer, int top, int end, Canvas& canvas,
                const EdgeShades& shades) {
  for (std::size_t i = 0; i < scene.edges.size(); ++i) {
    const Pixel a = pixel_of_key(static_cast<std::uint32_t>(scene.edges[i] >> 32));
    const Pixel b = pixel_of_key(static_cast<std::uint32_t>(scene.edges[i]));
    if (segment_meets_rows(a, b, kEdgeWidth, top, end)) {
      layer.add(a, b, kEdgeWidth, scene.edge_times[i]);
    }
  }
  layer.finish(canvas, shades);
}

// One job's view of the bands it composes.
class BandComposer {
 public:
  BandComposer(const Scene& scene, int width)
      : scene_(scene),
        compositor_(width, kGraphBandRows),
        edges_(width, kGraphBandRows),
        dead_markers_(scene.places.size()),
        live_markers_(scene.path_places.size()),
        live_segments_(scene.path_places.size()),
        // A band holds few pixels that discs are centred on, however many places there are.
        open_discs_(std::min<std::size_t>(scene.places.size(), 4096)),
        open_glyphs_(8 * scene.nodes.size()) {}

  // The band's markers and loops over its edges, which the canvas holds already unless `shades`
  // are given: then they are painted last in those shades, where the rest leaves them showing.
  void compose(Canvas& canvas, Rgb background, int top, int height, const EdgeShades* shades) {
    compositor_.start(top, height);
    // The rows a marker's disc or label box may reach from its centre's; the labels are learnt.
    const PixelBox disc = disc_box({0, 0});
    marker_rows_ = {static_cast<int>(disc.top), static_cast<int>(disc.bottom)};
    if (scene_.labels) {
      const int label_top = label_anchor({0, 0}).row - scene_.labels->box().rise;
      marker_rows_.first = std::min(marker_rows_.first, label_top);
      marker_rows_.second = std::max(marker_rows_.second, label_top + scene_.labels->box().size);
    }
    open_discs_.clear();
    open_glyphs_.clear();
    last_ = {};
    dead_markers_.assign(dead_markers_.size(), false);
    if (scene_.failed) {
      draw_marker(scene_.nodes.record_place(scene_.markers), kEdgeColour, scene_.label_part);
    } else if (!scene_.loops.empty()) {
      start_loops();
      for (std::size_t w = scene_.loops.size(); w-- > 0;) draw_loop(scene_.loops[w]);
    }
    // A place's marker that changes nothing changes nothing when another record draws it again.
    dead_markers_.assign(dead_markers_.size(), false);
    for (std::size_t block = scene_.block_rows.size(); block-- > 0;) {
      const auto [first_row, last_row] = scene_.block_rows[block];
      if (!markers_in_band(first_row, last_row)) continue;
      const std::size_t begin = block * Scene::kBlock;
      for (std::size_t record = std::min(scene_.markers, begin + Scene::kBlock);
           record-- > begin;) {
        const std::uint32_t place = scene_.nodes.record_place(record);
        if (place == kUnplaced || dead_markers_[place]) continue;
        if (!draw_marker(place, kEdgeColour, std::string_view::npos)) dead_markers_[place] = true;
      }
    }
    if (shades) {
      edges_.start(top, height, &compositor_);
      draw_edges(scene_, edges_, top, top + height, canvas, *shades);
    }
    compositor_.finish(canvas, background);
  }

 private:
  // Lets go of the path positions of no place, and of the segments that end at one; the others
  // are let go of once they change nothing in the band.
  void start_loops() {
    live_markers_.reset();
    live_segments_.reset();
    for (std::size_t i = 0; i < scene_.path_places.size(); ++i) {
      if (scene_.path_places[i] != kUnplaced) continue;
      live_markers_.let_go(i);
      live_segments_.let_go(i);
      if (i > 0) live_segments_.let_go(i - 1);
    }
  }

  // A loop, last shape first: its markers in the reverse of node-list order, then its segments.
  void draw_loop(const LoopWindow& window) {
    const std::size_t end = window.start + window.length;
    records_.clear();
    live_markers_.visit_down(window.start, end, [&](std::size_t i) {
      const auto records = scene_.place_records.of(scene_.path_places[i]);
      records_.insert(records_.end(), records.begin(), records.end());
    });
    std::sort(records_.begin(), records_.end());
    records_.erase(std::unique(records_.begin(), records_.end()), records_.end());
    for (std::size_t k = records_.size(); k-- > 0;) {
      const std::uint32_t place = scene_.nodes.record_place(records_[k]);
      if (dead_markers_[place]) continue;
      if (!draw_marker(place, kLoopColour, std::string_view::npos)) {
        dead_markers_[place] = true;
        for (const std::uint32_t position : scene_.place_positions.of(place)) {
          live_markers_.let_go(position);
        }
      }
    }
    const std::uint32_t first = scene_.path_places[window.start];
    const std::uint32_t last = scene_.path_places[end - 1];
    if (first != kUnplaced && last != kUnplaced) {
      draw_segment(scene_.place_pixel(last), scene_.place_pixel(first));
    }
    live_segments_.visit_down(window.start, end - 1, [&](std::size_t from) {
      const Pixel a = scene_.place_pixel(scene_.path_places[from]);
      const Pixel b = scene_.place_pixel(scene_.path_places[from + 1]);
      if (!draw_segment(a, b)) live_segments_.let_go(from);
    });
  }

  int band_end() const { return compositor_.top() + compositor_.height(); }

  // Whether the disc or the label box of a marker centred on rows [first, last] may reach the
  // band. Place pixels are 16-bit, so these sums cannot overflow.
  bool markers_in_band(int first, int last) const {
    return first + marker_rows_.first < band_end() &&
           last + marker_rows_.second > compositor_.top();
  }

  bool draw_segment(Pixel from, Pixel to) {
    if (!segment_meets_rows(from, to, kLoopWidth, compositor_.top(), band_end())) return false;
    segment_changed_ = false;
    trace_segment(RowBand{compositor_.width(), compositor_.top(), compositor_.height()}, from, to,
                  kLoopWidth, *this);
    return segment_changed_;
  }

 public:
  // What a loop's segment covers, added to the band.
  void rims(int row, int begin, int end, const std::uint16_t* cover) {
    segment_changed_ |= compositor_.add_span(row, begin, end, kLoopColour,
                                             [&](int column) { return cover[column - begin]; });
  }
  void run(int row, int begin, int end) {
    segment_changed_ |=
        compositor_.add_span(row, begin, end, kLoopColour, [](int) { return kWholeCover; });
  }
  bool wants(int first_row, int end_row, int first_column, int end_column) {
    return compositor_.reach(first_row, end_row, first_column, end_column);
  }
  bool wants_row(int row, int begin, int end) {
    return compositor_.any_open(row, row + 1, begin, end);
  }

 private:
  // Whether a pixel of `box` may be open, making the tiles under it ready to take shapes. Boxes
  // lie near a place, so their numbers fit an int.
  bool reach(const PixelBox& box) {
    return compositor_.reach(static_cast<int>(box.top), static_cast<int>(box.bottom),
                             static_cast<int>(box.left), static_cast<int>(box.right));
  }

  // The shape in `box` whose rows `rows` walks, in `colour`; whether it changed a pixel.
  template <class Rows>
  bool draw_rows(const PixelBox& box, Rgb colour, Rows&& rows) {
    if (!reach(box)) return false;
    bool changed = false;
    rows(compositor_.top(), band_end(), [&](int row, int first, const auto* cover, int count) {
      changed |= compositor_.add_span(row, std::max(first, 0),
                                      std::min(first + count, compositor_.width()), colour,
                                      [&](int column) { return cover_of(cover[column - first]); });
    });
    return changed;
  }

  // The shape of `footprint`; in `closed`, whether all its pixels are closed after. Its open
  // pixels, where few, are noted and drawn one by one: a hidden shape costs a look-up, or a word
  // of each of its rows.
  template <class Shapes, class Rows>
  bool draw_shape(Shapes& shapes, unsigned kind, const Footprint& footprint, const PixelBox& box,
                  Rgb colour, Rows&& rows, bool& closed) {
    closed = false;
    if (footprint.rows.empty()) return draw_rows(box, colour, rows);
    bool known = false;
    typename Shapes::Entry& entry = shapes.find(kind, box.left, box.top, known);
    if (!known) {
      entry.count = 0;
      const long long end =
          std::min<long long>(static_cast<long long>(footprint.rows.size()), band_end() - box.top);
      for (long long r = std::max<long long>(0, compositor_.top() - box.top); r < end; ++r) {
        std::uint64_t open = footprint.rows[static_cast<std::size_t>(r)] &
                             compositor_.bits(static_cast<int>(box.top + r), box.left);
        for (; open != 0; open &= open - 1) {
          if (entry.count == entry.pixels.size()) {
            entry.band = 0;
            return draw_rows(box, colour, rows);
          }
          entry.pixels[entry.count++] = static_cast<std::uint16_t>(r * 64 + std::countr_zero(open));
        }
      }
      if (entry.count > 0) reach(box);
    }
    bool changed = false;
    std::uint16_t kept = 0;
    for (std::uint16_t i = 0; i < entry.count; ++i) {
      const std::uint16_t pixel = entry.pixels[i];
      const int x = static_cast<int>(box.left) + pixel % 64;
      const int y = static_cast<int>(box.top) + pixel / 64;
      if (!compositor_.is_open(x, y)) continue;
      changed |= compositor_.add(x, y, footprint.covers[pixel], colour);
      if (compositor_.is_open(x, y)) entry.pixels[kept++] = pixel;
    }
    entry.count = kept;
    closed = kept == 0;
    return changed;
  }

  // A marker at `place`, its label last first, then its disc; of the label, `label_part` bytes.
  bool draw_marker(std::uint32_t place, Rgb colour, std::size_t label_part) {
    const Pixel at = scene_.place_pixel(place);
    if (!markers_in_band(at.row, at.row)) return false;
    // What it shares with the marker before at the same pixel: the disc, and the glyphs of the
    // digits both labels start with.
    LastMarker& last = last_;
    const Decimal id(scene_.nodes[place].id);
    const std::string_view label = scene_.labels ? id.view().substr(0, label_part) : "";
    if (last.at.column != at.column || last.at.row != at.row) {
      last.at = at;
      last.size = 0;  // so that no glyph is kept
      last.disc_closed = false;
    }
    const auto last_end = last.label.begin() + last.size;
    const auto shared = static_cast<std::size_t>(
        std::mismatch(label.begin(), label.end(), last.label.begin(), last_end).first -
        label.begin());
    std::size_t kept = 0;
    while (kept < last.count && last.glyphs[kept].end <= shared) ++kept;
    last.closed_glyphs &= (std::uint32_t{1} << kept) - 1;
    last.count = kept;
    if (scene_.labels) {
      const Pixel anchor = label_anchor(at);
      const LabelGlyphs::Pen pen = shared > 0 ? last.pens[shared] : LabelGlyphs::first_pen(anchor);
      last.count += scene_.labels->place_from(anchor, label, shared, pen,
                                              std::span(last.glyphs).subspan(kept), last.pens);
    }
    std::copy(label.begin(), label.end(), last.label.begin());
    last.size = label.size();
    bool changed = false;
    for (std::size_t g = last.count; g-- > 0;) {
      const std::uint32_t bit = std::uint32_t{1} << g;
      if ((last.closed_glyphs & bit) != 0) continue;
      const LabelGlyphs::Placed& placed = last.glyphs[g];
      // Every placing of one image cuts the same part of it.
      std::optional<Footprint>& footprint = glyph_footprints_[placed.image];
      if (!footprint) footprint = footprint_of(placed.glyph.ink, glyph_rows(placed.glyph));
      bool closed = false;
      changed |= draw_shape(open_glyphs_, placed.image, *footprint, placed.glyph.ink, kLabelColour,
                            glyph_rows(placed.glyph), closed);
      if (closed) last.closed_glyphs |= bit;
    }
    if (!last.disc_closed) {
      changed |= draw_shape(open_discs_, 0, scene_.disc, disc_box(at), colour,
                            disc_rows(scene_.circle, at), last.disc_closed);
    }
    return changed;
  }

  const Scene& scene_;
  Compositor compositor_;
  EdgeLayer edges_;
  std::vector<bool> dead_markers_;  // by place: its marker changes nothing in the band
  // The path positions whose loop marker, or segment to the next, may still change the band.
  LivePositions live_markers_;
  LivePositions live_segments_;
  std::vector<std::uint32_t> records_;
  bool segment_changed_ = false;  // by the segment drawn last
  // A disc's faint rim takes a little more each time and stays open long; a glyph's is finer.
  ShapesLeftOpen<64> open_discs_;
  ShapesLeftOpen<13> open_glyphs_;  // of the kind of their image
  // The marker drawn last in the band, at `at`: its label laid out, with the pen before each of
  // its digits, and which of its shapes were closed after it, as they stay so.
  struct LastMarker {
    Pixel at{std::numeric_limits<int>::min(), 0};
    std::array<char, kMaxDecimalDigits> label{};
    std::size_t size = 0;
    std::array<LabelGlyphs::Placed, kMaxDecimalDigits> glyphs{};
    std::size_t count = 0;
    std::array<LabelGlyphs::Pen, kMaxDecimalDigits + 1> pens{};
    std::uint32_t closed_glyphs = 0;  // bit g for glyph g
    bool disc_closed = false;
  } last_;
  std::pair<int, int> marker_rows_;  // [first, end), from a marker's centre
  std::array<std::optional<Footprint>, LabelGlyphs::kImages> glyph_footprints_;  // as first met
};

Scene::Scene(const NodeList& list, std::span<const LoopWindow> windows, Positions positions,
             std::span<const std::uint64_t> path)
    : nodes(list), loops(windows) {
  places.reserve(positions.size());
  for (std::uint32_t place = 0; place < positions.size(); ++place) {
    places.push_back(pixel_key(to_pixel(positions[place])));
  }
  { const Positions released = std::move(positions); }

  // Each connection as its segment's key: sorted, equal keys are one segment drawn as often as
  // they come, which the layer adds up in any order.
  GrowingArray<std::uint64_t>& keys = edges;
  for (std::size_t record = 0; record < nodes.size(); ++record) {
    const std::uint32_t from = nodes.record_place(record);
    const int row = place_pixel(from).row;
    if (record % kBlock == 0) block_rows.emplace_back(row, row);
    auto& [first_row, last_row] = block_rows.back();
    first_row = std::min(first_row, row);
    last_row = std::max(last_row, row);
    for (const std::uint64_t next : nodes[record].connections) {
      const std::uint32_t to = nodes.place(next);
      if (to == kUnplaced) continue;
      // A segment of zero length draws nothing; both ways are one segment.
      const auto [a, b] = std::minmax(places[from], places[to]);
      if (a == b) continue;
      keys.push_back(std::uint64_t{a} << 32 | b);
    }
  }
  std::sort(keys.begin(), keys.end());
  std::size_t segments = 0;
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t end = i + 1;
    while (end < keys.size() && keys[end] == keys[i]) ++end;
    keys[segments++] = keys[i];
    edge_times.push_back(static_cast<std::uint16_t>(std::min<std::size_t>(end - i, kOpaqueDepth)));
    i = end;
  }
  keys.truncate(segments);
  keys.shrink();
  edge_times.shrink();

  if (loops.empty()) return;
  place_records = ByPlace(
      nodes.size(), [&](std::size_t record) { return nodes.record_place(record); }, places.size());
  path_places.reserve(path.size());
  for (const std::uint64_t id : path) path_places.push_back(nodes.place(id));
  place_positions = ByPlace(
      path_places.size(), [&](std::size_t i) { return path_places[i]; }, places.size());
}

// Learns every label, in order, as the node markers draw them: the loops' markers repeat them.
// Where one fails, the drawing stops there.
Status learn_labels(Scene& scene, PictureFonts& fonts) {
  const NodeList& nodes = scene.nodes;
  scene.failed = true;  // until the last is learnt
  for (; scene.markers < nodes.size(); ++scene.markers) {
    const std::uint32_t place = nodes.record_place(scene.markers);
    if (place == kUnplaced) continue;
    if (!scene.labels) {
      auto font = fonts.label_font();
      if (!font) return Status(font.error());
      scene.labels.emplace(*font.value());
    }
    const Decimal id(nodes[scene.markers].id);
    const Pixel anchor = label_anchor(scene.place_pixel(place));
    Status learnt = scene.labels->learn(anchor, id.view(), &scene.label_part);
    if (!learnt) return learnt;
  }
  scene.failed = false;
  return {};
}

}  // namespace

Pixel to_pixel(Position position) {
  // Far off the chart, pixels are clamped to 16-bit numbers, the room a place's pixel has here.
  const auto to_int = [](double value) {
    return !(value >= -32768) ? -32768 : static_cast<int>(std::min(value, 32767.0));
  };
  const double column = 10 + std::floor(779 * (position.x / 800) + 0.001);
  const double row = 789 + std::ceil(-779 * (position.y / 800) - 0.001);
  return {to_int(column), to_int(row)};
}

// The bands are jobs, numbered from the top.
struct GraphAreaDrawing::State {
  std::pair<int, int> rows_of(int band) const {
    return {std::max(band * kGraphBandRows, canvas.top()),
            std::min((band + 1) * kGraphBandRows, canvas.top() + canvas.height())};
  }

  // Where there is little to draw, the edges come first in `edge_pieces` pieces of whole bands,
  // one for each thread that draws, given as the first jobs: the job that draws band `band`'s.
  std::size_t edges_job(int band) const {
    return static_cast<unsigned>(band - first_band) * edge_pieces /
           static_cast<unsigned>(end_band - first_band);
  }

  // As a job, piece `piece`'s edges before anything is composed over them, a band at a time: a
  // layer of the whole piece would cost more in fresh pages than walking again segments that cross.
  Status draw_edges_first(unsigned piece) {
    EdgeLayer layer(canvas.width(), kGraphBandRows);
    for (int band = first_band; band < end_band; ++band) {
      if (edges_job(band) != piece) continue;
      const auto [band_top, band_end] = rows_of(band);
      layer.start(band_top, band_end - band_top, nullptr);
      loopcheck::draw_edges(scene, layer, band_top, band_end, canvas, shades);
    }
    return {};
  }

  // As a job, band `band` once the labels and its edges are done (drawn last, its edges job is the
  // labels'), with a composer no other job holds, made where none is free: there are as many as
  // jobs composing at once, a thread of another group that ends its job among them.
  Status compose(int band) {
    bands->wait_for(edge_pieces);
    bands->wait_for(edges_job(band));
    std::unique_ptr<BandComposer> composer;
    {
      const std::lock_guard lock(composers_mutex);
      if (!composers.empty()) {
        composer = std::move(composers.back());
        composers.pop_back();
      }
    }
    if (!composer) composer = std::make_unique<BandComposer>(scene, canvas.width());
    const auto [band_top, band_end] = rows_of(band);
    composer->compose(canvas, background, band_top, band_end - band_top,
                      edge_pieces > 0 ? nullptr : &shades);
    const std::lock_guard lock(composers_mutex);
    composers.push_back(std::move(composer));
    return {};
  }

  Canvas& canvas;
  const Rgb background;
  Scene scene;
  const EdgeShades shades;
  int first_band = 0;
  int end_band = 0;
  unsigned edge_pieces = 0;
  Status labels{};
  std::mutex composers_mutex{};
  std::vector<std::unique_ptr<BandComposer>> composers{};
  // Last, so that it is left first: no job outlives what it composes with.
  std::optional<TaskGroup> bands{};
};

GraphAreaDrawing::GraphAreaDrawing(ThreadPool& pool, Canvas& canvas, Rgb background,
                                   PictureFonts& fonts, const NodeList& nodes, Positions positions,
                                   std::span<const std::uint64_t> path,
                                   std::span<const LoopWindow> good_loops,
                                   std::size_t shared_drawing)
    : state_(new State{canvas, background, Scene(nodes, good_loops, std::move(positions), path),
                       EdgeShades(background, kEdgeColour)}) {
  State& state = *state_;
  std::size_t work = state.scene.edges.size() + nodes.size();
  for (const LoopWindow& window : good_loops) work += window.length;
  state.first_band = canvas.top() / kGraphBandRows;
  state.end_band = (canvas.top() + canvas.height() + kGraphBandRows - 1) / kGraphBandRows;
  // Threads to draw beside this one, which goes on to lay out the report: one a kWorkPerThread.
  // Below that, a thread costs more to start than it saves, and leaves rows in its CPU's cache.
  const auto more_bands = static_cast<unsigned>(std::max(state.end_band - state.first_band, 1) - 1);
  const auto wanted =
      static_cast<unsigned>(std::min<std::size_t>(work / kWorkPerThread, kMostBandJobs - 1));
  const unsigned helpers = std::min({wanted, more_bands, pool.threads() - 1});
  state.bands.emplace(pool, helpers);
  // Every job is given at once, so that the threads started for the first go on with the rest:
  // the edges first, where there is little to draw, while this thread opens the fonts and learns
  // the labels, then the bands, each composed once the labels and its edges are done.
  if (work < shared_drawing) state.edge_pieces = helpers + 1;
  for (unsigned piece = 0; piece < state.edge_pieces; ++piece) {
    state.bands->run([&state, piece] { return state.draw_edges_first(piece); });
  }
  state.bands->run([&state, &fonts] {
    state.labels = learn_labels(state.scene, fonts);
    return Status();  // the bands are drawn up to a label that fails
  });
  for (int band = state.first_band; band < state.end_band; ++band) {
    state.bands->run([&state, band] { return state.compose(band); });
  }
  // This thread draws edges too until the fonts are open, then learns the labels.
  for (unsigned job = 0; job <= state.edge_pieces; ++job) state.bands->wait_for(job);
}

GraphAreaDrawing::~GraphAreaDrawing() = default;

const Status& GraphAreaDrawing::labels() const { return state_->labels; }

Status GraphAreaDrawing::finish() {
  if (Status composed = state_->bands->wait(); !composed) return composed;
  return state_->labels;
}

}  // namespace loopcheck
