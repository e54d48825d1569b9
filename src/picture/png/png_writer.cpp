#include "picture/png/png_writer.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/big_buffer.hpp"
#include "common/byte_order.hpp"
#include "common/task_group.hpp"
#include "common/writer.hpp"
#include "picture/png/deflate.hpp"

namespace loopcheck {
namespace {

// PNG stores sizes as 31-bit numbers.
constexpr std::uint32_t kMaxPngSide = 0x7FFFFFFF;

enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2 };

// Whether a filtered byte counts against its filter: a row takes the filter that leaves it the
// fewest bytes other than zero. Rows of a picture of a graph are mostly zeros once filtered, and
// a byte that is not costs a literal or ends a match however far it is from zero, so the count
// foretells the coded size better than the usual sum of the bytes' distances from zero.
inline unsigned nonzero(std::uint8_t byte) { return byte != 0; }

// out[k] = a[k] - b[k] for k < size, byte by byte; `out` overlaps neither.
void subtract(const std::uint8_t* a, const std::uint8_t* b, std::size_t size, std::uint8_t* out) {
  std::size_t k = 0;
#if defined(__SSE2__)
  for (; k + 16 <= size; k += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_sub_epi8(x, y));
  }
#endif
  for (; k < size; ++k) out[k] = static_cast<std::uint8_t>(a[k] - b[k]);
}

// Chooses the filter of a row and writes the filtered row, filter type first, into `out`: one
// pass estimates None, Sub and Up together. Paeth and Average are left out: on flat colours with
// smooth edges they seldom beat the better of Sub and Up, and they cost most of the time.
void filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                std::uint8_t* out) {
  const std::size_t head = std::min<std::size_t>(size, 3);
  std::uint8_t* filtered = out + 1;
  std::uint64_t none = 0, sub = 0, up = 0;
  for (std::size_t i = 0; i < head; ++i) {
    none += nonzero(row[i]);
    sub += nonzero(row[i]);
    filtered[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    up += nonzero(filtered[i]);
  }
  std::size_t i = head;
  // Up is written as it is weighed: most rows of a picture of a graph take it.
#if defined(__SSE2__)
  // Sixteen bytes at a time: a byte counts as the smaller of it and 1, and the sum of absolute
  // differences against zero adds sixteen of them up.
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  const auto nonzeros = [zero, one](__m128i bytes) {
    return _mm_sad_epu8(_mm_min_epu8(bytes, one), zero);
  };
  __m128i nones = zero, subs = zero, ups = zero;
  for (; i + 16 <= size; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - 3));
    const __m128i over = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
    const __m128i difference = _mm_sub_epi8(here, over);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(filtered + i), difference);
    nones = _mm_add_epi64(nones, nonzeros(here));
    subs = _mm_add_epi64(subs, nonzeros(_mm_sub_epi8(here, left)));
    ups = _mm_add_epi64(ups, nonzeros(difference));
  }
  const auto add_lanes = [](__m128i sums) {
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    return lanes[0] + lanes[1];
  };
  none += add_lanes(nones);
  sub += add_lanes(subs);
  up += add_lanes(ups);
#endif
  for (; i < size; ++i) {
    none += nonzero(row[i]);
    sub += nonzero(static_cast<std::uint8_t>(row[i] - row[i - 3]));
    filtered[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    up += nonzero(filtered[i]);
  }
  if (sub <= up && sub <= none) {
    out[0] = kSub;
    std::memcpy(filtered, row, head);
    subtract(row + head, row, size - head, filtered + head);
  } else if (up <= none) {
    out[0] = kUp;
  } else {
    out[0] = kNone;
    std::memcpy(filtered, row, size);
  }
}

// The last `period` rows, row r at r % period, as pixels and as filtered, with rows of zeros
// standing for those above the picture, as they do for filtering. A row's filtered bytes depend
// only on it and the row above. So a row that repeats the row a period above, after a row that
// did the same, has that row's filtered bytes; the coder is told so, and decides what that lets
// it reuse. A row that repeats takes nothing in: its place already holds its pixels, and its
// filtered bytes once the row before it repeats too.
class RecentRows {
 public:
  // Its rows are left as they are until rows are taken, so that making it costs nothing: it is
  // made before the coding starts, and the thread that codes touches them.
  RecentRows(std::size_t row_bytes, std::size_t period)
      : row_bytes_(row_bytes),
        period_(period),
        zeros_(row_bytes, 0),
        pixels_(new std::uint8_t[period * row_bytes]),
        filtered_(new std::uint8_t[period * (row_bytes + 1)]) {}

