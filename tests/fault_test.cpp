// End-to-end runs under faults from outside the program: files and folders it may not write,
// fonts that break after fontconfig has indexed them, extreme sizes, and data files made of
// arbitrary bytes.

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "picture/raster/canvas.hpp"
#include "tests/decode_png.hpp"
#include "tests/font_faults.hpp"
#include "tests/run_loopcheck.hpp"
#include "tests/worked_example.hpp"

namespace loopcheck {
namespace {

using testing_support::break_glyph;
using testing_support::kBackground;
using testing_support::kEdge;
using testing_support::kLoop;
using testing_support::kWorkedExample;
using testing_support::kWorkedExampleHeight;
using testing_support::kWorkedExampleOutputBeforeDrawing;
using testing_support::read_file;
using testing_support::RunOptions;
using testing_support::RunOutcome;
using testing_support::TempDir;
using testing_support::write_in_place;

constexpr int kGraphAreaRows = 800;

void change_mode(const std::string& path, mode_t mode) {
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

bool row_is_background(const DecodedPng& png, int row) {
  for (int column = 0; column < static_cast<int>(png.width); ++column) {
    if (!(png.at(column, row) == kBackground)) return false;
  }
  return true;
}

// A stop while drawing keeps what was printed before it, and nothing after.
void expect_stop_after_report(const RunOutcome& run, const std::string& diagnostic) {
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 101);
  EXPECT_EQ(run.err, "loopcheck: Failed to draw graph: " + diagnostic + "\n");
  EXPECT_EQ(run.out, kWorkedExampleOutputBeforeDrawing);
}

struct PermissionCase {
  std::string_view name;
  mode_t folder_mode;
  bool old_picture;  // a read-only graph.png is there already
};

TEST(FaultRun, APictureThatMayNotBeWrittenStopsTheRunAndIsLeftAlone) {
  // Root ignores permission bits, so as root the run goes on as nobody: the folder lets anyone
  // in, and the data file is readable to all.
  const PermissionCase cases[] = {
      {"read-only picture in a writable folder", 0777, true},
      {"read-only folder", 0555, false},
  };
  for (const PermissionCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // nobody cannot write root's cache folders, nor perhaps read the build tree: fontconfig gets
    // a cache folder it can write and a copy of the tests' configuration it can read.
    TempDir cache;
    change_mode(cache.path(), 0777);
    cache.write("fonts.conf", read_file(std::getenv("FONTCONFIG_FILE")));
    change_mode(cache.file("fonts.conf"), 0644);
    dir.write("Data.txt", kWorkedExample);
    change_mode(dir.file("Data.txt"), 0644);
    if (c.old_picture) {
      dir.write("graph.png", "old picture");
      change_mode(dir.file("graph.png"), 0444);
    }
    change_mode(dir.path(), c.folder_mode);

    const RunOutcome run = testing_support::run_loopcheck(
        dir.path(), RunOptions{.environment = {"XDG_CACHE_HOME=" + cache.path(),
                                               "FONTCONFIG_FILE=" + cache.file("fonts.conf")},
                               .unprivileged = true});
    expect_stop_after_report(
        run, "input/output: cannot create \"graph.png\": Permission denied (os error 13)");
    if (c.old_picture) {
      EXPECT_TRUE(read_file(dir.file("graph.png")) == "old picture");
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.file("graph.png")));
    }
  }
}

