#include "picture/png/deflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace loopcheck {
namespace {

using Rows = std::vector<std::vector<std::uint8_t>>;

// Numbers that look random, the same on every run.
struct Noise {
  std::uint32_t seed;
  std::uint8_t operator()() {
    return static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  }
};

// The bytes zlib's inflate makes of `stream`, checksum checked; empty when it fails.
std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& stream, std::size_t size) {
  std::vector<std::uint8_t> bytes(size + 1);
  uLongf length = static_cast<uLongf>(bytes.size());
  if (::uncompress(bytes.data(), &length, stream.data(), static_cast<uLong>(stream.size())) !=
      Z_OK) {
    return {};
  }
  bytes.resize(length);
  return bytes;
}

// The zlib stream whose header and blocks `blocks` holds, ended with the Adler-32 checksum
// `checksum` of its bytes.
std::vector<std::uint8_t> zlib_stream(CodeBuffer& blocks, std::uint32_t checksum) {
  end_zlib_stream(blocks, checksum);
  return {blocks.data(), blocks.data() + blocks.size()};
}

std::vector<std::uint8_t> joined(const Rows& rows) {
  std::vector<std::uint8_t> bytes;
  for (const auto& row : rows) bytes.insert(bytes.end(), row.begin(), row.end());
  return bytes;
}

// Codes `rows`, each given the rows before it that the coder can reach, as one zlib stream in
// parts that start at the rows `seams` names, each coded by a coder of its own, as threads do.
// Where `period` is not 0, every row that holds the bytes of the row a period above is said to.
std::vector<std::uint8_t> deflated(const Rows& rows, std::size_t period = 0,
                                   const std::vector<std::size_t>& seams = {}) {
  // Each part's code goes after the code before it, in one buffer that grows from nothing.
  CodeBuffer blocks;
  start_zlib_stream(blocks);
  std::uint32_t checksum = 1;
  std::vector<std::size_t> starts = {0};
  starts.insert(starts.end(), seams.begin(), seams.end());
  starts.push_back(rows.size());
  for (std::size_t part = 0; part + 1 < starts.size(); ++part) {
    RowDeflater deflater(rows.at(0).size(), period);
    deflater.start_part(blocks);
    std::vector<const std::uint8_t*> history;
    for (std::size_t r = starts[part]; r < starts[part + 1]; ++r) {
      history.clear();
      for (std::size_t back = 1; back <= std::min(r, deflater.history_rows()); ++back) {
        history.push_back(rows[r - back].data());
      }
      const bool repeats = period > 0 && r >= period && rows[r] == rows[r - period];
      deflater.add(rows[r].data(), history.data(), history.size(), repeats);
    }
    deflater.finish(part + 2 == starts.size());
    checksum = combine_adler32(checksum, deflater.checksum(),
                               (starts[part + 1] - starts[part]) * rows[0].size());
  }
  return zlib_stream(blocks, checksum);
}

