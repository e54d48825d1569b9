/*
 * Checks the reading half of the input code: cutting text into node records and a path, wording
 * rejected fields, and turning a file into text. Two table-driven tests pass strings to
 * `parse_graph` and compare the outcome with a whole graph or a whole diagnostic. The fixture's
 * tests put raw bytes in a temporary directory and look only at `DataFile::text`, so nothing is
 * parsed there.
 */
#include "input/load_graph.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/node_lines.hpp"

namespace loopcheck {
namespace {

using Ids = std::vector<std::uint64_t>;
using testing_support::NodeLine;

struct GraphCase {
  std::string_view name;
  std::string_view content;
  std::vector<NodeLine> nodes;
  Ids path;
};

TEST(ParseGraph, CutsLinesAndFieldsLikeTheFormatSays) {
  // A colon is looked for before a comma, so "1:2,3" is a node line with two connections, not a
  // path. The empty line after a final line feed has neither and adds nothing.
  const GraphCase cases[] = {
      {"worked example",
       "1:2\n2:3\n3:1,4\n4:1\n1,2,3,4\n",
       {{1, {2}}, {2, {3}}, {3, {1, 4}}, {4, {1}}},
       {1, 2, 3, 4}},
      {"empty file", "", {}, {}},
      {"node lines only", "1:2\n2:1", {{1, {2}}, {2, {1}}}, {}},
      {"the last path line wins", "1:2,3\n4,5,6\n7,8,9", {{1, {2, 3}}}, {7, 8, 9}},
      {"pieces after a second colon are ignored", "1:2:3", {{1, {2}}}, {}},
      {"the connections end at the second colon, not the last",
       "1:2:3:4\n5:6,7:8:9",
       {{1, {2}}, {5, {6, 7}}},
       {}},
      {"ignored lines", "42\nhello world\n\n   \n1,2", {}, {1, 2}},
      {"signs and leading zeros", "+5:+6,007\n", {{5, {6, 7}}}, {}},
      {"repeated identifiers keep both records", "1:2\n1:3\n", {{1, {2}}, {1, {3}}}, {}},
      {"the largest identifier",
       "18446744073709551615:0\n0,18446744073709551615",
       {{18446744073709551615u, {0}}},
       {0, 18446744073709551615u}},
      {"non-ASCII text without separators is ignored", "h\xc3\xa9llo\n1,2", {}, {1, 2}},
  };
  for (const GraphCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_graph(c.content);
    // Must be fatal, as the lines below read `value()`; the message calls `error()` only when
    // parsing failed.
    ASSERT_TRUE(parsed.ok()) << describe(parsed.error());
    EXPECT_EQ(testing_support::lines_of(parsed.value().nodes), c.nodes);
    EXPECT_EQ(parsed.value().path_list, c.path);
  }
}

struct RejectCase {
  // Owns its text because one case is joined at run time; a view of that temporary would dangle
  // once the array is built.
  std::string content;
  std::string_view description;
};

TEST(ParseGraph, RejectsTheFirstMalformedFieldAndSaysWhere) {
  const RejectCase cases[] = {
      {"5:", R"(Data.txt:1: invalid number "" in a connection: Empty)"},
      {":3", R"(Data.txt:1: invalid number "" in a node identifier: Empty)"},
      {"1:2\n1,2,", R"(Data.txt:2: invalid number "" in the path: Empty)"},
      {"42,", R"(Data.txt:1: invalid number "" in the path: Empty)"},
      {"1:2\n\n1: 2", R"(Data.txt:3: invalid number " 2" in a connection: InvalidDigit)"},
      {"1,2:3", R"(Data.txt:1: invalid number "1,2" in a node identifier: InvalidDigit)"},
      {"1:2\r\n2:1\r\n", R"(Data.txt:1: invalid number "2\r" in a connection: InvalidDigit)"},
      {"1:18446744073709551616",
       R"(Data.txt:1: invalid number "18446744073709551616" in a connection: PosOverflow)"},
      // An earlier path line is read even though a later one would replace it.
      {"1,x\n1,2,3", R"(Data.txt:1: invalid number "x" in the path: InvalidDigit)"},
      {"1:2,\"\\\t\x01",
       R"(Data.txt:1: invalid number "\"\\\t\x01" in a connection: InvalidDigit)"},
      {"1:" + std::string(100, '9'),
       R"(Data.txt:1: invalid number "9999999999999999999999999999999999999999"... in a connection: PosOverflow)"},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.content);
    const auto parsed = parse_graph(c.content);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(describe(parsed.error()), c.description);
  }
}

class DataFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` overwrites the X's in place, so this has to be a writable array.
    char pattern[] = "/tmp/loopcheck-input-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  std::string write(std::string_view name, std::string_view bytes) {
    const std::string path = dir_ + "/" + std::string(name);
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before a caller opens it. Reusing a name replaces the earlier content.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string dir_;
};

TEST_F(DataFileTest, UnreadableOrNonUtf8FilesReadAsNotOk) {
  EXPECT_EQ(DataFile((dir_ + "/missing.txt").c_str()).text(), "not ok");
  // A directory opens read-only without error; it is the later read that fails.
  EXPECT_EQ(DataFile(dir_.c_str()).text(), "not ok");
  // Each input is under eight bytes, so `is_valid_utf8` decodes it character by character and
  // never takes its block skip.
  for (const std::string_view bad :
       {"1,2\xff", "1,2\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "1:2\n\xe2\x80", "\x80",
        // Overlong forms of "/" in three and four bytes.
        "1,2\xe0\x80\xaf", "1,2\xf0\x80\x80\xaf"}) {
    EXPECT_EQ(DataFile(write("bad.txt", bad).c_str()).text(), "not ok") << bad;
  }
}

TEST_F(DataFileTest, ReadsValidFilesWhole) {
  const std::string text =
      "1:2\n \xe2\x80\xa2 \xf0\x9f\x98\x80 \xc2\xb5\n" + std::string(100000, '7');
  // The view points into the temporary `DataFile`, which lives until the comparison is done.
  EXPECT_EQ(DataFile(write("Data.txt", text).c_str()).text(), text);
  EXPECT_EQ(DataFile(write("empty.txt", "").c_str()).text(), "");
  // A pipe has no size to go by and is read to its end.
  EXPECT_EQ(DataFile("/dev/null").text(), "");
}

}  // namespace
}  // namespace loopcheck
