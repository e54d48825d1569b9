// Drawing the good loops from what changes.
//
// Drawing reads and writes each pixel on its own: a segment, a disc or a glyph sets a pixel from
// that pixel's old value alone. So after a loop's markers, a pixel holds what the ordered list of
// those markers that reach it makes of what it held before; and a pixel inside the filled part
// of one of those discs holds the same whatever it held before. Dense pictures draw thousands of
// loops whose marker lists differ little from one loop to the next, and this file draws each
// loop as the plain way would, touching only:
//
// - Segments skip the pixels inside the filled part of one of the loop's discs: its marker sets
//   them outright later in the same loop. Segments between neighbours of the path lying wholly
//   inside their two ends' filled parts are not even traced again.
// - A pixel whose list is the one the previous loop had, and which that loop left as it was
//   (or which lies inside a filled part, and so ends the same), needs nothing: the same list over
//   the same value gives the same value.
// - When a loop only adds markers, all after every marker it keeps (in node-list order), the
//   added ones are drawn whole on top; the kept ones are drawn only on pixels that need them:
//   those the previous loop changed outside every filled part, and those this loop's segments
//   changed.
// - Otherwise the pixels of every added or dropped marker are drawn again with their whole list.
//
// Every marker is drawn through draw_node_marker, clipped to the pixels that need it; so each
// pixel gets exactly the drawings, in the order, that the plain way gives it.

#include "picture/loop_layer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "common/decimal.hpp"
#include "picture/graph_area.hpp"
#include "picture/text.hpp"

namespace loopcheck {
namespace {

// Pixels are looked up in tiles of this side, to tell at once that a marker has nothing to do.
constexpr int kTile = 16;

// Zeroed memory that is only faulted in where it is written.
template <class T>
class ZeroedArray {
 public:
  explicit ZeroedArray(std::size_t size)
      : data_(static_cast<T*>(std::calloc(std::max<std::size_t>(size, 1), sizeof(T)))) {
    if (data_ == nullptr) throw std::bad_alloc();
  }
  T& operator[](std::size_t i) { return data_.get()[i]; }
  const T& operator[](std::size_t i) const { return data_.get()[i]; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }

 private:
  struct Free {
    void operator()(T* data) const { std::free(data); }
  };
  std::unique_ptr<T, Free> data_;
};

// One bit per pixel of the canvas.
class PixelBits {
 public:
  explicit PixelBits(std::size_t pixels) : words_(pixels / 64 + 1) {}
  bool test(std::size_t i) const { return (words_[i / 64] >> (i % 64) & 1) != 0; }
  void set(std::size_t i) { words_[i / 64] |= std::uint64_t{1} << (i % 64); }
  void clear(std::size_t i) { words_[i / 64] &= ~(std::uint64_t{1} << (i % 64)); }
  std::uint64_t& word(std::size_t w) { return words_[w]; }
  const std::uint64_t* data() const { return words_.data(); }

 private:
  ZeroedArray<std::uint64_t> words_;
};

// Columns [begin, end) of one row.
struct Span {
  int begin;
  int end;
};

// The pixels a marker at a place may change, and those its disc fills outright; picture rows
// from `top`, spans inside the canvas (possibly empty).
struct MarkerArea {
  int top = 0;
  std::vector<Span> reach;
  std::vector<Span> filled;
  // The tiles its reach touches, [first, end) each way.
  int tile_left = 0, tile_top = 0, tile_right = 0, tile_bottom = 0;
};

// Calls visit(word, bits) for each word of the pixels [first, end), with the bits of the pixels
// in the range.
template <class Visit>
void for_each_word(std::size_t first, std::size_t end, Visit&& visit) {
  for (std::size_t word = first / 64; word * 64 < end; ++word) {
    std::uint64_t bits = ~std::uint64_t{0};
    if (word == first / 64) bits &= ~std::uint64_t{0} << (first % 64);
    if ((word + 1) * 64 > end) bits &= ~std::uint64_t{0} >> (64 - end % 64);
    visit(word, bits);
  }
}

// Which of a path position's segments to its successor lie wholly inside the filled parts of
// their two ends' discs: unknown until the segment comes back.
enum class Hidden : std::uint8_t { unseen, seen, hidden, shown };

// Draws a loop's segment as draw_segment does, but leaves the pixels inside the filled parts of
// the loop's discs alone and lists those it changes in tiles the loop's markers reach. Pixels are
// counted from the canvas's first row, `top`.
class ClippedSegment final : public SegmentSink {
 public:
  ClippedSegment(Canvas& canvas, int top, const PixelBits& covered,
                 const ZeroedArray<int>& reach_tiles, int tiles_across,
                 std::vector<std::uint32_t>& changed)
      : canvas_(canvas),
        top_(top),
        covered_(covered),
        reach_tiles_(reach_tiles),
        tiles_across_(tiles_across),
        changed_(changed) {}

