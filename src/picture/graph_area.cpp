// The edges are one layer, set by the multiset of their segments (see edge_layer.hpp); everything
// over them is composed front to back (see compositor.hpp), walked from the last shape drawn to
// the first, band by band. Once what a pixel shows is settled, the shapes under it cost nothing
// there, and a shape that changes nothing in a band is not drawn there again: being drawn once
// more over pixels that only lose what they can take, it would change nothing either. So the work
// follows the pixels shown rather than how often they are drawn.

#include "picture/graph_area.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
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

int to_int(double value) {
  // Chart positions always map well inside the canvas; the clamp only keeps the conversion defined.
  constexpr double kLow = std::numeric_limits<int>::min();
  constexpr double kHigh = std::numeric_limits<int>::max();
  if (!(value >= kLow)) return std::numeric_limits<int>::min();
  if (value > kHigh) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

// The top-left corner of the label of a marker centred at `at`.
Pixel label_anchor(Pixel at) { return {at.column - kLabelOffset, at.row - kLabelOffset}; }

// No record carries the identifier.
constexpr std::uint32_t kUnplaced = NodeList::kNoPlace;

// The most jobs composing bands at once, each holding one band: the memory does not follow the
// CPUs.
constexpr unsigned kMostBandJobs = 4;

// Edges, node records and loop steps worth a thread of their own to draw.
constexpr std::size_t kWorkPerThread = 100;

// A place's pixel in half the room of a Pixel, as a graph of millions of records keeps one each.
struct PlacePixel {
  std::int16_t column;
  std::int16_t row;
};

// A place pixel as a number that orders pixels as comes_first does: by row, then column.
std::uint32_t pixel_key(PlacePixel pixel) {
  return static_cast<std::uint32_t>(pixel.row + 32768) << 16 |
         static_cast<std::uint32_t>(pixel.column + 32768);
}

Pixel pixel_of_key(std::uint32_t key) {
  return {static_cast<int>(key & 0xffff) - 32768, static_cast<int>(key >> 16) - 32768};
}

PlacePixel to_place_pixel(Pixel pixel) {
  constexpr int kLow = std::numeric_limits<std::int16_t>::min();
  constexpr int kHigh = std::numeric_limits<std::int16_t>::max();
  return {static_cast<std::int16_t>(std::clamp(pixel.column, kLow, kHigh)),
          static_cast<std::int16_t>(std::clamp(pixel.row, kLow, kHigh))};
}

// The pixels a shape changes wherever they are open, as a row of bits each from its top-left
// corner: bit i of row r stands for the pixel r rows below and i columns right of the corner. A
// shape wider than a word has none, and is always drawn.
struct Footprint {
  static constexpr int kMostRows = 64;
  int top = 0;  // the corner, from the point the shape is placed at
  int left = 0;
  bool known = false;
  std::vector<std::uint64_t> rows;
  std::vector<std::uint32_t> covers;  // 64 a row: what the shape covers of each pixel
};

// Adds the footprint's next row, whose pixel at column `offset + i` the shape covers by cover(i)
// for i in [0, count): a cover the compositor counts as none (under 1/512) leaves the pixel out,
// and one past the row's word leaves the footprint unknown.
template <class Cover>
void add_row(Footprint& footprint, long long offset, long long count, Cover&& cover) {
  std::uint64_t bits = 0;
  footprint.covers.resize(footprint.covers.size() + 64);
  std::uint32_t* covers = &footprint.covers[footprint.covers.size() - 64];
  for (long long i = 0; i < count; ++i) {
    const std::uint32_t value = cover(i);
    if (value < kWholeCover / 512) continue;
    const long long column = offset + i;
    if (column >= 64) {
      footprint.known = false;
      continue;
    }
    bits |= std::uint64_t{1} << column;
    covers[column] = value;
  }
  footprint.rows.push_back(bits);
}

// The pixels of a disc with any coverage, from its centre.
Footprint disc_footprint(const Disc& disc) {
  constexpr long long kAll = 1LL << 30;
  Footprint footprint;
  bool first_row = true;
  disc.for_each_row({0, 0}, -kAll, kAll, [&](int row, int first, const std::uint16_t*, int) {
    if (first_row) footprint.top = row;
    footprint.left = first_row ? first : std::min(footprint.left, first);
    first_row = false;
  });
  footprint.known = true;
  disc.for_each_row(
      {0, 0}, -kAll, kAll, [&](int, int first, const std::uint16_t* covers, int count) {
        add_row(footprint, first - footprint.left, count, [&](long long i) { return covers[i]; });
      });
  if (footprint.rows.size() > Footprint::kMostRows) footprint.known = false;
  return footprint;
}

// The ink of a label glyph, from the top-left corner of its ink; every placing of one image cuts
// the same part of it.
Footprint glyph_footprint(const PlacedGlyph& glyph) {
  Footprint footprint;
  const long long columns = glyph.ink.right - glyph.ink.left;
  if (columns > 64 || glyph.ink.bottom - glyph.ink.top > Footprint::kMostRows) return footprint;
  footprint.known = true;
  for (long long row = glyph.ink.top; row < glyph.ink.bottom; ++row) {
    const std::uint8_t* coverage = glyph.image->coverage.data() +
                                   (row - glyph.top) * glyph.image->width +
                                   (glyph.ink.left - glyph.left);
    add_row(footprint, 0, columns, [&](long long i) { return cover_of_glyph(coverage[i]); });
  }
  return footprint;
}

// For shapes drawn in the band, each known by its kind and the pixel its footprint's corner lies
// at, the pixels of that footprint it left open, where they are at most kMost: drawing the same
// shape there again changes those alone, as closed pixels stay so, and a shape that left none is
// hidden there. Each shape has one slot, which another may take: a shape not found is tested
// afresh.
template <std::size_t Most>
class OpenPixels {
 public:
  static constexpr std::size_t kMost = Most;
  struct Entry {
    std::uint64_t key;
    std::uint32_t band;  // the band it was noted in, from 1; 0 for none
    std::uint16_t count;
    std::array<std::uint16_t, kMost> pixels;  // row * 64 + column, in the footprint
  };

  // Slots for about `shapes` shapes, a power of two.
  explicit OpenPixels(std::size_t shapes)
      : slot_bits_(static_cast<int>(
            std::bit_width(std::clamp<std::size_t>(shapes, kFewest, kMostSlots) - 1))),
        entries_(std::size_t{1} << slot_bits_) {}
  // Forgets every shape.
  void clear() {
    if (++band_ == 0) {
      std::fill(entries_.begin(), entries_.end(), Entry{});
      band_ = 1;
    }
  }
  // The shape's entry, or null where it is not known.
  Entry* find(unsigned kind, long long column, long long row) {
    const std::uint64_t key = key_of(kind, column, row);
    Entry& entry = entries_[slot(key)];
    return entry.key == key && entry.band == band_ ? &entry : nullptr;
  }
  // The shape's entry, in place of any other in its slot, for its pixels to be set.
  Entry& add(unsigned kind, long long column, long long row) {
    const std::uint64_t key = key_of(kind, column, row);
    Entry& entry = entries_[slot(key)];
    entry.key = key;
    entry.band = band_;
    return entry;
  }

 private:
  static constexpr std::size_t kFewest = 256;
  static constexpr std::size_t kMostSlots = std::size_t{1} << 14;
  static_assert(kMost <= Footprint::kMostRows * 64);
  // Kind, row and column in one key; rows and columns of places are 16-bit numbers, and shapes
  // lie within a few hundred pixels of them.
  static std::uint64_t key_of(unsigned kind, long long column, long long row) {
    return std::uint64_t{kind} << 48 | (static_cast<std::uint64_t>(row) & 0xFFFFFF) << 24 |
           (static_cast<std::uint64_t>(column) & 0xFFFFFF);
  }
  std::size_t slot(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> (64 - slot_bits_));
  }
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
      if (const std::uint32_t place = place_of(i); place != kUnplaced) ++start_[place + 1];
    }
    for (std::size_t place = 0; place < places; ++place) start_[place + 1] += start_[place];
    index_.resize(start_.back());
    std::vector<std::uint32_t> next(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < count; ++i) {
      if (const std::uint32_t place = place_of(i); place != kUnplaced) {
        index_[next[place]++] = static_cast<std::uint32_t>(i);
      }
    }
  }
  std::span<const std::uint32_t> of(std::uint32_t place) const {
    return std::span(index_).subspan(start_[place], start_[place + 1] - start_[place]);
  }

 private:
  std::vector<std::uint32_t>
      start_;  // place p's are index_[start_[p]] to index_[start_[p + 1]] - 1
  std::vector<std::uint32_t> index_;
};

