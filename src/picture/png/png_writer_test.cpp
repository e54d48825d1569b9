#include "picture/png/png_writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "tests/decode_png.hpp"

namespace loopcheck {
namespace {

// Numbers that look random, the same on every run.
struct Noise {
  std::uint32_t seed;
  std::uint8_t operator()() {
    return static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  }
};

// A source over a whole picture held in memory, recording the rows asked for. Given a period,
// it tells every row that repeats the row a period above.
struct MemoryPicture {
  std::uint32_t width;
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint32_t> asked;

  RowSource rows(std::uint32_t period = 0) {
    return [this, period](std::uint32_t row) -> SourceRow {
      asked.push_back(row);
      const std::size_t row_bytes = std::size_t{width} * 3;
      const std::uint8_t* pixels = rgb.data() + row * row_bytes;
      const bool repeats = period > 0 && row >= period &&
                           std::memcmp(pixels, pixels - period * row_bytes, row_bytes) == 0;
      return {pixels, repeats};
    };
  }
};

class PngWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "png_writer_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string path(const std::string& name) const { return (directory_ / name).string(); }

  // Writes `picture`, `height` rows, to `name` and reads it back: the pixels must come back
  // unchanged, and the rows be asked for in order, whether the rows are coded in one piece or in
  // pieces of a row, of a few rows and of the usual size, and whether no row is told to repeat or
  // those that repeat at each of `periods` are; and the file must be the same, byte for byte, on
  // one thread and on four.
  // `most_rows` is the coders' limit on row numbers.
  void expect_round_trip(const std::string& name, MemoryPicture& picture, std::uint32_t height,
                         const std::vector<std::uint32_t>& periods = {0, 40},
                         std::uint32_t most_rows = 0xFFFFFFFF) {
    const std::string file = path(name);
    const std::size_t row_bytes = std::size_t{picture.width} * 3 + 1;
    const std::size_t whole = std::numeric_limits<std::size_t>::max();
    const std::size_t piece_sizes[] = {whole, 1, 7 * row_bytes, kPngPieceBytes};
    std::vector<std::uint32_t> in_order(height);
    for (std::uint32_t row = 0; row < height; ++row) in_order[row] = row;
    for (const std::uint32_t period : periods) {
      for (const std::size_t piece_bytes : piece_sizes) {
        SCOPED_TRACE("period " + std::to_string(period) + ", piece bytes " +
                     std::to_string(piece_bytes));
        picture.asked.clear();
        const Status alone = write_png(one_thread_, file, picture.width, height,
                                       picture.rows(period), period, piece_bytes, most_rows);
        ASSERT_TRUE(alone.ok()) << alone.error().message;
        EXPECT_EQ(picture.asked, in_order);
        const std::string written_alone = read_bytes(file);
        picture.asked.clear();
        const Status status = write_png(pool_, file, picture.width, height, picture.rows(period),
                                        period, piece_bytes, most_rows);
        ASSERT_TRUE(status.ok()) << status.error().message;
        EXPECT_EQ(picture.asked, in_order);
        EXPECT_TRUE(read_bytes(file) == written_alone);
        const std::optional<std::vector<std::uint8_t>> filtered = inflate_image_data(file);
        ASSERT_TRUE(filtered.has_value());
        EXPECT_EQ(filtered->size(), std::size_t{height} * row_bytes);
        const std::optional<DecodedPng> decoded = decode_png(file);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->rgb, picture.rgb);
      }
    }
  }

  static std::string read_bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::filesystem::path directory_;
  ThreadPool pool_{4};
  ThreadPool one_thread_{1};
};

