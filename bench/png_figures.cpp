#include "bench/png_figures.hpp"

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/zlib_baseline.hpp"
#include "picture/png/png_writer.hpp"

namespace bench {
namespace {

// Picks whichever of a, b and c lies nearest to a + b - c; ties go to a, then b, an order that has
// to match the encoder's. With a = 10, b = 25, c = 20, p is 15 and the distances are 5, 10 and 5,
// so a wins over c.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A picture's rows, each distinct row held once: a tall picture repeats most of its rows.
struct Rows {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::string> distinct;
  std::vector<std::uint32_t> order;  // for each row, its index in `distinct`

  // The pointer leads into `distinct`, so it holds only while this object lives and gains no rows;
  // `r` must be below `height`.
  const std::uint8_t* row(std::uint32_t r) const {
    return reinterpret_cast<const std::uint8_t*>(distinct[order[r]].data());
  }
};

// Reads an 8-bit RGB PNG written by the tool: inflates its image data and unfilters it, row by
// row.
Rows decode(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) fail(path, "cannot open");
  std::vector<unsigned char> stream;
  Rows rows;
  unsigned char head[8];
  if (std::fread(head, 1, 8, file) != 8) fail(path, "too short");
  while (std::fread(head, 1, 8, file) == 8) {
    const std::uint32_t length = big_endian(head);
    const std::string type(reinterpret_cast<char*>(head + 4), 4);
    std::vector<unsigned char> body(length);
    if (std::fread(body.data(), 1, length, file) != length) fail(path, "cut short");
    // Steps over the chunk's 4-byte CRC, so that the next read starts at a length again.
    std::fseek(file, 4, SEEK_CUR);
    if (type == "IHDR") {
      rows.width = big_endian(body.data());
      rows.height = big_endian(body.data() + 4);
    } else if (type == "IDAT") {
      // The IDAT chunks are slices of one zlib stream, cut at arbitrary points, so they are joined
      // before inflating.
      stream.insert(stream.end(), body.begin(), body.end());
    }
  }
  std::fclose(file);
  const std::size_t row_bytes = std::size_t{rows.width} * 3;
  // One more byte than the pixels: each row starts with the number of its filter.
  std::vector<unsigned char> filtered(row_bytes + 1);
  // The first row has nothing above it, and the filters take the missing bytes as zero.
  std::string above(row_bytes, '\0'), pixels(row_bytes, '\0');
  std::unordered_map<std::string, std::uint32_t> index;
  z_stream in{};
  if (inflateInit(&in) != Z_OK) fail(path, "zlib");
  in.next_in = stream.data();
  in.avail_in = static_cast<uInt>(stream.size());
  for (std::uint32_t r = 0; r < rows.height; ++r) {
    in.next_out = filtered.data();
    in.avail_out = static_cast<uInt>(filtered.size());
    while (in.avail_out > 0) {
      const int status = inflate(&in, Z_NO_FLUSH);
      // The stream may end only with the row just filled; an end any earlier means rows are
      // missing.
      if (status != Z_OK && !(status == Z_STREAM_END && in.avail_out == 0)) {
        fail(path, "image data does not inflate");
      }
    }
    for (std::size_t i = 0; i < row_bytes; ++i) {
      // Three bytes back is the same colour channel of the pixel to the left; the first pixel has
      // none and uses 0.
      const int a = i >= 3 ? static_cast<unsigned char>(pixels[i - 3]) : 0;
      const int b = static_cast<unsigned char>(above[i]);
      const int c = i >= 3 ? static_cast<unsigned char>(above[i - 3]) : 0;
      const int predictor = filtered[0] == 0   ? 0
                            : filtered[0] == 1 ? a
                            : filtered[0] == 2 ? b
                            : filtered[0] == 3 ? (a + b) / 2
                                               : paeth(a, b, c);
      // The sum wraps modulo 256, as the filters require: 250 with a predictor of 10 gives 4.
      pixels[i] = static_cast<char>(filtered[1 + i] + predictor);
    }
    // A new row gets the map's size before insertion, which is the position it then takes in
    // `distinct`. Rows A, B, A give `distinct` {A, B} and `order` {0, 1, 0}.
    const auto [at, added] = index.try_emplace(pixels, static_cast<std::uint32_t>(index.size()));
    if (added) rows.distinct.push_back(pixels);
    rows.order.push_back(at->second);
    // The finished row becomes the one above; the old buffer is reused and overwritten from its
    // first byte.
    above.swap(pixels);
  }
  inflateEnd(&in);
  return rows;
}

// Writes the rows again, by the writer alone, to `path`; returns the time it took.
double write_rows(const Rows& rows, const std::string& path, unsigned threads) {
  loopcheck::ThreadPool pool(threads);
  const auto start = Clock::now();
  // Rows are told to repeat the row a report line above where they do, as the panel tells them.
  constexpr std::uint32_t kPeriod = 40;
  const loopcheck::Status written = loopcheck::write_png(
      pool, path, rows.width, rows.height,
      [&](std::uint32_t r) -> loopcheck::SourceRow {
        return {rows.row(r), r >= kPeriod && rows.order[r] == rows.order[r - kPeriod]};
      },
      kPeriod);
  const double seconds = seconds_since(start);
  if (!written) fail(path, written.error().message.c_str());
  return seconds;
}

// How many rows of the picture at `path` differ from `rows`.
double rows_differing(const Rows& rows, const std::string& path) {
  const Rows again = decode(path);
  // With another size the rows can't be compared byte for byte, so all of them count as differing.
  if (again.width != rows.width || again.height != rows.height) return rows.height;
  double differing = 0;
  for (std::uint32_t r = 0; r < rows.height; ++r) {
    differing += std::memcmp(rows.row(r), again.row(r), std::size_t{rows.width} * 3) != 0;
  }
  return differing;
}

}  // namespace