// What the area shows, worked out once before it is composed.
struct Scene {
  Scene(const NodeList& list, std::span<const LoopWindow> windows) : nodes(list), loops(windows) {}
  const NodeList& nodes;
  std::span<const LoopWindow> loops;
  Disc circle{kMarkerRadius};
  Footprint disc = disc_footprint(circle);
  Pixel place_pixel(std::uint32_t place) const { return {places[place].column, places[place].row}; }
  std::vector<PlacePixel> places;  // by place: an id's first record
  // The rows of the places of each block of kBlock records, the first and the last, so that a
  // band passes the blocks whose markers all miss it at a test each.
  static constexpr std::size_t kBlock = 64;
  std::vector<std::pair<int, int>> block_rows;
  ByPlace place_records;  // the records carrying each place
  std::vector<std::uint32_t> path_places;
  ByPlace place_positions;  // the path positions of each place
  // The edges: the connections between two pixels, either way, as one segment each, however many
  // places share those pixels. A segment's key holds its end pixels (pixel_key), the one that
  // comes first by row, then column, in the high half; keys are in order, and edge_times tells
  // how often each is drawn, up to the most the layer takes.
  GrowingArray<std::uint64_t> edges;
  GrowingArray<std::uint16_t> edge_times;
  std::optional<LabelGlyphs> labels;  // none when the label font cannot be had
  // How far the drawing went: node records [0, markers) whole; then, on a failing label, the
  // record `markers` with its disc and `label_part` bytes of its label.
  std::size_t markers = 0;
  bool failed = false;
  std::size_t label_part = 0;
};