  // Takes in row `row`, the row after the last one taken, and tells whether its filtered bytes
  // are those of the row a period above. `repeats` says whether its pixels are; the first period
  // of rows never has them.
  bool take(std::uint32_t row, const std::uint8_t* pixels, bool repeats) {
    repeats = repeats && row >= period_;
    std::uint8_t* kept = pixels_.get() + row % period_ * row_bytes_;
    assert(!repeats || std::memcmp(pixels, kept, row_bytes_) == 0);
    const bool same_filtered = repeats && repeated_;
    repeated_ = repeats;
    if (!same_filtered) {
      const std::uint8_t* above =
          row == 0 ? zeros_.data() : pixels_.get() + (row - 1) % period_ * row_bytes_;
      filter_row(pixels, above, row_bytes_, filtered_row(row));
    }
    if (!repeats) std::memcpy(kept, pixels, row_bytes_);
    return same_filtered;
  }

  // The filtered bytes of row `row`, taken at most a period ago.
  std::uint8_t* filtered_row(std::uint32_t row) {
    return filtered_.get() + row % period_ * (row_bytes_ + 1);
  }

 private:
  std::size_t row_bytes_;
  std::size_t period_;
  std::vector<std::uint8_t> zeros_;
  std::unique_ptr<std::uint8_t[]> pixels_;
  std::unique_ptr<std::uint8_t[]> filtered_;
  bool repeated_ = false;  // whether the row last taken repeats the row a period above
};

Error no_row_data() { return Error{"image encoding: no data for a picture row"}; }

// Closes the file on every path; a failed close counts as a failed write.
class File {
 public:
  File() = default;
  ~File() { reset(-1); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_ = -1;
};

// The file being written: chunks framed and checksummed, each sent by one write, and how its
// failures read.
class PngFile {
 public:
  explicit PngFile(const std::string& path) : path_(path) {}

  // Creates or empties the file and writes its signature and header. Called once the coding has
  // all it needs to start, with room for what it allocates as it goes: a run short of memory
  // ends before the old file is touched.
  Status open(std::uint32_t width, std::uint32_t height) {
    make_sure_of_room(kRoomToCode);
    file_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file_.fd() < 0) {
      return Error{"input/output: cannot create \"" + path_ + "\": " + describe_os_error(errno)};
    }
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t start[33];
    std::memcpy(start, kSignature, sizeof kSignature);
    std::uint8_t* const header = start + sizeof kSignature;
    store_be32(header, 13);
    std::memcpy(header + 4, "IHDR", 4);
    std::uint8_t* const fields = header + 8;
    store_be32(fields, width);
    store_be32(fields + 4, height);
    fields[8] = 8;   // bits per channel
    fields[9] = 2;   // truecolour RGB
    fields[10] = 0;  // deflate
    fields[11] = 0;  // adaptive filtering
    fields[12] = 0;  // no interlace
    store_be32(fields + 13, libdeflate_crc32(0, header + 4, 17));
    iovec part{start, sizeof start};
    return written(write_all(file_.fd(), &part, 1));
  }

  Status write_chunk(const char* type, const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    store_be32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (size > 0) crc = libdeflate_crc32(crc, data, size);
    std::uint8_t tail[4];
    store_be32(tail, crc);
    iovec parts[3] = {
        {head, sizeof head}, {const_cast<std::uint8_t*>(data), size}, {tail, sizeof tail}};
    return written(write_all(file_.fd(), parts, 3));
  }

  // A failed close can be the first sign that written data did not reach the disk.
  Status close() { return written(file_.close() == 0 ? 0 : errno); }