// Past a limit on file sizes, as `ulimit -f` sets, a write fails like any other: the run ends with
// its diagnostic and status 101, not by SIGXFSZ.
TEST(FaultRun, AWritePastTheFileSizeLimitFailsAndTheRunStops) {
  {
    // Five bytes rather than none, as ThreadSanitizer's runtime writes a file of its own before
    // the program starts.
    SCOPED_TRACE("standard output to a file of at most five bytes");
    TempDir dir;
    dir.write("Data.txt", kWorkedExample);
    const RunOutcome run = testing_support::run_loopcheck(
        dir.path(), RunOptions{.stdout_to = testing_support::StdoutTo::file,
                               .file_size = 5,
                               .stdout_file = dir.file("printed.txt")});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 101);
    EXPECT_EQ(run.err,
              "loopcheck: printing to standard output failed: File too large (os error 27)\n");
    EXPECT_EQ(read_file(dir.file("printed.txt")), "Start");
    EXPECT_FALSE(std::filesystem::exists(dir.file("graph.png")));
  }
  {
    SCOPED_TRACE("a picture larger than 4096 bytes");
    TempDir dir;
    dir.write("Data.txt", kWorkedExample);
    const RunOutcome run =
        testing_support::run_loopcheck(dir.path(), RunOptions{.file_size = 4096});
    expect_stop_after_report(
        run, "input/output: cannot write \"graph.png\": File too large (os error 27)");
    // The file holds what could be written.
    const std::string written = read_file(dir.file("graph.png"));
    EXPECT_EQ(written.size(), 4096u);
    EXPECT_EQ(written.substr(0, 8), "\x89PNG\r\n\x1a\n");
  }
}

// The file fontconfig picks for bold sans-serif.
std::string bold_sans_font() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:bold"));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcChar8* file = nullptr;
  std::string path;
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    path = reinterpret_cast<const char*>(file);
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  if (path.empty()) throw std::runtime_error("no bold sans-serif font");
  return path;
}

// A fontconfig configuration whose only font is a copy of the bold sans-serif, with its
// cache in the same folder, so a test may break the copy.
class FontSandbox {
 public:
  explicit FontSandbox(const TempDir& dir) {
    const std::string original = bold_sans_font();
    std::filesystem::create_directory(dir.file("fonts"));
    font_ = dir.file("fonts/") + std::filesystem::path(original).filename().string();
    std::filesystem::copy_file(original, font_);
    dir.write("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" + dir.file("fonts") +
                                "</dir>\n  <cachedir>" + dir.file("cache") +
                                "</cachedir>\n</fontconfig>\n");
    options_.environment = {"FONTCONFIG_FILE=" + dir.file("fonts.conf")};
  }

  const std::string& font() const { return font_; }
  const RunOptions& options() const { return options_; }

 private:
  std::string font_;
  RunOptions options_;
};

// The decoded picture of a run that stopped while drawing, checked for its full size.
DecodedPng partial_picture(const TempDir& dir) {
  const auto png = decode_png(dir.file("graph.png"));
  if (!png) {
    ADD_FAILURE() << "graph.png is not a readable PNG";
    return {};
  }
  EXPECT_EQ(png->width, 800u);
  EXPECT_EQ(png->height, kWorkedExampleHeight);
  return *png;
}

TEST(FaultRun, AFontThatBrokeAfterIndexingStopsTheRunAfterTheEdges) {
  TempDir dir;
  dir.write("Data.txt", kWorkedExample);
  const FontSandbox fonts(dir);
  // The first run lets fontconfig index the font; zeroing the file in place leaves its folder,
  // and so the index, looking current.
  ASSERT_EQ(testing_support::run_loopcheck(dir.path(), fonts.options()).exit_status, 0);
  write_in_place(fonts.font(), std::string(read_file(fonts.font()).size(), '\0'));

  const RunOutcome run = testing_support::run_loopcheck(dir.path(), fonts.options());
  expect_stop_after_report(run, "font: cannot load \"" + fonts.font() +
                                    "\" for family \"sans-serif\" (bold): unknown file format");

  const DecodedPng png = partial_picture(dir);
  if (png.height != kWorkedExampleHeight) return;
  EXPECT_EQ(png.at(545, 254), kEdge);  // the edge 1 -> 2, not highlighted as a loop
  for (int row = kGraphAreaRows; row < static_cast<int>(png.height); ++row) {
    ASSERT_TRUE(row_is_background(png, row)) << row;
  }
}