  void rim(int row, int column, double coverage) override {
    // As Canvas::blend takes it.
    const auto amount = static_cast<float>(coverage);
    if (amount > 0.0f) draw(row, column, amount);
  }
  void run(int row, int begin, int end) override {
    for (int column = begin; column < end; ++column) draw(row, column, 1.0f);
  }

 private:
  void draw(int row, int column, float amount) {
    const int local_row = row - top_;
    const std::size_t pixel =
        static_cast<std::size_t>(local_row) * static_cast<std::size_t>(canvas_.width()) +
        static_cast<std::size_t>(column);
    if (covered_.test(pixel)) return;
    std::uint8_t* bytes = canvas_.row_pixels(row) + static_cast<std::size_t>(column) * 3;
    const std::uint8_t old[3] = {bytes[0], bytes[1], bytes[2]};
    if (amount >= 1.0f) {
      bytes[0] = kLoopColour.r;
      bytes[1] = kLoopColour.g;
      bytes[2] = kLoopColour.b;
    } else {
      Canvas::blend_bytes(bytes, kLoopColour, amount);
    }
    if (reach_tiles_[static_cast<std::size_t>((local_row / kTile) * tiles_across_ +
                                              column / kTile)] > 0 &&
        std::memcmp(old, bytes, 3) != 0) {
      changed_.push_back(static_cast<std::uint32_t>(pixel));
    }
  }

  Canvas& canvas_;
  int top_;
  const PixelBits& covered_;
  const ZeroedArray<int>& reach_tiles_;
  int tiles_across_;
  std::vector<std::uint32_t>& changed_;
};

class LoopLayer {
  // A marker to draw: a record and the place of its identifier.
  struct Drawn {
    std::size_t record;
    std::uint32_t place;
  };

 public:
  LoopLayer(Canvas& canvas, const Disc& circle, PictureFonts& fonts, const LoopScene& scene,
            std::size_t plain_marker_draws)
      : canvas_(canvas),
        circle_(circle),
        fonts_(fonts),
        scene_(scene),
        plain_marker_draws_(plain_marker_draws),
        member_mark_(scene.placed.size(), 0),
        hidden_(scene.path_places.size(), Hidden::unseen) {}

  Status draw(const LoopWindow& window) {
    gather_members(window);
    if (!incremental_ && marker_draws_ >= plain_marker_draws_) start_incremental();
    if (!incremental_) {
      draw_segments(window);
      for (const Drawn& marker : records_) {
        if (Status drawn = draw_marker(marker); !drawn) return drawn;
      }
      return {};
    }
    return draw_incrementally(window);
  }

 private:
  // The distinct places of the window and the records that carry them, in node-list order.
  void gather_members(const LoopWindow& window) {
    ++generation_;
    members_.clear();
    records_.clear();
    for (std::size_t i = window.start; i < window.start + window.length; ++i) {
      const std::uint32_t place = scene_.path_places[i];
      if (place == LoopScene::kUnplaced || member_mark_[place] == generation_) continue;
      member_mark_[place] = generation_;
      members_.push_back(place);
      for (const std::size_t record : scene_.placed[place].records) {
        records_.push_back({record, place});
      }
    }
    std::sort(records_.begin(), records_.end(),
              [](const Drawn& a, const Drawn& b) { return a.record < b.record; });
  }

  // Draws the window's segments, through `clipped` when there is one.
  void draw_segments(const LoopWindow& window, ClippedSegment* clipped = nullptr) {
    for (std::size_t i = 0; i < window.length; ++i) {
      const std::size_t from = window.start + i;
      const std::size_t to = i + 1 < window.length ? from + 1 : window.start;
      const std::uint32_t a = scene_.path_places[from];
      const std::uint32_t b = scene_.path_places[to];
      if (a == LoopScene::kUnplaced || b == LoopScene::kUnplaced) continue;
      if (to == from + 1 && hidden_by_ends(from, a, b)) continue;
      if (clipped != nullptr) {
        trace_segment(canvas_, scene_.placed[a].at, scene_.placed[b].at, kLoopWidth, *clipped);
      } else {
        draw_segment(canvas_, scene_.placed[a].at, scene_.placed[b].at, kLoopWidth, kLoopColour);
      }
    }
  }