void png_figures(const std::string& dir, Goals& goals) {
  std::printf(
      "PNG: image data / zlib level 1 on the same filtered rows; the writer alone on rows "
      "decoded from the picture\n");
  const bool pngcheck = std::system("command -v pngcheck >/dev/null 2>&1") == 0;
  if (!pngcheck) std::printf("  pngcheck is not installed: its check is skipped\n");
  struct Picture {
    std::string name;
    loopcheck::Graph graph;
    int rounds;
    double writer_goal;  // the writer alone / zlib level 1, or none
    double coder_goal;   // the most ms the writer on one thread may take a GB of rows, or none
  };
  const Picture pictures[] = {
      {"worked example", worked_example(), 21, 0, 350},
      {"sparse graph of 30", sparse_graph(30), 11, 0, 600},
      {"sparse graph of 100", sparse_graph(100), 11, 0, 0},
      {"sparse graph of 200", sparse_graph(200), 11, 0, 600},
      {"sparse graph of 30 walked 90 steps", sparse_graph(30, 90), 11, 0, 600},
      {"ring of 200", ring(200), 11, 0, 0},
      {"complete graph of 120", complete_graph(120), 3, 0.15, 0},
      {"complete graph of 300", complete_graph(300), 1, 0.15, 0},
  };
  const std::string picture = dir + "/graph.png";
  const std::string again = dir + "/again.png";
  for (const Picture& p : pictures) {
    whole_run(p.graph, dir, 1);
    const ZlibBaseline zlib = zlib_baseline(picture, p.rounds);
    const double ratio =
        static_cast<double>(zlib.idat_bytes) / static_cast<double>(zlib.zlib_bytes);
    if (p.name != "complete graph of 300") {
      goals.check_exact(p.name + ": image data / zlib level 1", ratio, 1.0, "");
    } else {
      goals.show(p.name + ": image data / zlib level 1", ratio, "");
    }
    if (pngcheck) {
      const bool valid = std::system(("pngcheck -q " + picture + " >/dev/null 2>&1").c_str()) == 0;
      goals.check_exact(p.name + ": pngcheck errors", valid ? 0 : 1, 0, "");
    }
    // The writer's own time, its output thrown away as zlib's is: the file system's share
    // (emptying an old file above all) is left out.
    const Rows rows = decode(picture);
    ::unlink(picture.c_str());
    write_rows(rows, again, loopcheck::usable_cpus());
    goals.check_exact(p.name + ": rows the writer alone gets wrong", rows_differing(rows, again), 0,
                      "");
    ::unlink(again.c_str());
    std::vector<double> times;
    for (int round = 0; round < p.rounds; ++round) {
      times.push_back(write_rows(rows, "/dev/null", loopcheck::usable_cpus()));
    }
    const double writer = median(times);
    goals.show(p.name + ": writer alone, to /dev/null", writer * 1e3, "ms");
    if (p.coder_goal > 0) {
      // Filtered rows a second on one thread: a filter byte and three bytes a pixel.
      times.clear();
      for (int round = 0; round < p.rounds; ++round) {
        times.push_back(write_rows(rows, "/dev/null", 1));
      }
      const double filtered = static_cast<double>(rows.height) * (rows.width * 3.0 + 1);
      goals.check(p.name + ": writer on one thread, ms a GB of rows",
                  median(times) / filtered * 1e12, p.coder_goal, "ms");
    }
    if (p.writer_goal > 0) {
      goals.show(p.name + ": zlib level 1 on its rows", zlib.zlib_seconds * 1e3, "ms");
      goals.check(p.name + ": writer alone / zlib level 1", writer / zlib.zlib_seconds,
                  p.writer_goal, "");
    }
  }
}

}  // namespace bench