TEST_F(PngWriterTest, WritesAPlainRgbPngRowByRow) {
  constexpr std::uint32_t kWidth = 7;
  constexpr std::uint32_t kHeight = 5;
  MemoryPicture picture{kWidth, {}, {}};
  for (std::uint32_t i = 0; i < kWidth * kHeight * 3; ++i) {
    picture.rgb.push_back(static_cast<std::uint8_t>(i * 37 % 256));
  }
  const std::string file = path("picture.png");
  const Status status = write_png(pool_, file, kWidth, kHeight, picture.rows());
  ASSERT_TRUE(status.ok()) << status.error().message;

  EXPECT_EQ(picture.asked, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
  const std::optional<DecodedPng> decoded = decode_png(file);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, kWidth);
  EXPECT_EQ(decoded->height, kHeight);
  EXPECT_EQ(decoded->rgb, picture.rgb);
  const std::vector<std::string> chunks = png_chunk_types(file);
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front(), "IHDR");
  EXPECT_EQ(chunks.back(), "IEND");
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], "IDAT") << i;
}

// A row takes the filter that leaves it the fewest bytes other than zero, Sub where it ties with
// Up, however far from zero those bytes are: a row one brighter than the row above takes Sub.
TEST_F(PngWriterTest, FiltersARowToTheFewestBytesOtherThanZero) {
  constexpr std::uint32_t kWidth = 8;
  const auto flat = [](std::uint8_t value) { return std::vector<std::uint8_t>(kWidth * 3, value); };
  const auto with = [](std::vector<std::uint8_t> row, std::initializer_list<std::size_t> at) {
    for (const std::size_t i : at) row[i] = 0x41;
    return row;
  };
  std::vector<std::uint8_t> noise(kWidth * 3);
  Noise next{5};
  for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(next() | 1);
  std::vector<std::uint8_t> dark = flat(0);
  dark[0] = 5;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> above, row;
    std::uint8_t filter;
  };
  const Case cases[] = {
      {"one brighter: Up leaves 24 ones, Sub three bytes of 0x11", flat(0x10), flat(0x11), 1},
      {"Up and Sub leave three each", with(flat(0x40), {5, 6, 7}), flat(0x40), 1},
      {"Up leaves two, Sub three", with(flat(0x40), {5, 6}), flat(0x40), 2},
      {"None leaves one, Sub two", noise, dark, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPicture picture{kWidth, c.above, {}};
    picture.rgb.insert(picture.rgb.end(), c.row.begin(), c.row.end());
    const std::string file = path("filters.png");
    ASSERT_TRUE(write_png(one_thread_, file, kWidth, 2, picture.rows()).ok());
    const std::optional<std::vector<std::uint8_t>> filtered = inflate_image_data(file);
    ASSERT_TRUE(filtered.has_value());
    ASSERT_EQ(filtered->size(), 2u * (kWidth * 3 + 1));
    EXPECT_EQ((*filtered)[kWidth * 3 + 1], c.filter);
    const std::optional<DecodedPng> decoded = decode_png(file);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->rgb, picture.rgb);
  }
}

// Rows that take every filter and every way of coding a byte: flat runs of each length around
// the match limits, repeated rows, every byte value, and noise.
TEST_F(PngWriterTest, KeepsEveryPixelWhateverTheRowsLookLike) {
  constexpr std::uint32_t kWidth = 600;
  const std::uint32_t row_bytes = kWidth * 3;
  MemoryPicture picture{kWidth, {}, {}};
  const auto add_row = [&](auto byte_at) {
    for (std::uint32_t i = 0; i < row_bytes; ++i) {
      picture.rgb.push_back(static_cast<std::uint8_t>(byte_at(i)));
    }
  };
  Noise noise{12345};
  add_row([](std::uint32_t) { return 0; });
  add_row([](std::uint32_t) { return 0; });
  add_row([](std::uint32_t i) { return i; });
  for (const std::uint32_t run : {1u, 2u, 3u, 4u, 257u, 258u, 259u, 260u, 516u, 517u}) {
    add_row([&](std::uint32_t i) { return (i / run) % 2 == 0 ? 38 : 200 + i % 7; });
    add_row([&](std::uint32_t i) { return i < run ? 0 : 255; });
  }
  add_row([&](std::uint32_t) { return noise(); });
  add_row([&](std::uint32_t i) { return i % 9 == 0 ? noise() : 0; });
  expect_round_trip("varied.png", picture,
                    static_cast<std::uint32_t>(picture.rgb.size() / row_bytes));
}