  // Whether the segment from path position `from` to the next lies wholly inside the filled parts
  // of its ends' discs, whose markers the same loop draws after it. Worked out when the segment
  // comes back, which segments between neighbours of the path do in every window holding both.
  bool hidden_by_ends(std::size_t from, std::uint32_t a, std::uint32_t b) {
    Hidden& hidden = hidden_[from];
    if (hidden == Hidden::unseen) {
      hidden = Hidden::seen;
      return false;
    }
    if (hidden == Hidden::seen) {
      // Every pixel the segment covers at all must lie in a filled part.
      struct Check final : SegmentSink {
        const LoopLayer& layer;
        const Pixel (&ends)[2];
        bool inside = true;
        Check(const LoopLayer& owner, const Pixel (&at)[2]) : layer(owner), ends(at) {}
        void rim(int row, int column, double coverage) override {
          if (coverage > 0) run(row, column, column + 1);
        }
        void run(int row, int begin, int end) override {
          inside = inside && layer.filled_by_ends(ends, row, begin, end);
        }
      };
      const Pixel ends[2] = {scene_.placed[a].at, scene_.placed[b].at};
      Check check(*this, ends);
      trace_segment(canvas_, ends[0], ends[1], kLoopWidth, check);
      hidden = check.inside ? Hidden::hidden : Hidden::shown;
    }
    return hidden == Hidden::hidden;
  }

  // Whether columns [begin, end) of `row` lie inside the filled part of the disc at one end or at
  // the other, or of both where their filled runs meet.
  bool filled_by_ends(const Pixel (&ends)[2], int row, int begin, int end) const {
    long long runs[2][2];
    bool has[2];
    for (int k = 0; k < 2; ++k) {
      int first = 0;
      int last = 0;
      has[k] = circle_.row_cover(row - ends[k].row, first, last);
      runs[k][0] = static_cast<long long>(ends[k].column) + first;
      runs[k][1] = static_cast<long long>(ends[k].column) + last;
    }
    const auto holds = [&](long long from, long long to) { return from <= begin && end <= to; };
    if (has[0] && holds(runs[0][0], runs[0][1])) return true;
    if (has[1] && holds(runs[1][0], runs[1][1])) return true;
    return has[0] && has[1] && runs[0][0] <= runs[1][1] && runs[1][0] <= runs[0][1] &&
           holds(std::min(runs[0][0], runs[1][0]), std::max(runs[0][1], runs[1][1]));
  }

  Status draw_marker(const Drawn& marker) {
    ++marker_draws_;
    return draw_node_marker(canvas_, circle_, fonts_, scene_.nodes[marker.record],
                            scene_.placed[marker.place].at, kLoopColour);
  }

  void start_incremental() {
    incremental_ = true;
    top_ = canvas_.top();
    width_ = canvas_.width();
    height_ = canvas_.height();
    const auto pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    tiles_across_ = (width_ + kTile - 1) / kTile;
    const auto tiles = static_cast<std::size_t>(tiles_across_) *
                       static_cast<std::size_t>((height_ + kTile - 1) / kTile);
    cover_.emplace(pixels + 64);  // whole words of counts are read
    covered_.emplace(pixels);
    full_.emplace(pixels);
    listed_.emplace(pixels);
    full_tiles_.emplace(tiles);
    reach_tiles_.emplace(tiles);
    areas_.resize(scene_.placed.size());
    in_previous_.assign(scene_.placed.size(), 0);
  }