// What a loop's segment covers, added to a compositor; tells whether it changed a pixel.
class SegmentCover final : public SegmentSink {
 public:
  SegmentCover(Compositor& compositor, Rgb colour) : compositor_(compositor), colour_(colour) {}
  bool changed() const { return changed_; }

  void rims(int row, int begin, int end, const std::uint16_t* cover) override {
    changed_ |= compositor_.add_span(row, begin, end, colour_,
                                     [&](int column) { return cover[column - begin]; });
  }
  void run(int row, int begin, int end) override {
    changed_ |= compositor_.add_span(row, begin, end, colour_, [](int) { return kWholeCover; });
  }
  bool wants(int first_row, int end_row, int first_column, int end_column) override {
    return compositor_.reach(first_row, end_row, first_column, end_column);
  }
  bool wants_row(int row, int begin, int end) override {
    return compositor_.open_span(row, begin, end);
  }

 private:
  Compositor& compositor_;
  Rgb colour_;
  bool changed_ = false;
};

// Path positions still worth visiting: the last of them at or before any position is found in
// amortised constant time, and one is let go of in constant time.
class LivePositions {
 public:
  explicit LivePositions(std::size_t size) : links_(size + 1) {}
  void reset() {
    for (std::size_t i = 0; i < links_.size(); ++i) links_[i] = static_cast<std::uint32_t>(i);
  }
  // Visits the live positions in [begin, end), the last first; `visit` may let go of the one it
  // is given.
  template <class Visit>
  void visit_down(std::size_t begin, std::size_t end, Visit&& visit) {
    for (std::size_t i = end; i > begin;) {
      i = last_up_to(i - 1);
      if (i == kNone || i < begin) return;
      visit(i);
    }
  }
  void let_go(std::size_t position) { links_[position + 1] = static_cast<std::uint32_t>(position); }

 private:
  static constexpr std::size_t kNone = ~std::size_t{0};
  // The last live position at or before `position`, or kNone.
  std::size_t last_up_to(std::size_t position) {
    // Link k stands for position k - 1; link 0 for none, and links to itself.
    std::uint32_t k = static_cast<std::uint32_t>(position + 1);
    while (links_[k] != k) {
      links_[k] = links_[links_[k]];
      k = links_[k];
    }
    return k == 0 ? kNone : k - 1;
  }
  std::vector<std::uint32_t> links_;
};

// Whether a segment of `width` between place pixels may reach the rows [top, end).
bool segment_meets_rows(Pixel from, Pixel to, double width, int top, int end) {
  // Place pixels are 16-bit, so these sums cannot overflow.
  const int reach = static_cast<int>(std::ceil(width / 2)) + 1;
  return std::min(from.row, to.row) - reach < end && std::max(from.row, to.row) + reach >= top;
}