// Rows of zeros, like the rows above the picture that the first rows are filtered against, with
// a mark now and then: rows that repeat those above the picture must code the same wherever the
// coding of the picture is split.
TEST_F(PngWriterTest, KeepsBlackRowsWhereverTheCodingSplits) {
  constexpr std::uint32_t kWidth = 50;
  constexpr std::uint32_t kHeight = 300;
  MemoryPicture picture{kWidth, std::vector<std::uint8_t>(kWidth * kHeight * 3, 0), {}};
  for (const std::uint32_t row : {45u, 46u, 170u, 299u})
    picture.rgb[row * kWidth * 3 + row % (kWidth * 3)] = 9;
  expect_round_trip("black.png", picture, kHeight);
}

// Rows whose coded size passes a chunk's: noise (a literal per byte), the same row again (all
// zeros once filtered), black and noise again.
TEST_F(PngWriterTest, KeepsRowsLongerThanAChunk) {
  constexpr std::uint32_t kWidth = 30'000;
  const std::uint32_t row_bytes = kWidth * 3;
  MemoryPicture picture{kWidth, {}, {}};
  Noise noise{7};
  for (std::uint32_t i = 0; i < row_bytes; ++i) picture.rgb.push_back(noise());
  const std::vector<std::uint8_t> first_row = picture.rgb;
  picture.rgb.insert(picture.rgb.end(), first_row.begin(), first_row.end());
  picture.rgb.insert(picture.rgb.end(), row_bytes, 0);
  for (std::uint32_t i = 0; i < row_bytes; ++i) picture.rgb.push_back(noise());
  expect_round_trip("wide.png", picture, 4);
}