  Status draw_incrementally(const LoopWindow& window) {
    // What the loop adds to the previous loop's markers, and what it drops.
    added_.clear();
    dropped_.clear();
    std::size_t kept_last_record = 0;
    bool kept_any = false;
    for (const std::uint32_t place : members_) {
      if (in_previous_[place] != 0) {
        kept_any = true;
        kept_last_record = std::max(kept_last_record, scene_.placed[place].records.back());
      } else {
        added_.push_back(place);
      }
    }
    for (const std::uint32_t place : previous_) {
      if (member_mark_[place] != generation_) dropped_.push_back(place);
    }
    bool appending = dropped_.empty();
    for (const std::uint32_t place : added_) {
      if (Status measured = measure(place); !measured) return measured;
      appending =
          appending && (!kept_any || scene_.placed[place].records.front() > kept_last_record);
    }
    for (const std::uint32_t place : dropped_) change_cover(place, -1);
    for (const std::uint32_t place : added_) change_cover(place, +1);

    // The pixels every kept marker is drawn on again.
    for (const std::uint32_t pixel : dirty_) add_full(pixel);
    if (!appending) {
      for (const std::uint32_t place : added_) add_full_area(place);
      for (const std::uint32_t place : dropped_) add_full_area(place);
    }

    // Segments leave the filled parts of this loop's discs alone, and tell what they change.
    changed_.clear();
    ClippedSegment clipped(canvas_, top_, *covered_, *reach_tiles_, tiles_across_, changed_);
    draw_segments(window, &clipped);
    for (const std::uint32_t pixel : changed_) add_full(pixel);

    // What the pixels outside every filled part hold before the markers, to tell afterwards
    // which ones the markers changed.
    halo_.clear();
    for (const std::uint32_t pixel : full_list_) add_halo(pixel);
    if (appending) {
      for (const std::uint32_t place : added_) {
        for_each_span(*areas_[place], [&](std::size_t first, std::size_t end) {
          for_each_word(first, end, [&](std::size_t word, std::uint64_t bits) {
            bits &= ~covered_->word(word) & ~listed_->word(word);
            listed_->word(word) |= bits;
            for (; bits != 0; bits &= bits - 1) {
              halo_.push_back(static_cast<std::uint32_t>(
                  word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))));
            }
          });
        });
      }
    }
    halo_before_.resize(halo_.size() * 3);
    for (std::size_t i = 0; i < halo_.size(); ++i) {
      std::memcpy(&halo_before_[i * 3], pixel_bytes(halo_[i]), 3);
    }

    Clip marker_clip{full_->data()};
    for (const Drawn& marker : records_) {
      if (appending && in_previous_[marker.place] == 0) {
        if (Status drawn = draw_marker(marker); !drawn) return drawn;
        continue;
      }
      const auto [first, end] = rows_with_full(*areas_[marker.place]);
      if (first == end) continue;
      canvas_.set_clip(&marker_clip);
      canvas_.narrow(first, end - first);
      Status drawn = draw_marker(marker);
      canvas_.widen();
      canvas_.set_clip(nullptr);
      if (!drawn) return drawn;
    }

    // The next loop draws its kept markers again where this one changed what lies outside
    // every filled part.
    dirty_.clear();
    for (std::size_t i = 0; i < halo_.size(); ++i) {
      if (std::memcmp(&halo_before_[i * 3], pixel_bytes(halo_[i]), 3) != 0) {
        dirty_.push_back(halo_[i]);
      }
      listed_->clear(halo_[i]);
    }
    for (const std::uint32_t pixel : full_list_) {
      full_->clear(pixel);
      --(*full_tiles_)[tile_of(pixel)];
    }
    full_list_.clear();
    for (const std::uint32_t place : previous_) in_previous_[place] = 0;
    previous_ = members_;
    for (const std::uint32_t place : previous_) in_previous_[place] = 1;
    return {};
  }

  // Works out what the marker at a place reaches and fills, once.
  Status measure(std::uint32_t place) {
    if (areas_[place]) return {};
    const PlacedNode& placed = scene_.placed[place];
    auto font = fonts_.label_font();
    if (!font) return font.error();
    const auto label =
        text_footprint(*font.value(), label_anchor(placed.at), Decimal(placed.id).view());
    if (!label) return label.error();
    std::optional<PixelBox> box = circle_.footprint(placed.at);
    if (label.value()) box = box ? unite(*box, *label.value()) : *label.value();
    MarkerArea area;
    if (box) {
      const long long top = std::clamp(box->top, static_cast<long long>(top_),
                                       static_cast<long long>(top_) + height_);
      const long long bottom = std::clamp(box->bottom, top, static_cast<long long>(top_) + height_);
      area.top = static_cast<int>(top);
      for (long long row = top; row < bottom; ++row) {
        long long left = std::numeric_limits<long long>::max();
        long long right = std::numeric_limits<long long>::min();
        long long fill_left = 0;
        long long fill_right = 0;
        int first = 0;
        int end = 0;
        const int dy = static_cast<int>(row - placed.at.row);
        if (circle_.row_reach(dy, first, end)) {
          left = static_cast<long long>(placed.at.column) + first;
          right = static_cast<long long>(placed.at.column) + end;
        }
        if (circle_.row_cover(dy, first, end)) {
          fill_left = static_cast<long long>(placed.at.column) + first;
          fill_right = static_cast<long long>(placed.at.column) + end;
        }
        if (const auto& text = label.value(); text && row >= text->top && row < text->bottom) {
          left = std::min(left, text->left);
          right = std::max(right, text->right);
        }
        area.reach.push_back(inside_columns(left, right));
        area.filled.push_back(inside_columns(fill_left, fill_right));
      }
      // The tiles of the part inside the canvas; none when it lies wholly outside.
      const long long left = std::clamp(box->left, 0LL, static_cast<long long>(width_));
      const long long right = std::clamp(box->right, left, static_cast<long long>(width_));
      if (left < right && top < bottom) {
        area.tile_left = static_cast<int>(left / kTile);
        area.tile_right = static_cast<int>((right + kTile - 1) / kTile);
        area.tile_top = static_cast<int>((top - top_) / kTile);
        area.tile_bottom = static_cast<int>((bottom - top_ + kTile - 1) / kTile);
      }
    }
    areas_[place] = std::move(area);
    return {};
  }