// The edges on rows [top, end), which `layer` holds, then into the same rows of the canvas: the
// layer under the markers and loops.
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
  BandComposer(const Scene& scene, const EdgeShades& shades, int width)
      : scene_(scene),
        shades_(shades),
        compositor_(width, kGraphBandRows),
        edges_(width, kGraphBandRows),
        dead_markers_(scene.places.size()),
        live_markers_(scene.path_places.size()),
        live_segments_(scene.path_places.size()),
        // A band holds few pixels that discs are centred on, however many places there are.
        open_discs_(std::min<std::size_t>(scene.places.size(), 4096)),
        open_glyphs_(8 * scene.nodes.size()),
        marker_rows_(marker_rows(scene)) {}

  // The band's markers and loops over its edges, which the canvas holds already where
  // `edges_drawn`; otherwise they are painted once the rest is composed, where it leaves them
  // showing.
  void compose(Canvas& canvas, Rgb background, int top, int height, bool edges_drawn) {
    compositor_.start(top, height);
    open_discs_.clear();
    open_glyphs_.clear();
    last_ = {};
    dead_markers_.assign(dead_markers_.size(), false);
    if (!scene_.failed && !scene_.loops.empty()) {
      start_loops();
      for (std::size_t w = scene_.loops.size(); w-- > 0;) draw_loop(scene_.loops[w]);
    }
    if (scene_.failed) {
      const std::uint32_t place = scene_.nodes.record_place(scene_.markers);
      draw_marker(place, kEdgeColour, scene_.labels ? scene_.label_part : 0);
    }
    // A place's marker that changes nothing changes nothing when another record draws it again.
    dead_markers_.assign(dead_markers_.size(), false);
    for (std::size_t block = scene_.block_rows.size(); block-- > 0;) {
      const auto [first_row, last_row] = scene_.block_rows[block];
      if (!in_band(first_row + marker_rows_.first, last_row + marker_rows_.second)) continue;
      const std::size_t begin = block * Scene::kBlock;
      for (std::size_t record = std::min(scene_.markers, begin + Scene::kBlock);
           record-- > begin;) {
        const std::uint32_t place = scene_.nodes.record_place(record);
        if (place == kUnplaced || !marker_in_band(scene_.place_pixel(place)) ||
            dead_markers_[place]) {
          continue;
        }
        if (!draw_marker(place, kEdgeColour, std::string_view::npos)) dead_markers_[place] = true;
      }
    }
    if (!edges_drawn) {
      edges_.start(top, height, &compositor_);
      draw_edges(scene_, edges_, top, top + height, canvas, shades_);
    }
    compositor_.finish(canvas, background);
  }

 private:
  // Lets go of the path positions whose marker or segment to the next cannot reach the band.
  void start_loops() {
    live_markers_.reset();
    live_segments_.reset();
    const std::vector<std::uint32_t>& places = scene_.path_places;
    for (std::size_t i = 0; i < places.size(); ++i) {
      const std::uint32_t place = places[i];
      if (place == kUnplaced || !marker_in_band(scene_.place_pixel(place))) live_markers_.let_go(i);
      const std::uint32_t next = i + 1 < places.size() ? places[i + 1] : kUnplaced;
      if (place == kUnplaced || next == kUnplaced ||
          !segment_in_band(scene_.place_pixel(place), scene_.place_pixel(next))) {
        live_segments_.let_go(i);
      }
    }
  }

  // A loop, last shape first: its markers in the reverse of node-list order, then its segments.
  void draw_loop(const LoopWindow& window) {
    const std::size_t end = window.start + window.length;
    members_.clear();
    live_markers_.visit_down(window.start, end,
                             [&](std::size_t i) { members_.push_back(scene_.path_places[i]); });
    std::sort(members_.begin(), members_.end());
    members_.erase(std::unique(members_.begin(), members_.end()), members_.end());
    records_.clear();
    for (const std::uint32_t place : members_) {
      for (const std::uint32_t record : scene_.place_records.of(place)) records_.push_back(record);
    }
    std::sort(records_.begin(), records_.end());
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

  // Whether the band holds any of the rows [first, end).
  bool in_band(long long first, long long end) const {
    return first < compositor_.top() + compositor_.height() && end > compositor_.top();
  }

  bool segment_in_band(Pixel from, Pixel to) const {
    return segment_meets_rows(from, to, kLoopWidth, compositor_.top(),
                              compositor_.top() + compositor_.height());
  }

  // The rows a marker's disc, or its label's box, may reach, from its centre's: [first, end).
  static std::pair<int, int> marker_rows(const Scene& scene) {
    const int reach = static_cast<int>(std::ceil(kMarkerRadius)) + 1;
    int first = -reach;
    int end = reach + 1;
    if (scene.labels) {
      const TextBox& box = scene.labels->box();
      const int label_top = label_anchor({0, 0}).row - box.rise;
      first = std::min(first, label_top);
      end = std::max(end, label_top + box.size);
    }
    return {first, end};
  }

  // Whether a marker's disc, or its label's box, may reach the band.
  bool marker_in_band(Pixel at) const {
    // Place pixels are 16-bit, so these sums cannot overflow.
    return in_band(at.row + marker_rows_.first, at.row + marker_rows_.second);
  }

  // A loop segment; whether it changed a pixel.
  bool draw_segment(Pixel from, Pixel to) {
    if (!segment_in_band(from, to)) return false;
    SegmentCover cover(compositor_, kLoopColour);
    trace_segment(RowBand{compositor_.width(), compositor_.top(), compositor_.height()}, from, to,
                  kLoopWidth, cover);
    return cover.changed();
  }

  // The shape of `footprint` with its corner at (column, row) in `colour`, which `draw()` draws
  // where the band does not know which of its pixels are open; whether it changed a pixel, and
  // in `closed` whether every pixel of it is closed after. A hidden shape costs a look-up, or a
  // word of each of its rows.
  template <class Shapes, class Draw>
  bool draw_shape(Shapes& shapes, unsigned kind, const Footprint& footprint, long long column,
                  long long row, Rgb colour, Draw&& draw, bool& closed) {
    closed = false;
    if (!footprint.known) return draw();
    if (typename Shapes::Entry* entry = shapes.find(kind, column, row)) {
      bool changed = false;
      std::uint16_t kept = 0;
      for (std::uint16_t i = 0; i < entry->count; ++i) {
        const std::uint16_t pixel = entry->pixels[i];
        const int x = static_cast<int>(column) + pixel % 64;
        const int y = static_cast<int>(row) + pixel / 64;
        if (!compositor_.is_open(x, y)) continue;
        changed |= compositor_.add(x, y, footprint.covers[pixel], colour);
        if (compositor_.is_open(x, y)) entry->pixels[kept++] = pixel;
      }
      entry->count = kept;
      closed = kept == 0;
      return changed;
    }
    const bool changed = any_open(footprint, column, row) && draw();
    closed = note_open(shapes, kind, footprint, column, row) == 0;
    return changed;
  }

  // The rows of `footprint` with its corner at (column, row) that lie in the band, [first, end),
  // from the footprint's own first row.
  std::pair<long long, long long> rows_in_band(const Footprint& footprint, long long row) const {
    const long long first = std::max<long long>(0, compositor_.top() - row);
    const long long end = std::min<long long>(static_cast<long long>(footprint.rows.size()),
                                              compositor_.top() + compositor_.height() - row);
    return {first, end};
  }

  // Whether any pixel of `footprint`, with its corner at (column, row), is open in the band.
  bool any_open(const Footprint& footprint, long long column, long long row) const {
    const auto [first, end] = rows_in_band(footprint, row);
    for (long long r = first; r < end; ++r) {
      const std::uint64_t bits = footprint.rows[static_cast<std::size_t>(r)];
      if (bits != 0 && compositor_.open_under(static_cast<int>(row + r), column, bits)) {
        return true;
      }
    }
    return false;
  }

  // Notes which pixels of the shape are open, where they are few; how many there are, up to one
  // more than can be noted. Shapes reach the tiles under them as they are drawn, so these pixels
  // lie in tiles ready to take shapes.
  template <class Shapes>
  std::size_t note_open(Shapes& shapes, unsigned kind, const Footprint& footprint, long long column,
                        long long row) {
    std::array<std::uint16_t, Shapes::kMost> pixels;
    std::size_t count = 0;
    const auto [first, end] = rows_in_band(footprint, row);
    for (long long r = first; r < end; ++r) {
      std::uint64_t bits = footprint.rows[static_cast<std::size_t>(r)] &
                           compositor_.open_bits(static_cast<int>(row + r), column);
      for (; bits != 0; bits &= bits - 1) {
        if (count == pixels.size()) return count + 1;
        pixels[count++] = static_cast<std::uint16_t>(r * 64 + std::countr_zero(bits));
      }
    }
    typename Shapes::Entry& entry = shapes.add(kind, column, row);
    entry.count = static_cast<std::uint16_t>(count);
    std::copy_n(pixels.begin(), count, entry.pixels.begin());
    return count;
  }

  // A marker at `place`, its label last first, then its disc; of the label, `label_part` bytes.
  bool draw_marker(std::uint32_t place, Rgb colour, std::size_t label_part) {
    const Pixel at = scene_.place_pixel(place);
    if (!marker_in_band(at)) return false;
    // What the marker shares with the one before, where that one lies at the same pixel: its
    // disc, and the glyphs of the digits both labels start with.
    LastMarker& last = last_;
    const Decimal id(scene_.nodes[place].id);
    const std::string_view label = scene_.labels ? id.view().substr(0, label_part) : "";
    std::size_t shared = 0;
    if (last.at.column == at.column && last.at.row == at.row) {
      while (shared < label.size() && shared < last.size && label[shared] == last.label[shared]) {
        ++shared;
      }
    } else {
      last.at = at;
      last.count = 0;
      last.closed_glyphs = 0;
      last.disc_closed = false;
    }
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
      const PlacedGlyph& glyph = placed.glyph;
      std::optional<Footprint>& footprint = glyph_footprints_[placed.image];
      if (!footprint) footprint = glyph_footprint(glyph);
      bool closed = false;
      changed |= draw_shape(
          open_glyphs_, placed.image, *footprint, glyph.ink.left, glyph.ink.top, kLabelColour,
          [&] { return draw_glyph(glyph); }, closed);
      if (closed) last.closed_glyphs |= bit;
    }
    if (!last.disc_closed) {
      const Footprint& disc = scene_.disc;
      changed |= draw_shape(
          open_discs_, 0, disc, at.column + disc.left, at.row + disc.top, colour,
          [&] { return draw_whole_disc(at, colour); }, last.disc_closed);
    }
    return changed;
  }

  static int clamp(long long value) {
    return static_cast<int>(std::clamp<long long>(value, -1, 1LL << 30));
  }

  bool draw_glyph(const PlacedGlyph& glyph) {
    const long long band_top = compositor_.top();
    const long long row_end =
        std::min<long long>(glyph.ink.bottom, band_top + compositor_.height());
    const long long column_end = std::min<long long>(glyph.ink.right, compositor_.width());
    if (!compositor_.reach(clamp(glyph.ink.top), clamp(glyph.ink.bottom), clamp(glyph.ink.left),
                           clamp(glyph.ink.right))) {
      return false;
    }
    bool changed = false;
    for (long long row = std::max(glyph.ink.top, band_top); row < row_end; ++row) {
      const std::uint8_t* coverage =
          glyph.image->coverage.data() + (row - glyph.top) * glyph.image->width;
      changed |= compositor_.add_span(
          static_cast<int>(row), static_cast<int>(std::max(glyph.ink.left, 0LL)),
          static_cast<int>(column_end), kLabelColour,
          [&](int column) { return cover_of_glyph(coverage[column - glyph.left]); });
    }
    return changed;
  }

  // The disc, in groups of rows the tiles may show to be settled.
  bool draw_whole_disc(Pixel at, Rgb colour) {
    const long long reach = static_cast<long long>(std::ceil(kMarkerRadius)) + 1;
    const long long band_top = compositor_.top();
    const long long disc_top = std::max<long long>(band_top, at.row - reach);
    const long long disc_end =
        std::min<long long>(band_top + compositor_.height(), at.row + reach + 1);
    bool changed = false;
    for (long long group = disc_top; group < disc_end;) {
      const long long group_end =
          std::min(disc_end, (group / Compositor::kTile + 1) * Compositor::kTile);
      if (compositor_.reach(clamp(group), clamp(group_end), clamp(at.column - reach),
                            clamp(at.column + reach + 1))) {
        draw_disc(at, colour, group, group_end, changed);
      }
      group = group_end;
    }
    return changed;
  }

  void draw_disc(Pixel at, Rgb colour, long long top, long long end, bool& changed) {
    const long long width = compositor_.width();
    scene_.circle.for_each_row(
        at, top, end, [&](int row, int first, const std::uint16_t* cover, int count) {
          const int from = std::max(first, 0);
          const int to = static_cast<int>(std::min<long long>(first + count, width));
          changed |= compositor_.add_span(row, from, to, colour,
                                          [&](int column) { return cover[column - first]; });
        });
  }

  const Scene& scene_;
  const EdgeShades& shades_;
  Compositor compositor_;
  EdgeLayer edges_;
  std::vector<bool>
      dead_markers_;  // by place: its marker in the colour drawn changes nothing in the band
  // The path positions whose loop marker, or segment to the next, may still change the band.
  LivePositions live_markers_;
  LivePositions live_segments_;
  std::vector<std::uint32_t> members_;
  std::vector<std::uint32_t> records_;
  // A disc's faint rim takes a little more each time it is drawn, and stays open long; a glyph's
  // rim is finer.
  OpenPixels<64> open_discs_;
  OpenPixels<13> open_glyphs_;  // of the kind of their image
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
  std::pair<int, int> marker_rows_;
  std::array<std::optional<Footprint>, LabelGlyphs::kImages> glyph_footprints_;  // as first met
};