// Rows of every make the coder has a way for: runs of each length around the shortest and
// longest match, every byte value, noise, rows that repeat or shift the rows before them, rows
// of one byte, and rows too wide for matches to reach the row before.
TEST(RowDeflaterTest, InflatesBackToEveryRow) {
  struct Case {
    std::string name;
    std::size_t size;
    std::size_t count;
    std::function<std::uint8_t(std::size_t row, std::size_t i)> byte_at;
  };
  Noise noise{5};
  const auto runs = [](std::size_t run) {
    return [run](std::size_t row, std::size_t i) {
      return static_cast<std::uint8_t>((i / run) % 2 == 0 ? row : 200 + i % 3);
    };
  };
  const Case cases[] = {
      {"zeros", 2401, 30, [](std::size_t, std::size_t) { return 0; }},
      {"every byte value", 1000, 5,
       [](std::size_t row, std::size_t i) { return static_cast<std::uint8_t>(i * 7 + row); }},
      {"noise", 3000, 6, [&](std::size_t, std::size_t) { return noise(); }},
      {"runs of 2", 600, 4, runs(2)},
      {"runs of 3", 600, 4, runs(3)},
      {"runs of 258", 2000, 4, runs(258)},
      {"runs of 259", 2000, 4, runs(259)},
      {"runs of 261", 2000, 4, runs(261)},
      {"runs of 1000", 2000, 4, runs(1000)},
      {"a short pattern, shifted one byte a row", 2401, 20,
       [](std::size_t row, std::size_t i) {
         return static_cast<std::uint8_t>((i + row) % 17 < 5 ? (i + row) % 17 * 40 : 0);
       }},
      {"noise, then the same noise again, shifted", 2401, 12,
       [](std::size_t row, std::size_t i) {
         Noise at{static_cast<std::uint32_t>(i + 3 * (row % 4))};
         at();
         return at();
       }},
      {"one byte", 1, 50, [](std::size_t row, std::size_t) { return row % 3 == 0 ? 9 : 0; }},
      {"wider than the window", 40'000, 3,
       [](std::size_t row, std::size_t i) { return static_cast<std::uint8_t>(i % 251 + row); }},
  };
  for (const Case& c : cases) {
    Rows rows(c.count, std::vector<std::uint8_t>(c.size));
    for (std::size_t r = 0; r < c.count; ++r) {
      for (std::size_t i = 0; i < c.size; ++i) rows[r][i] = c.byte_at(r, i);
    }
    const std::vector<std::uint8_t> expected = joined(rows);
    EXPECT_EQ(inflated(deflated(rows), expected.size()), expected) << c.name;
    // In parts: one of a single row, and seams whose rows match across them.
    EXPECT_EQ(inflated(deflated(rows, 0, {1, c.count / 2 + 1}), expected.size()), expected)
        << c.name << ", in parts";
  }
}

// Rows said to repeat decode as the rows themselves, within a block and, once it has ended, by
// being coded anew. Text-like rows repeat in bands of four, as report lines do at their
// spacing, in parts whose seams fall within the bands; the noise rows are wide enough to end a
// block every few rows.
TEST(RowDeflaterTest, RowsSaidToRepeatInflateAsTheRowsThemselves) {
  for (const std::size_t size : {2401u, 20'000u}) {
    Noise noise{77};
    Rows band(4, std::vector<std::uint8_t>(size));
    for (auto& row : band) {
      for (std::size_t i = 0; i < size; ++i) row[i] = i % 13 < 3 ? noise() : 0;
    }
    Rows rows;
    for (int repeat = 0; repeat < 40; ++repeat) rows.insert(rows.end(), band.begin(), band.end());
    const std::vector<std::uint8_t> expected = joined(rows);
    EXPECT_EQ(inflated(deflated(rows, band.size()), expected.size()), expected) << size;
    EXPECT_EQ(inflated(deflated(rows, band.size(), {2, 9, 50}), expected.size()), expected)
        << size << ", in parts";
  }
}

// A row said to repeat takes the code of the row a period above only where that code holds: not
// where that row's matches reach a row whose counterpart above this one differs, nor once that
// row's block has ended. Each case's rows are noise rows, named by letter; a row that repeats
// the row before it copies it, reaching one row back.
TEST(RowDeflaterTest, TakesTheCodeOfARowAgainOnlyWhereItHolds) {
  struct Case {
    std::string name;
    std::size_t size;
    std::string rows;
    std::size_t period;
  };
  const Case cases[] = {
      {"the rows before alike", 1000, "AABAABAAB", 3},
      {"the row before differs", 1000,
       "AAB"
       "CAB"
       "DAB",
       3},
      {"the rows before alike, by a period of 1", 1000, "AAAAAAAA", 1},
      {"noise wide enough to end a block every row", 40'000, "ABACADA", 2},
  };
  for (const Case& c : cases) {
    Rows rows;
    for (const char name : c.rows) {
      Noise noise{static_cast<std::uint32_t>(name)};
      std::vector<std::uint8_t> row(c.size);
      for (std::uint8_t& byte : row) byte = noise();
      rows.push_back(row);
    }
    const std::vector<std::uint8_t> expected = joined(rows);
    EXPECT_EQ(inflated(deflated(rows, c.period), expected.size()), expected) << c.name;
  }
}

// A part's code depends on its rows alone: a coder codes it as a new one does, whatever parts it
// coded before, however many rows they took and wherever in them its row numbers ran out (here
// after 12 rows). The rows are sparse noise that shifts and repeats the rows two and five back,
// so that what the table holds decides the matches.
TEST(RowDeflaterTest, CodesAPartTheSameWhateverTheCoderCodedBefore) {
  constexpr std::size_t kSize = 700;
  constexpr std::uint32_t kMostRows = 12;
  Noise noise{21};
  Rows rows(70, std::vector<std::uint8_t>(kSize));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t i = 0; i < kSize; ++i) {
      if (r >= 5 && r % 3 == 0) {
        rows[r][i] = rows[r - 5][(i + 1) % kSize];
      } else if (r >= 2 && r % 3 == 1) {
        rows[r][i] = rows[r - 2][i];
      } else {
        rows[r][i] = i % 7 < 2 ? noise() : 0;
      }
    }
  }
  const std::vector<std::size_t> starts = {0, 5, 18, 19, 31, 44, 57, 70};
  const auto code_part = [&](RowDeflater& deflater, std::size_t part) {
    CodeBuffer code;
    deflater.start_part(code);
    std::vector<const std::uint8_t*> history;
    for (std::size_t r = starts[part]; r < starts[part + 1]; ++r) {
      history.clear();
      for (std::size_t back = 1; back <= std::min(r - starts[part], deflater.history_rows());
           ++back) {
        history.push_back(rows[r - back].data());
      }
      deflater.add(rows[r].data(), history.data(), history.size());
    }
    deflater.finish(part + 2 == starts.size());
    return std::vector<std::uint8_t>(code.data(), code.data() + code.size());
  };
  const std::size_t parts = starts.size() - 1;
  std::vector<std::vector<std::uint8_t>> alone(parts);
  for (std::size_t part = 0; part < parts; ++part) {
    RowDeflater deflater(kSize, kMostRows);
    alone[part] = code_part(deflater, part);
  }
  // One coder for every part, in order and from the last; and two that take parts in turn.
  RowDeflater in_order(kSize, kMostRows);
  for (std::size_t part = 0; part < parts; ++part) {
    EXPECT_EQ(code_part(in_order, part), alone[part]) << "in order, part " << part;
  }
  RowDeflater backwards(kSize, kMostRows);
  for (std::size_t part = parts; part-- > 0;) {
    EXPECT_EQ(code_part(backwards, part), alone[part]) << "backwards, part " << part;
  }
  RowDeflater first(kSize, kMostRows), second(kSize, kMostRows);
  for (std::size_t part = 0; part < parts; ++part) {
    RowDeflater& deflater = part % 3 == 1 ? second : first;
    EXPECT_EQ(code_part(deflater, part), alone[part]) << "two coders, part " << part;
  }
}