 private:
  // Address space left for what the coding allocates once it has begun: the lists of a block's
  // rows, the code of rows held more than once, the rare piece whose code outgrows its room.
  static constexpr std::size_t kRoomToCode = std::size_t{8} << 20;

  Status written(int error) const {
    if (error == 0) return {};
    return Error{"input/output: cannot write \"" + path_ + "\": " + describe_os_error(error)};
  }

  const std::string& path_;
  File file_;
};

// The rows kept to find the rows that repeat, as pixels and filtered, take at most this many
// bytes; wider pictures have none repeat.
constexpr std::size_t kMaxKeptBytes = std::size_t{16} << 20;
// At most this many threads code pieces, the calling one included.
constexpr unsigned kMaxCoders = 4;
// A picture of at most this many pieces' rows is one piece. A taller one is cut into pieces, coded
// as jobs where there are threads, this many in flight at most.
constexpr std::uint64_t kMostPiecesInOne = 8;
constexpr std::size_t kPiecesInFlight = 6;

// A piece of the picture's rows, filtered, on its way to be coded, and its code. It holds the
// rows before it that its matches can reach as well, first. Coded as a job, it holds its rows in
// storage of its own, where a row whose filtered bytes are those of the row a period above it
// within the piece is not held twice; coded on the calling thread, each row as it comes, it
// points to the recent rows instead. Pieces are used again once written out, so that their
// memory is touched once.
struct Piece {
  Piece(ThreadPool& pool, std::uint8_t* storage, std::size_t size)
      : capacity(size), bytes(storage), coding(pool) {}

  bool first = false;
  bool last = false;
  std::size_t history = 0;  // how many of its rows come before it
  std::size_t row_bytes = 0;
  std::size_t capacity;  // how many bytes of rows it can hold
  std::size_t used = 0;
  std::uint8_t* bytes;  // the rows held, back to back, or none where it points to recent rows
  std::vector<const std::uint8_t*> row_at;  // each row's filtered bytes
  // For each row of the piece, whether its filtered bytes are those of the row a period above.
  std::vector<bool> repeats;

  // The coding so far: whether it has begun, and how many rows are coded.
  bool started = false;
  std::size_t coded = 0;
  CodeBuffer code;  // once coded, with the stream's header where it falls in it
  std::uint32_t checksum = 1;
  std::atomic<bool> begun = false;  // whether a thread has begun to code it
  // Its coding, last: waited for before the rest goes.
  TaskGroup coding;

  // Room for the lists of the rows it can take, and for their code at half a byte a byte,
  // which pictures of graphs never come near.
  void reserve(std::size_t size_of_rows) {
    const std::size_t most_rows = 4 * (capacity / size_of_rows);
    row_at.reserve(most_rows);
    repeats.reserve(most_rows);
    code.make_room(0, capacity / 2);
  }
  void clear(std::size_t size_of_rows) {
    row_bytes = size_of_rows;
    used = 0;
    row_at.clear();
    repeats.clear();
    started = false;
    coded = 0;
    code.clear();
    checksum = 1;
    begun.store(false, std::memory_order_relaxed);
  }
  const std::uint8_t* row(std::size_t index) const { return row_at[index]; }
  std::size_t rows() const { return row_at.size() - history; }
  // Whether it can take another row: room to hold it, and, as rows held again still take their
  // room in the code, at most four times the rows it can hold.
  bool has_room_for_a_row() const {
    return capacity - used >= row_bytes && row_at.size() < 4 * (capacity / row_bytes);
  }
  // Appends a row before the piece, held anew: its bytes are copied where the piece holds its
  // own.
  void hold_history(const std::uint8_t* filtered) {
    if (bytes != nullptr) {
      std::memcpy(bytes + used, filtered, row_bytes);
      filtered = bytes + used;
    }
    row_at.push_back(filtered);
    used += row_bytes;
  }
  // Appends a row of the piece, held anew, which has the filtered bytes of the row a period above
  // where `same` says so.
  void hold(const std::uint8_t* filtered, bool same) {
    hold_history(filtered);
    repeats.push_back(same);
  }
  // Appends a row whose filtered bytes are those of the row a period above, in the piece.
  void hold_again(std::size_t period) {
    row_at.push_back(row_at[row_at.size() - period]);
    repeats.push_back(true);
  }
};