// Places, edges and the path's places. The positions go once the places are pixels, and only
// loops' markers need the records of a place.
void set_scene(Scene& scene, Positions positions, std::span<const std::uint64_t> path) {
  const NodeList& nodes = scene.nodes;
  scene.places.reserve(positions.size());
  for (std::uint32_t place = 0; place < positions.size(); ++place) {
    scene.places.push_back(to_place_pixel(to_pixel(positions[place])));
  }
  { const Positions released = std::move(positions); }
  scene.block_rows.reserve((nodes.size() + Scene::kBlock - 1) / Scene::kBlock);
  for (std::size_t begin = 0; begin < nodes.size(); begin += Scene::kBlock) {
    int first = std::numeric_limits<int>::max();
    int last = std::numeric_limits<int>::min();
    for (std::size_t record = begin; record < std::min(nodes.size(), begin + Scene::kBlock);
         ++record) {
      const int row = scene.places[nodes.record_place(record)].row;
      first = std::min(first, row);
      last = std::max(last, row);
    }
    scene.block_rows.emplace_back(first, last);
  }
  if (!scene.loops.empty()) {
    scene.place_records = ByPlace(
        nodes.size(), [&](std::size_t record) { return nodes.record_place(record); },
        scene.places.size());
  }

  // Every connection between two places as its segment's key, by their pixels: sorted, equal
  // keys are one segment drawn as often as they come, which the layer adds up in any order, so
  // connections between places that share pixels cost a key each.
  GrowingArray<std::uint64_t>& keys = scene.edges;
  for (std::size_t record = 0; record < nodes.size(); ++record) {
    const std::uint32_t from = nodes.record_place(record);
    for (const std::uint64_t next : nodes[record].connections) {
      const std::uint32_t to = nodes.place(next);
      if (to == kUnplaced) continue;
      std::uint32_t a = pixel_key(scene.places[from]);
      std::uint32_t b = pixel_key(scene.places[to]);
      // A segment of zero length draws nothing; both ways are one segment.
      if (a == b) continue;
      if (b < a) std::swap(a, b);
      keys.push_back(std::uint64_t{a} << 32 | b);
    }
  }
  std::sort(keys.begin(), keys.end());
  std::size_t segments = 0;
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t end = i + 1;
    while (end < keys.size() && keys[end] == keys[i]) ++end;
    keys[segments++] = keys[i];
    scene.edge_times.push_back(
        static_cast<std::uint16_t>(std::min<std::size_t>(end - i, kOpaqueDepth)));
    i = end;
  }
  keys.truncate(segments);
  keys.shrink();
  scene.edge_times.shrink();

  if (scene.loops.empty()) return;
  scene.path_places.reserve(path.size());
  for (const std::uint64_t id : path) scene.path_places.push_back(nodes.place(id));
  scene.place_positions = ByPlace(
      scene.path_places.size(), [&](std::size_t i) { return scene.path_places[i]; },
      scene.places.size());
}