TEST(FaultRun, AGlyphThatCannotBeRenderedStopsTheRunWhereItIsFirstNeeded) {
  // Labels are digits: a broken 1 stops the first label, after its circle. A broken y stops the
  // report at "cycle" in its second line, with the graph and what came before drawn.
  struct Case {
    char broken;
    bool graph_complete;
    int report_lines_inked;
  };
  for (const Case c : {Case{'1', false, 0}, Case{'y', true, 2}}) {
    SCOPED_TRACE(std::string("broken ") + c.broken);
    TempDir dir;
    dir.write("Data.txt", kWorkedExample);
    const FontSandbox fonts(dir);
    break_glyph(fonts.font(), static_cast<FT_ULong>(c.broken));

    const RunOutcome run = testing_support::run_loopcheck(dir.path(), fonts.options());
    char code_point[8];
    std::snprintf(code_point, sizeof code_point, "U+%04X", static_cast<unsigned>(c.broken));
    expect_stop_after_report(run, "font: cannot render " + std::string(code_point) + " with \"" +
                                      fonts.font() + "\": invalid outline");

    const DecodedPng png = partial_picture(dir);
    if (png.height != kWorkedExampleHeight) continue;
    EXPECT_EQ(png.at(545, 254), c.graph_complete ? kLoop : kEdge);
    for (int line = 0; line < 3; ++line) {
      const int top = 825 + 40 * line;
      bool inked = false;
      for (int row = top; row < top + 30; ++row) inked = inked || !row_is_background(png, row);
      EXPECT_EQ(inked, line < c.report_lines_inked) << "line " << line;
    }
  }
}

// A run that ended well, with nothing on standard error, whose output begins with `expected`.
void expect_clean_run_starting_with(const RunOutcome& run, const std::string& expected) {
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.substr(0, expected.size()), expected);
}