// Codes the rows of a piece added since the last call, as a part of the zlib stream. The first
// piece starts the stream with its header.
void code_rows(Piece& piece, RowDeflater& deflater, std::size_t history_rows) {
  if (!piece.started) {
    piece.started = true;
    if (piece.first) start_zlib_stream(piece.code);
    deflater.start_part(piece.code);
  }
  const std::uint8_t* before[RowDeflater::kMostHistoryRows];
  for (std::size_t i = piece.coded; i < piece.rows(); ++i) {
    const std::size_t index = piece.history + i;
    const std::size_t count = std::min(history_rows, index);
    for (std::size_t back = 1; back <= count; ++back) before[back - 1] = piece.row(index - back);
    deflater.add(piece.row(index), before, count, piece.repeats[i]);
  }
  piece.coded = piece.rows();
}

// Codes what is left of a piece and ends its part of the stream.
void code_piece(Piece& piece, RowDeflater& deflater, std::size_t history_rows) {
  code_rows(piece, deflater, history_rows);
  deflater.finish(piece.last);
  piece.checksum = deflater.checksum();
}

// Pieces are coded, and written out in order by the thread that makes them. Where they are
// coded as jobs of the pool, that thread codes the oldest itself when no other thread has begun
// it; elsewhere it codes each piece as it is handed over. A piece's code depends on its rows
// alone, as each piece starts its coder anew, so the file is the same whichever coder codes which
// piece, however many threads there are.
class PieceCoders {
 public:
  PieceCoders(ThreadPool& pool, bool as_jobs, std::size_t row_bytes, std::size_t history_rows,
              std::size_t period, std::size_t piece_capacity, std::uint32_t most_rows)
      : pool_(pool),
        as_jobs_(as_jobs),
        row_bytes_(row_bytes),
        most_rows_(most_rows),
        history_rows_(history_rows),
        period_(period),
        piece_capacity_(piece_capacity),
        // As jobs, enough pieces that no thread waits for the slowest piece, whatever the
        // number of threads; their rows share one buffer, which large pages back where they can.
        // Coded here, one piece, which holds no rows of its own.
        limit_(as_jobs ? kPiecesInFlight : 1),
        storage_(as_jobs ? allocate_big(limit_ * piece_capacity_) : nullptr) {
    // Every piece, and a coder for every piece coded at once, is made here, before the file is
    // touched: a run that cannot have them leaves the old file as it was.
    auto* storage = reinterpret_cast<std::uint8_t*>(storage_.get());
    for (std::size_t i = 0; i < limit_; ++i) {
      auto piece = std::make_unique<Piece>(pool_, as_jobs ? storage + i * piece_capacity_ : nullptr,
                                           piece_capacity_);
      piece->reserve(row_bytes_);
      spare_.push_back(std::move(piece));
    }
    const std::size_t coders = as_jobs ? std::min<std::size_t>(pool.threads(), kMaxCoders) : 1;
    for (std::size_t i = 0; i < coders; ++i) {
      free_coders_.push_back(std::make_unique<RowDeflater>(row_bytes_, period_, most_rows_));
    }
  }
  // Pieces still being coded are waited for before their rows and coders go.
  ~PieceCoders() {
    pieces_.clear();
    spare_.clear();
  }
  PieceCoders(const PieceCoders&) = delete;
  PieceCoders& operator=(const PieceCoders&) = delete;

  // Whether another piece may be handed over before the oldest one is taken back.
  bool has_room() const { return pieces_.size() < limit_; }
  // Whether any piece handed over has not been taken back.
  bool has_pieces() const { return !pieces_.empty(); }

  // An empty piece to fill and hand over; has_room() must say there is one.
  std::unique_ptr<Piece> new_piece() {
    std::unique_ptr<Piece> piece = std::move(spare_.back());
    spare_.pop_back();
    piece->clear(row_bytes_);
    return piece;
  }

  // Codes the rows added to `piece` since the last call where pieces are coded here, while the
  // recent rows it points to still hold them; as jobs, nothing.
  void take_in(Piece& piece) {
    if (!as_jobs_) code_rows(piece, *free_coders_.back(), history_rows_);
  }