// Rows told to repeat the ones a period above reuse their code where it holds; the pixels must come
// back unchanged whatever the period (1, 3, 40 or 80 rows), however long the run of repeats, and
// when a repeat follows a row that did not repeat. Bands of rows like a report's lines (sparse
// glyph-like rows, a ramp, noise, blank rows) repeat in runs. One width has rows the coder's
// matches reach back into, the other rows too wide for that.
TEST_F(PngWriterTest, RowsThatRepeatComeBackUnchanged) {
  for (const std::uint32_t width : {600u, 12'000u}) {
    const std::uint32_t row_bytes = width * 3;
    Noise noise{99};
    using Row = std::vector<std::uint8_t>;
    const auto make_row = [&](auto byte_at) {
      Row row(row_bytes);
      for (std::uint32_t i = 0; i < row_bytes; ++i) row[i] = static_cast<std::uint8_t>(byte_at(i));
      return row;
    };
    const auto make_band = [&](std::size_t rows, std::uint32_t seed) {
      std::vector<Row> band;
      for (std::size_t k = 0; k < rows; ++k) {
        switch ((k + seed) % 5) {
          case 0:
            band.push_back(make_row([](std::uint32_t) { return 38; }));
            break;
          case 1:
            band.push_back(make_row([&](std::uint32_t i) { return (i + k) % 50 < 4 ? 250 : 38; }));
            break;
          case 2:
            band.push_back(make_row([&](std::uint32_t i) { return i * 7 + k; }));
            break;
          case 3:
            band.push_back(make_row([&](std::uint32_t i) { return i % 9 < 2 ? noise() : 38; }));
            break;
          default:
            band.push_back(make_row([&](std::uint32_t) { return noise(); }));
        }
      }
      return band;
    };
    const std::vector<Row> lines = make_band(40, 0);
    std::vector<Row> changed = lines;
    changed[17][5] ^= 1;
    const std::vector<Row> pairs = make_band(80, 2);
    const std::vector<Row> triple = make_band(3, 4);
    const std::vector<Row> single = make_band(1, 1);
    const std::size_t runs = width < 1000 ? 6 : 2;
    MemoryPicture picture{width, {}, {}};
    const auto add = [&](const std::vector<Row>& rows, std::size_t times) {
      for (std::size_t t = 0; t < times; ++t) {
        for (const Row& row : rows) picture.rgb.insert(picture.rgb.end(), row.begin(), row.end());
      }
    };
    add(lines, runs);
    add(changed, 1);
    add(lines, 2);
    add(pairs, 2);
    add(triple, 10);
    add(single, 20);
    add(lines, runs);
    SCOPED_TRACE(width);
    expect_round_trip("repeats.png", picture,
                      static_cast<std::uint32_t>(picture.rgb.size() / row_bytes),
                      width < 1000 ? std::vector<std::uint32_t>{0, 1, 3, 40, 80}
                                   : std::vector<std::uint32_t>{0, 40});
  }
}

// A coder that runs out of row numbers starts its table again, and coders are used again for
// piece after piece in whatever order the threads take them. A piece of 7 rows and the 8 before
// it runs out numbers for 12 rows within it; numbers for 24 rows run out within some pieces and
// not others. Either way the file must be the same on one thread and on four, on every try.
// Lines of text-like rows repeat at their spacing, and some change.
TEST_F(PngWriterTest, IsTheSameFileWhereverTheCodersRunOutOfRowNumbers) {
  constexpr std::uint32_t kWidth = 200;
  constexpr std::uint32_t kLines = 12;
  constexpr std::uint32_t kSpacing = 40;
  Noise noise{4242};
  MemoryPicture picture{kWidth, {}, {}};
  std::vector<std::uint8_t> line(std::size_t{kWidth} * 3 * kSpacing);
  for (std::size_t i = 0; i < line.size(); ++i) line[i] = i % 11 < 3 ? noise() : 255;
  for (std::uint32_t k = 0; k < kLines; ++k) {
    if (k % 4 == 3) line[(k * 977) % line.size()] ^= 0x40;
    picture.rgb.insert(picture.rgb.end(), line.begin(), line.end());
  }
  for (const std::uint32_t most_rows : {12u, 24u}) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      SCOPED_TRACE("numbers for " + std::to_string(most_rows) + " rows, attempt " +
                   std::to_string(attempt));
      expect_round_trip("numbers.png", picture, kLines * kSpacing, {0, kSpacing}, most_rows);
    }
  }
}

TEST_F(PngWriterTest, WritesPicturesTallerThanLibpngsDefaultLimit) {
  constexpr std::uint32_t kHeight = 1'100'000;
  std::array<std::uint8_t, 3> pixel{};
  const std::string file = path("tall.png");
  const Status status = write_png(pool_, file, 1, kHeight, [&](std::uint32_t row) {
    pixel = {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(row >> 8),
             static_cast<std::uint8_t>(row >> 16)};
    return pixel.data();
  });
  ASSERT_TRUE(status.ok()) << status.error().message;
  const std::optional<DecodedPng> decoded = decode_png(file);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->height, kHeight);
  for (const std::uint32_t row : {0u, 255u, 70'000u, kHeight - 1}) {
    EXPECT_EQ(decoded->at(0, static_cast<int>(row)),
              (Rgb{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(row >> 8),
                   static_cast<std::uint8_t>(row >> 16)}));
  }
}

TEST_F(PngWriterTest, EmptiesAnExistingFileAndWritesItInPlace) {
  const std::string file = path("old.png");
  {
    std::ofstream old(file);
    old << std::string(100'000, 'x');
  }
  ::chmod(file.c_str(), 0600);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  const std::array<std::uint8_t, 3> red{255, 0, 0};
  ASSERT_TRUE(write_png(pool_, file, 1, 1, [&](std::uint32_t) { return red.data(); }).ok());
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  const std::optional<DecodedPng> decoded = decode_png(file);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->at(0, 0), (Rgb{255, 0, 0}));
  EXPECT_EQ(std::filesystem::directory_iterator(directory_)->path(), file);  // no leftovers
}