// The checksum of data in two pieces, from the pieces' checksums, is zlib's, whatever their
// sizes: empty pieces, sizes around the modulus 65521 and past 2^32, sums that wrap.
TEST(CombineAdler32Test, AgreesWithZlib) {
  struct Case {
    std::uint32_t first;
    std::uint32_t second;
    std::uint64_t second_size;
  };
  const Case cases[] = {
      {1, 1, 0},
      {1, 1, 1},
      {0x12345678, 1, 0},
      {1, 0x0A0B0C0D, 5},
      {0xFFF0FFF0, 0xFFF0FFF0, 65520},
      {0xFFF0FFF0, 0xFFF0FFF0, 65521},
      {0xFFF0FFF0, 1, 65522},
      {0x00010001, 0xFFF0FFF0, 1'000'000'007},
      {0x7A3B9C2D, 0x5E6F7081, 6'000'000'000},
      {0xFFF0FFF0, 0x00000001, 131'042},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(combine_adler32(c.first, c.second, c.second_size),
              ::adler32_combine64(c.first, c.second, static_cast<z_off64_t>(c.second_size)))
        << c.first << " " << c.second << " " << c.second_size;
  }
  // And checksums of real data: every split of some bytes.
  std::vector<std::uint8_t> bytes(300);
  Noise noise{21};
  for (std::uint8_t& byte : bytes) byte = noise();
  const auto adler = [](const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(::adler32(1, data, static_cast<uInt>(size)));
  };
  for (std::size_t split = 0; split <= bytes.size(); ++split) {
    EXPECT_EQ(
        combine_adler32(adler(bytes.data(), split),
                        adler(bytes.data() + split, bytes.size() - split), bytes.size() - split),
        adler(bytes.data(), bytes.size()))
        << split;
  }
}

}  // namespace
}  // namespace loopcheck