TEST(ExtremeRun, TheLargestIdentifiersRunToTheEnd) {
  TempDir dir;
  dir.write("Data.txt",
            "18446744073709551615:0\n0:1\n1:18446744073709551615\n"
            "18446744073709551615,0,1,18446744073709551615\n");
  const RunOutcome run = testing_support::run_loopcheck(dir.path());
  const std::string expected =
      "Starting...\n"
      "Testing Path: 18446744073709551615 0 1 18446744073709551615 \n"
      "Is A Good Loop \n\n"
      "Testing Path: 18446744073709551615 0 1 18446744073709551615 18446744073709551615 \n"
      "Point was used more then 1 time\n\n"
      "Testing Path: 0 1 18446744073709551615 0 \n"
      "Is A Good Loop \n\n"
      "List of loops:\n"
      " \xe2\x80\xa2 Loop (18446744073709551615, 0, 1, 18446744073709551615) is a cycle\n"
      " \xe2\x80\xa2 Loop (0, 1, 18446744073709551615, 0) is a cycle\n"
      "\n"
      "Graph saved to graph.png\n"
      "Job done...\n";
  expect_clean_run_starting_with(run, expected);
  const auto png = decode_png(dir.file("graph.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->height, 1020u);  // three report lines
}

TEST(ExtremeRun, ANodeLineOfThreeMillionConnectionsRunsToTheEnd) {
  // Only the very last connection leads on; the others name nodes that do not exist.
  std::string data = "1:";
  for (std::uint64_t id = 1'000'000; id < 4'000'000; ++id) data += std::to_string(id) + ',';
  data += "2\n2:3\n3:1\n1,2,3\n";
  TempDir dir;
  dir.write("Data.txt", data);
  const RunOutcome run = testing_support::run_loopcheck(dir.path());
  const std::string expected =
      "Starting...\n"
      "Testing Path: 1 2 3 1 \n"
      "Is A Good Loop \n\n"
      "List of loops:\n"
      " \xe2\x80\xa2 Loop (1, 2, 3, 1) is a cycle\n"
      "\n"
      "Graph saved to graph.png\n"
      "Job done...\n";
  expect_clean_run_starting_with(run, expected);
}

TEST(ExtremeRun, ADataFileTooLargeForMemoryEndsWithADiagnostic) {
  // A sparse file claims far more bytes than the machine could hold.
  TempDir dir;
  dir.write("Data.txt", "");
  ASSERT_EQ(::truncate(dir.file("Data.txt").c_str(), std::int64_t{1} << 40), 0);
  const RunOutcome run = testing_support::run_loopcheck(dir.path());
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 101);
  EXPECT_EQ(run.out, "Starting...\n");
  // A sanitizer's allocator may warn first; the diagnostic is the last line.
  EXPECT_TRUE(run.err.ends_with("loopcheck: out of memory\n")) << run.err;
}

TEST(ExtremeRun, ADataFileThatIsAPipeIsReadToItsEnd) {
  // A pipe has no size to go by: the reader must keep growing its buffer, and lose nothing.
  TempDir dir;
  const std::string fifo = dir.file("Data.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // A reader of our own lets the writing end open at once, and drains whatever a run that
  // stopped early left, so the writer always finishes. Neither end may leak into the run, which
  // would then never see the pipe end.
  const int spare_reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(spare_reader, 0);
  const int write_end = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(write_end, 0);
  const std::string data = "1:2\n2:3\n3:1\n" + std::string(300'000, 'x') + "\n1,2,3\n";
  std::thread writer([&] {
    for (std::size_t done = 0; done < data.size();) {
      const ssize_t wrote = ::write(write_end, data.data() + done, data.size() - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    ::close(write_end);
  });
  const RunOutcome run = testing_support::run_loopcheck(dir.path());
  ::fcntl(spare_reader, F_SETFL, 0);
  char sink[65536];
  while (::read(spare_reader, sink, sizeof sink) > 0) {
  }
  writer.join();
  ::close(spare_reader);

  const std::string expected =
      "Starting...\n"
      "Testing Path: 1 2 3 1 \n"
      "Is A Good Loop \n\n"
      "List of loops:\n"
      " \xe2\x80\xa2 Loop (1, 2, 3, 1) is a cycle\n";
  expect_clean_run_starting_with(run, expected);
}

TEST(ExtremeRun, AnyBytesEndInACompleteRunOrOneDiagnostic) {
  const std::string megabyte(1 << 20, 'x');
  const std::string commas(10'000, ',');
  const std::string files[] = {
      std::string("1:2\0\n2:1\n1,2,1\n", 14),
      std::string("\0\0\0\n1:2\n2:1\n1,2,1\n", 18),
      std::string("1:2\n2:1\n1,2,1\0", 14),
      "1:2\r2:1\r1,2,1\r",
      "\r",
      ",:,:",
      ":,:,",
      ":",
      ",",
      commas,
      "1:" + commas,
      "1:2\n" + commas + "\n",
      megabyte,
      "1:2\n2:1\n" + megabyte + "\n1,2,1\n",
      std::string(1 << 20, '7'),
      "1:" + std::string(1 << 20, '7') + "\n",
      "1:2\n2:1\n1,2,1\n\xff",
      "\xc0\x80:1",
      "1:2\n2:\xed\xa0\x80\n",
      "1,2,\xf4\x90\x80\x80",
      "\xe2\x80",
      "\xef\xbb\xbf"
      "1:2\n2:1\n1,2,1\n",
      "1:2\n2:1\n\xef\xbb\xbf"
      "1,2,1\n",
      "1:2:3:4:5\n2::\n",
  };
  for (const std::string& data : files) {
    SCOPED_TRACE(::testing::PrintToString(data.substr(0, 40)));
    TempDir dir;
    dir.write("Data.txt", data);
    const RunOutcome run = testing_support::run_loopcheck(dir.path());
    EXPECT_EQ(run.signal, 0);
    if (run.exit_status == 0) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.exit_status, 101);
      EXPECT_EQ(run.err.rfind("loopcheck: ", 0), 0u) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_TRUE(!run.err.empty() && run.err.back() == '\n');
    }
  }
}

}  // namespace
}  // namespace loopcheck