// Learns every label, in order, as the node markers draw them: the loops' markers repeat them.
// Where one fails, the drawing stops there.
Status learn_labels(Scene& scene, PictureFonts& fonts) {
  const NodeList& nodes = scene.nodes;
  for (; scene.markers < nodes.size(); ++scene.markers) {
    const std::uint32_t place = nodes.record_place(scene.markers);
    if (place == kUnplaced) continue;
    if (!scene.labels) {
      auto font = fonts.label_font();
      scene.failed = !font;
      if (scene.failed) return Status(font.error());
      scene.labels.emplace(*font.value());
    }
    const Decimal id(nodes[scene.markers].id);
    Status learnt =
        scene.labels->learn(label_anchor(scene.place_pixel(place)), id.view(), &scene.label_part);
    scene.failed = !learnt;
    if (scene.failed) return learnt;
  }
  return {};
}

}  // namespace

Pixel to_pixel(Position position) {
  const double column = 10 + std::floor(779 * (position.x / 800) + 0.001);
  const double row = 789 + std::ceil(-779 * (position.y / 800) - 0.001);
  return {to_int(column), to_int(row)};
}

// The bands are jobs, numbered from the top; each takes a composer that no other job holds. There
// are as many as threads that draw at once, made before the first job starts.
struct GraphAreaDrawing::State {
  State(Canvas& area, Rgb background_colour, const NodeList& nodes,
        std::span<const LoopWindow> good_loops)
      : canvas(area),
        background(background_colour),
        scene(nodes, good_loops),
        shades(background_colour, kEdgeColour) {}