  void hand_over(std::unique_ptr<Piece> piece) {
    Piece& handed = *piece;
    pieces_.push_back(std::move(piece));
    if (!as_jobs_) {
      code_piece(handed, *free_coders_.back(), history_rows_);
      return;
    }
    handed.coding.run([this, &handed] {
      handed.begun.store(true, std::memory_order_relaxed);
      std::unique_ptr<RowDeflater> coder = take_coder();
      code_piece(handed, *coder, history_rows_);
      give_back_coder(std::move(coder));
      return Status();
    });
  }

  // The oldest piece, once it is coded; it goes back with give_back once written out. While
  // another thread codes it, this one codes the newest piece no thread has begun, as long as
  // another is left for the other threads: a thread that finds no piece waiting ends.
  std::unique_ptr<Piece> take_oldest() {
    if (!pieces_.front()->coding.run_one_here()) {
      const auto waiting = std::count_if(pieces_.begin(), pieces_.end(), [](const auto& piece) {
        return !piece->begun.load(std::memory_order_relaxed);
      });
      if (waiting >= 2) pieces_.back()->coding.run_one_here();
    }
    std::unique_ptr<Piece> oldest = std::move(pieces_.front());
    pieces_.pop_front();
    // Coding fails only by throwing, which wait() throws again.
    [[maybe_unused]] const Status coded = oldest->coding.wait();
    return oldest;
  }

  void give_back(std::unique_ptr<Piece> piece) { spare_.push_back(std::move(piece)); }

 private:
  // A coder no piece is using, made where there is none: only where more pieces are coded at
  // once than were thought of, from the room the file's opening made sure of.
  std::unique_ptr<RowDeflater> take_coder() {
    {
      const std::lock_guard lock(coders_mutex_);
      if (!free_coders_.empty()) {
        std::unique_ptr<RowDeflater> coder = std::move(free_coders_.back());
        free_coders_.pop_back();
        return coder;
      }
    }
    return std::make_unique<RowDeflater>(row_bytes_, period_, most_rows_);
  }
  void give_back_coder(std::unique_ptr<RowDeflater> coder) {
    const std::lock_guard lock(coders_mutex_);
    free_coders_.push_back(std::move(coder));
  }

  ThreadPool& pool_;
  const bool as_jobs_;
  const std::size_t row_bytes_;
  const std::uint32_t most_rows_;
  const std::size_t history_rows_;
  const std::size_t period_;
  const std::size_t piece_capacity_;
  const std::size_t limit_;
  BigBuffer storage_;
  std::mutex coders_mutex_;
  std::vector<std::unique_ptr<RowDeflater>> free_coders_;
  std::deque<std::unique_ptr<Piece>> pieces_;  // handed over, oldest first
  std::vector<std::unique_ptr<Piece>> spare_;  // written out, to be used again
};

// Why PNG cannot hold a picture of this size, if it cannot.
Status png_size_error(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > kMaxPngSide || height > kMaxPngSide ||
      width > (kMaxPngSide - 1) / 3) {
    return Error{"image encoding: cannot encode a picture of " + std::to_string(width) + " x " +
                 std::to_string(height) + " pixels; PNG allows 1 to " +
                 std::to_string(kMaxPngSide) + " each way"};
  }
  return {};
}

// How a picture's rows are coded: their sizes, the period at which rows repeat, and how far back
// a row's matches reach.
struct RowCoding {
  RowCoding(std::uint32_t width, std::uint32_t repeat_period)
      : row_bytes(std::size_t{width} * 3),
        filtered_bytes(row_bytes + 1),
        repeats(repeat_period > 0 &&
                (row_bytes + filtered_bytes) * std::uint64_t{repeat_period} <= kMaxKeptBytes),
        history(std::min(RowDeflater::history_rows(filtered_bytes),
                         repeats ? std::size_t{repeat_period} - 1 : ~std::size_t{0})),
        period(repeats ? repeat_period : history + 1) {}