  Span inside_columns(long long left, long long right) const {
    const long long begin = std::clamp(left, 0LL, static_cast<long long>(width_));
    const long long end = std::clamp(right, begin, static_cast<long long>(width_));
    return {static_cast<int>(begin), static_cast<int>(end)};
  }

  // Calls visit(first, end) for the pixels of each row of the area's reach, or of its filled
  // part.
  template <class Visit>
  void for_each_span(const MarkerArea& area, Visit&& visit, bool filled = false) const {
    const std::vector<Span>& spans = filled ? area.filled : area.reach;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      if (spans[i].begin >= spans[i].end) continue;
      const std::size_t row_start =
          static_cast<std::size_t>(area.top - top_ + static_cast<int>(i)) *
          static_cast<std::size_t>(width_);
      visit(row_start + static_cast<std::size_t>(spans[i].begin),
            row_start + static_cast<std::size_t>(spans[i].end));
    }
  }

  // Counts a place's filled pixels in (by 1) or out (by -1) of the loop's cover, and its tiles
  // in or out of the markers' reach.
  void change_cover(std::uint32_t place, int by) {
    const MarkerArea& area = *areas_[place];
    for_each_span(
        area,
        [&](std::size_t first, std::size_t end) {
          std::uint16_t* counts = cover_->data();
          if (by > 0) {
            for (std::size_t pixel = first; pixel < end; ++pixel) ++counts[pixel];
            // Every pixel of the span is filled now.
            for_each_word(first, end, [&](std::size_t word, std::uint64_t bits) {
              covered_->word(word) |= bits;
            });
            return;
          }
          for (std::size_t pixel = first; pixel < end; ++pixel) {
            if (--counts[pixel] == 0) covered_->clear(pixel);
          }
        },
        true);
    for (int y = area.tile_top; y < area.tile_bottom; ++y) {
      for (int x = area.tile_left; x < area.tile_right; ++x) {
        (*reach_tiles_)[static_cast<std::size_t>(y * tiles_across_ + x)] += by;
      }
    }
  }

  std::size_t tile_of(std::uint32_t pixel) const {
    const auto row = static_cast<int>(pixel / static_cast<std::uint32_t>(width_));
    const auto column = static_cast<int>(pixel % static_cast<std::uint32_t>(width_));
    return static_cast<std::size_t>((row / kTile) * tiles_across_ + column / kTile);
  }

  void add_full(std::uint32_t pixel) {
    if (full_->test(pixel)) return;
    full_->set(pixel);
    full_list_.push_back(pixel);
    ++(*full_tiles_)[tile_of(pixel)];
  }

  // Marks the pixels of a place's area that this loop's markers reach.
  void add_full_area(std::uint32_t place) {
    const MarkerArea& area = *areas_[place];
    bool reached = false;
    for (int y = area.tile_top; y < area.tile_bottom && !reached; ++y) {
      for (int x = area.tile_left; x < area.tile_right && !reached; ++x) {
        reached = (*reach_tiles_)[static_cast<std::size_t>(y * tiles_across_ + x)] > 0;
      }
    }
    if (!reached) return;
    for_each_span(area, [&](std::size_t first, std::size_t end) {
      for (std::size_t pixel = first; pixel < end; ++pixel) {
        const auto index = static_cast<std::uint32_t>(pixel);
        if ((*reach_tiles_)[tile_of(index)] > 0) add_full(index);
      }
    });
  }

  // Lists a pixel the markers may change, when it lies outside every filled part.
  void add_halo(std::uint32_t pixel) {
    if (covered_->test(pixel) || listed_->test(pixel)) return;
    listed_->set(pixel);
    halo_.push_back(pixel);
  }

  // The picture rows [first, end) of the area that hold pixels every marker is drawn on; none
  // when first == end. Only the rows of tiles holding such pixels are looked into.
  std::pair<int, int> rows_with_full(const MarkerArea& area) const {
    const Clip full{full_->data()};
    const int area_top = area.top - top_;  // counted from the canvas's first row, as tiles are
    int first = 0;
    int end = 0;
    for (int y = area.tile_top; y < area.tile_bottom; ++y) {
      bool tile_row = false;
      for (int x = area.tile_left; x < area.tile_right && !tile_row; ++x) {
        tile_row = (*full_tiles_)[static_cast<std::size_t>(y * tiles_across_ + x)] > 0;
      }
      if (!tile_row) continue;
      const int row_end = std::min((y + 1) * kTile, area_top + static_cast<int>(area.reach.size()));
      for (int row = std::max(y * kTile, area_top); row < row_end; ++row) {
        const Span span = area.reach[static_cast<std::size_t>(row - area_top)];
        const std::size_t row_start =
            static_cast<std::size_t>(row) * static_cast<std::size_t>(width_);
        if (span.begin < span.end &&
            full.any_drawn(row_start + static_cast<std::size_t>(span.begin),
                           row_start + static_cast<std::size_t>(span.end))) {
          if (first == end) first = row + top_;
          end = row + top_ + 1;
        }
      }
    }
    return {first, end};
  }

  const std::uint8_t* pixel_bytes(std::uint32_t pixel) const {
    const auto row = static_cast<int>(pixel / static_cast<std::uint32_t>(width_));
    const std::size_t column = pixel % static_cast<std::uint32_t>(width_);
    return canvas_.row_data(row + top_) + column * 3;
  }

  Canvas& canvas_;
  const Disc& circle_;
  PictureFonts& fonts_;
  const LoopScene& scene_;
  const std::size_t plain_marker_draws_;
  std::size_t marker_draws_ = 0;

  // The loop being drawn: its places, marked with the loop's generation, and its records.
  std::vector<std::uint32_t> member_mark_;
  std::uint32_t generation_ = 0;
  std::vector<std::uint32_t> members_;
  std::vector<Drawn> records_;
  std::vector<Hidden> hidden_;

  // Drawing from what changes.
  bool incremental_ = false;
  int top_ = 0;  // the canvas's first row: pixels and tiles are counted from it
  int width_ = 0;
  int height_ = 0;
  int tiles_across_ = 0;
  std::vector<std::optional<MarkerArea>> areas_;  // by place
  std::vector<std::uint8_t> in_previous_;         // by place
  std::vector<std::uint32_t> previous_;
  std::vector<std::uint32_t> added_;
  std::vector<std::uint32_t> dropped_;
  std::optional<ZeroedArray<std::uint16_t>> cover_;  // the loop's discs filling each pixel
  std::optional<PixelBits> covered_;                 // cover above 0
  std::optional<ZeroedArray<int>> reach_tiles_;      // the loop's markers reaching each tile
  std::optional<PixelBits> full_;                    // pixels every marker is drawn on
  std::optional<ZeroedArray<int>> full_tiles_;
  std::vector<std::uint32_t> full_list_;
  std::vector<std::uint32_t> changed_;  // by the loop's segments
  std::optional<PixelBits> listed_;     // in halo_
  std::vector<std::uint32_t> halo_;
  std::vector<std::uint8_t> halo_before_;
  std::vector<std::uint32_t> dirty_;  // changed by the last loop's markers, outside filled parts
};

}  // namespace

Status draw_loops(Canvas& canvas, const Disc& circle, PictureFonts& fonts, const LoopScene& scene,
                  std::span<const LoopWindow> good_loops, std::size_t plain_marker_draws) {
  if (good_loops.empty()) return {};
  LoopLayer layer(canvas, circle, fonts, scene, plain_marker_draws);
  for (const LoopWindow& window : good_loops) {
    if (Status drawn = layer.draw(window); !drawn) return drawn;
  }
  return {};
}

}  // namespace loopcheck