  // Draws the edges of the bands of piece `piece` alone, before anything is composed over them,
  // a band at a time in one layer of a band's rows: a layer of the whole piece would cost more in
  // fresh pages than walking again the segments that cross from band to band.
  void draw_edges_first(unsigned piece) {
    EdgeLayer layer(canvas.width(), kGraphBandRows);
    for (int band = edges_first_band(piece); band < edges_first_band(piece + 1); ++band) {
      const auto [band_top, band_end] = rows_of(band);
      layer.start(band_top, band_end - band_top, nullptr);
      loopcheck::draw_edges(scene, layer, band_top, band_end, canvas, shades);
    }
  }

  // The rows of the canvas in band `band`, [top, end).
  std::pair<int, int> rows_of(int band) const {
    return {std::max(band * kGraphBandRows, top), std::min((band + 1) * kGraphBandRows, end)};
  }

  // Composes band `band` with a composer no other job holds.
  void compose(int band) {
    std::unique_ptr<BandComposer> composer;
    {
      const std::lock_guard lock(composers_mutex);
      if (!composers.empty()) {
        composer = std::move(composers.back());
        composers.pop_back();
      }
    }
    // A thread of another group that ends its job while bands wait may take one too.
    if (!composer) composer = std::make_unique<BandComposer>(scene, shades, canvas.width());
    const auto [band_top, band_end] = rows_of(band);
    composer->compose(canvas, background, band_top, band_end - band_top, !shared);
    const std::lock_guard lock(composers_mutex);
    composers.push_back(std::move(composer));
  }