  const std::size_t row_bytes;
  const std::size_t filtered_bytes;
  const bool repeats;  // whether rows are told to repeat the rows a period above
  const std::size_t history;
  // The rows kept: a period of them, or the history where rows are not told to repeat.
  const std::size_t period;
};

// Whether a picture of this size is cut into pieces, which are jobs where there are threads.
bool cut_into_pieces(std::uint32_t width, std::uint32_t height, std::size_t piece_bytes) {
  const std::uint64_t filtered_bytes = std::uint64_t{width} * 3 + 1;
  return std::uint64_t{height} * filtered_bytes > kMostPiecesInOne * std::uint64_t{piece_bytes};
}

}  // namespace

// A tall picture's rows are cut into pieces of about `piece_bytes` each, a smaller picture's make
// one piece; the pieces are coded in turn, or as jobs of the pool, and written out in order.
Status write_png(ThreadPool& pool, const std::string& path, std::uint32_t width,
                 std::uint32_t height, const RowSource& rows, std::uint32_t repeat_period,
                 std::size_t piece_bytes, std::uint32_t most_rows) {
  if (Status fits = png_size_error(width, height); !fits) return fits;
  const RowCoding coding(width, repeat_period);
  const std::size_t filtered_bytes = coding.filtered_bytes;
  RecentRows recent(coding.row_bytes, coding.period);
  // A piece holds its history and rows of at most `piece_bytes`, at least one row; or, where the
  // picture is not cut, all of its rows.
  const bool in_pieces = cut_into_pieces(width, height, piece_bytes);
  const std::size_t piece_rows =
      in_pieces ? std::max<std::size_t>(piece_bytes / filtered_bytes, 1) : height;
  const std::size_t piece_capacity = (coding.history + piece_rows) * filtered_bytes;
  const bool as_jobs = in_pieces && pool.threads() > 1;
  PieceCoders coders(pool, as_jobs, filtered_bytes, coding.history,
                     coding.repeats ? coding.period : 0, piece_capacity, most_rows);
  PngFile file(path);
  // Before any job starts: a job that waited on the file system would often go on where this
  // thread runs, and the two would take turns on one CPU.
  if (Status opened = file.open(width, height); !opened) return opened;
  std::uint32_t checksum = 1;
  // Writes out the oldest piece, which joins the stream after the pieces before it.
  const auto write_oldest = [&]() -> Status {
    std::unique_ptr<Piece> piece = coders.take_oldest();
    checksum =
        combine_adler32(checksum, piece->checksum, std::uint64_t{piece->rows()} * filtered_bytes);
    if (piece->last) end_zlib_stream(piece->code, checksum);
    if (Status written = file.write_chunk("IDAT", piece->code.data(), piece->code.size());
        !written) {
      return written;
    }
    coders.give_back(std::move(piece));
    return {};
  };

  std::uint32_t row = 0;
  while (row < height) {
    while (!coders.has_room()) {
      if (Status written = write_oldest(); !written) return written;
    }
    std::unique_ptr<Piece> piece = coders.new_piece();
    const std::uint32_t first = row;
    piece->first = first == 0;
    piece->history = std::min<std::size_t>(coding.history, first);
    for (std::size_t back = piece->history; back > 0; --back) {
      piece->hold_history(recent.filtered_row(static_cast<std::uint32_t>(first - back)));
    }
    // Rows until the piece is full: rows held again in it take no room.
    for (; row < height && piece->has_room_for_a_row(); ++row) {
      const SourceRow source = rows(row);
      if (source.pixels == nullptr) return no_row_data();
      const bool same = recent.take(row, source.pixels, coding.repeats && source.repeats);
      if (same && row - first >= coding.period) {
        // The same filtered bytes as the row a period above, in this piece.
        piece->hold_again(coding.period);
      } else {
        piece->hold(recent.filtered_row(row), same);
      }
      coders.take_in(*piece);
    }
    piece->last = row == height;
    coders.hand_over(std::move(piece));
  }
  while (coders.has_pieces()) {
    if (Status written = write_oldest(); !written) return written;
  }
  if (Status ended = file.write_chunk("IEND", nullptr, 0); !ended) return ended;
  return file.close();
}

}  // namespace loopcheck