TEST_F(PngWriterTest, CreatesFilesWithModeLessUmask) {
  const std::string file = path("new.png");
  const mode_t old_mask = ::umask(027);
  const std::array<std::uint8_t, 3> red{255, 0, 0};
  const Status status = write_png(pool_, file, 1, 1, [&](std::uint32_t) { return red.data(); });
  ::umask(old_mask);
  ASSERT_TRUE(status.ok());
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(PngWriterTest, ReportsOperatingSystemErrors) {
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {directory_.string(),
       "input/output: cannot create \"" + directory_.string() + "\": Is a directory (os error 21)"},
      {path("missing/graph.png"), "input/output: cannot create \"" + path("missing/graph.png") +
                                      "\": No such file or directory (os error 2)"},
      {"/dev/full",
       "input/output: cannot write \"/dev/full\": No space left on device (os error 28)"},
  };
  // Noise does not compress, so the failing writes happen while the rows are still coded.
  constexpr std::uint32_t kWidth = 512;
  constexpr std::uint32_t kHeight = 128;
  std::vector<std::uint8_t> pixels(std::size_t{3} * kWidth * kHeight);
  std::uint32_t noise = 1;
  for (std::uint8_t& byte : pixels) {
    noise = noise * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(noise >> 24);
  }
  const RowSource rows = [&](std::uint32_t row) {
    return pixels.data() + std::size_t{3} * kWidth * row;
  };
  // In one part, and in pieces (here of a row each).
  for (const std::size_t piece_bytes : {kPngPieceBytes, std::size_t{1}}) {
    for (const Case& c : cases) {
      const Status status = write_png(pool_, c.path, kWidth, kHeight, rows, 0, piece_bytes);
      ASSERT_FALSE(status.ok()) << c.path << ", piece bytes " << piece_bytes;
      EXPECT_EQ(status.error().message, c.message) << "piece bytes " << piece_bytes;
    }
  }
}

TEST_F(PngWriterTest, RejectsSizesPngCannotHoldBeforeOpening) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
  };
  const Case cases[] = {{0, 5}, {5, 0}, {1, 0x80000000u}, {0x80000000u, 1}};
  const std::array<std::uint8_t, 3> pixel{};
  for (const Case& c : cases) {
    const std::string file = path("never.png");
    const Status status =
        write_png(pool_, file, c.width, c.height, [&](std::uint32_t) { return pixel.data(); });
    ASSERT_FALSE(status.ok()) << c.width << " x " << c.height;
    EXPECT_EQ(status.error().message.rfind("image encoding: ", 0), 0u) << status.error().message;
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

// A failure leaves the file holding what was written, none of what it held before.
TEST_F(PngWriterTest, ReportsEncoderFailures) {
  const std::string file = path("broken.png");
  {
    std::ofstream old(file);
    old << std::string(100'000, 'x');
  }
  const std::array<std::uint8_t, 3> pixel{};
  // The missing row in a picture coded in one part, or in pieces of a row.
  struct Case {
    std::uint32_t missing;
    std::size_t piece_bytes;
  };
  for (const Case c : {Case{1, kPngPieceBytes}, Case{80, kPngPieceBytes}, Case{50, 1}}) {
    const Status status = write_png(
        pool_, file, 1, 100,
        [&](std::uint32_t row) { return row == c.missing ? nullptr : pixel.data(); }, 0,
        c.piece_bytes);
    ASSERT_FALSE(status.ok()) << "row " << c.missing;
    EXPECT_EQ(status.error().message, "image encoding: no data for a picture row");
    std::ifstream written(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(written), {}};
    EXPECT_LT(bytes.size(), 1000u) << "row " << c.missing;
    EXPECT_EQ(bytes.substr(0, 4), "\x89PNG") << "row " << c.missing;
  }
}

}  // namespace
}  // namespace loopcheck