  // Where there is little to draw, the edges come first in `edge_pieces` pieces of whole bands,
  // one for each thread that draws: the first band of each, and the one after the last.
  int edges_first_band(unsigned piece) const {
    return first_band +
           static_cast<int>(static_cast<unsigned>(end_band - first_band) * piece / edge_pieces);
  }
  // The jobs, in the order given: the pieces' edges, where there is little to draw; then the
  // labels learnt, job edge_pieces; then each band composed.
  std::size_t edges_job(int band) const {
    unsigned piece = 0;
    while (edges_first_band(piece + 1) <= band) ++piece;
    return piece;
  }

  Canvas& canvas;
  const Rgb background;
  Scene scene;
  const EdgeShades shades;
  bool shared = false;
  int top = 0;
  int end = 0;
  int first_band = 0;
  int end_band = 0;
  unsigned edge_pieces = 0;
  Status labels;
  std::mutex composers_mutex;
  std::vector<std::unique_ptr<BandComposer>> composers;
  // Last, so that it is left first: no job outlives what it composes with.
  std::optional<TaskGroup> bands;
};

GraphAreaDrawing::GraphAreaDrawing(ThreadPool& pool, Canvas& canvas, Rgb background,
                                   PictureFonts& fonts, const NodeList& nodes, Positions positions,
                                   std::span<const std::uint64_t> path,
                                   std::span<const LoopWindow> good_loops,
                                   std::size_t shared_drawing) {
  state_ = std::make_unique<State>(canvas, background, nodes, good_loops);
  State& state = *state_;
  Scene& scene = state.scene;
  set_scene(scene, std::move(positions), path);
  std::size_t work = scene.edges.size() + nodes.size();
  for (const LoopWindow& window : good_loops) work += window.length;
  state.shared = work >= shared_drawing;
  state.top = canvas.top();
  state.end = state.top + canvas.height();
  state.first_band = state.top / kGraphBandRows;
  state.end_band = std::max((state.end + kGraphBandRows - 1) / kGraphBandRows, state.first_band);
  if (state.top >= state.end) {
    state.labels = learn_labels(scene, fonts);
    return;
  }
  // Threads to draw beside this one, which goes on to lay out the report: one for each
  // kWorkPerThread. Below that, a thread costs more than it saves, in starting it and in the rows
  // it leaves in its CPU's cache for this one to code.
  const auto bands = static_cast<unsigned>(state.end_band - state.first_band);
  const auto wanted =
      static_cast<unsigned>(std::min<std::size_t>(work / kWorkPerThread, kMostBandJobs - 1));
  const unsigned helpers = wanted == 0 ? 0 : std::min({wanted, bands - 1, pool.threads() - 1});
  state.bands.emplace(pool, helpers);
  for (unsigned i = 0; i <= helpers; ++i) {
    state.composers.push_back(std::make_unique<BandComposer>(scene, state.shades, canvas.width()));
  }
  // Little to draw: the edges first, a piece for each thread, while the fonts are opened. Much:
  // each band draws its edges last, only where what lies over them leaves them showing. Every job
  // is given at once, so that the threads started for the first go on with the rest; a band is
  // composed once the labels are learnt, which this thread does, and its edges drawn.
  if (!state.shared) state.edge_pieces = helpers + 1;
  for (unsigned piece = 0; piece < state.edge_pieces; ++piece) {
    state.bands->run([&state, piece] {
      state.draw_edges_first(piece);
      return Status();
    });
  }
  state.bands->run([&state, &fonts] {
    state.labels = learn_labels(state.scene, fonts);
    return Status();
  });
  for (int band = state.first_band; band < state.end_band; ++band) {
    state.bands->run([&state, band] {
      state.bands->wait_for(state.edge_pieces);
      if (!state.shared) state.bands->wait_for(state.edges_job(band));
      state.compose(band);
      return Status();
    });
  }
  // This thread draws edges too until the fonts are open, then learns the labels.
  for (unsigned piece = 0; piece < state.edge_pieces; ++piece) state.bands->wait_for(piece);
  state.bands->wait_for(state.edge_pieces);
}

GraphAreaDrawing::~GraphAreaDrawing() = default;

const Status& GraphAreaDrawing::labels() const { return state_->labels; }

Status GraphAreaDrawing::finish() {
  State& state = *state_;
  if (state.bands) {
    if (Status composed = state.bands->wait(); !composed) return composed;
  }
  return state.labels;
}

Status draw_graph_area(ThreadPool& pool, Canvas& canvas, Rgb background, PictureFonts& fonts,
                       const NodeList& nodes, Positions positions,
                       std::span<const std::uint64_t> path, std::span<const LoopWindow> good_loops,
                       std::size_t shared_drawing) {
  GraphAreaDrawing drawing(pool, canvas, background, fonts, nodes, std::move(positions), path,
                           good_loops, shared_drawing);
  return drawing.finish();
}

}  // namespace loopcheck
