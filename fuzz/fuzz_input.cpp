// Arbitrary bytes as the content of Data.txt: the number reader, the UTF-8 check and the line
// parser are each held against a slow version that follows the file format word by word, and a
// graph that parses is searched, its trace and loops held against a plain re-enactment of every
// test.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/utf8.hpp"
#include "common/writer.hpp"
#include "input/load_graph.hpp"
#include "input/parse_u64.hpp"
#include "report/report.hpp"
#include "search/find_loops.hpp"
#include "tests/node_lines.hpp"

namespace {

using loopcheck::Graph;
using loopcheck::Loop;
using loopcheck::Node;
using loopcheck::NumberError;
using loopcheck::testing_support::NodeLine;

// The trace grows with the square of the path; longer paths would slow every run to a crawl
// without reaching code that shorter ones miss.
constexpr std::size_t kMaxSearchedPath = 60;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// The number rules read literally: an optional '+', then digits only; the first byte that breaks
// them decides, and running past the largest value is such a byte.
std::optional<NumberError> reference_number_error(std::string_view field, std::uint64_t& value) {
  if (field.empty()) return NumberError::Empty;
  std::string_view digits = field;
  if (digits.front() == '+') digits.remove_prefix(1);
  std::size_t count = 0;
  while (count < digits.size() && digits[count] >= '0' && digits[count] <= '9') ++count;
  const std::string prefix(digits.substr(0, count));
  errno = 0;
  value = prefix.empty() ? 0 : std::strtoull(prefix.c_str(), nullptr, 10);
  if (errno == ERANGE) return NumberError::PosOverflow;
  if (count == 0 || count < digits.size()) return NumberError::InvalidDigit;
  return std::nullopt;
}

void check_number(std::string_view field) {
  std::uint64_t expected = 0;
  const std::optional<NumberError> expected_error = reference_number_error(field, expected);
  const auto parsed = loopcheck::parse_u64(field);
  if (expected_error) {
    check(!parsed.ok() && parsed.error() == *expected_error);
  } else {
    check(parsed.ok() && parsed.value() == expected);
  }
}

// Decodes every sequence to its code point, then rejects what Unicode forbids.
bool reference_is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t code_point = lead;
    if (lead >= 0x80) {
      if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1Fu;
      } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0Fu;
      } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07u;
      } else {
        return false;
      }
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if ((byte & 0xC0) != 0x80) return false;
      code_point = code_point << 6 | (byte & 0x3Fu);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < kSmallest[length]) return false;
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return false;
    if (code_point > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

// Splits on every `separator`, keeping empty pieces.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

struct ReferenceParse {
  std::vector<NodeLine> nodes;
  std::vector<std::uint64_t> path_list;
  bool failed = false;
  std::size_t failed_line = 0;
  NumberError error = NumberError::Empty;
  std::string_view field;
};

// Line by line: a colon makes a node line (only the piece between the first two colons holds
// connections), else a comma makes a path line, else the line is ignored.
ReferenceParse reference_parse(std::string_view content) {
  ReferenceParse result;
  std::size_t line_number = 0;
  const auto read = [&](std::string_view field, std::uint64_t& value) {
    if (result.failed) return;
    if (const auto error = reference_number_error(field, value)) {
      result = {{}, {}, true, line_number, *error, field};
    }
  };
  for (const std::string_view line : split(content, '\n')) {
    ++line_number;
    if (line.find(':') != std::string_view::npos) {
      const std::vector<std::string_view> pieces = split(line, ':');
      NodeLine node;
      read(pieces[0], node.id);
      for (const std::string_view field : split(pieces[1], ',')) {
        read(field, node.connections.emplace_back());
      }
      if (result.failed) return result;
      result.nodes.push_back(std::move(node));
    } else if (line.find(',') != std::string_view::npos) {
      std::vector<std::uint64_t> path;
      for (const std::string_view field : split(line, ',')) read(field, path.emplace_back());
      if (result.failed) return result;
      result.path_list = std::move(path);
    }
  }
  return result;
}

void check_parse(std::string_view content) {
  const ReferenceParse expected = reference_parse(content);
  const auto parsed = loopcheck::parse_graph(content);
  check(parsed.ok() == !expected.failed);
  if (parsed.ok()) {
    check(loopcheck::testing_support::lines_of(parsed.value().nodes) == expected.nodes);
    check(parsed.value().path_list == expected.path_list);
    return;
  }
  const loopcheck::InputError& error = parsed.error();
  check(error.line == expected.failed_line && error.kind == expected.error);
  // The kept field is the start of the offending one, enough to find it.
  check(expected.field.substr(0, error.field.size()) == error.field);
  check(error.field.size() >= std::min<std::size_t>(expected.field.size(), 40));
  const std::string description = loopcheck::describe(error);
  const std::string where = "Data.txt:" + std::to_string(error.line) + ": invalid number \"";
  check(description.compare(0, where.size(), where) == 0);
  // A diagnostic about a UTF-8 file is UTF-8 itself, however the field was cut.
  if (loopcheck::is_valid_utf8(content)) check(loopcheck::is_valid_utf8(description));
}

enum class Expected { good, no_node, node_reused, no_connection };

const char* message(Expected verdict) {
  switch (verdict) {
    case Expected::good:
      return "Is A Good Loop \n\n";
    case Expected::no_node:
      return "There is no node with id that is found in path\n\n";
    case Expected::node_reused:
      return "Point was used more then 1 time\n\n";
    case Expected::no_connection:
      return "path list is not a complete / viable line to make a cicle\n\n";
  }
  return "";
}

// Where each identifier leads: its first node line alone counts.
using FirstRecords = std::unordered_map<std::uint64_t, std::span<const std::uint64_t>>;

Expected reference_verdict(const FirstRecords& records, const Loop& walk) {
  std::unordered_set<std::uint64_t> left;
  for (std::size_t i = 0; i + 1 < walk.size(); ++i) {
    const auto record = records.find(walk[i]);
    if (record == records.end()) return Expected::no_node;
    if (!left.insert(walk[i]).second) return Expected::node_reused;
    bool connected = false;
    for (const std::uint64_t next : record->second) connected = connected || next == walk[i + 1];
    if (!connected) return Expected::no_connection;
  }
  return Expected::good;
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t found = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + 1)) {
    ++found;
  }
  return found;
}

void check_search(const Graph& graph) {
  const std::vector<std::uint64_t>& path = graph.path_list;
  FirstRecords records;
  for (const Node node : graph.nodes) records.emplace(node.id, node.connections);
  // Each record knows the place a look-up of its identifier gives.
  for (std::size_t record = 0; record < graph.nodes.size(); ++record) {
    check(graph.nodes.record_place(record) == graph.nodes.place(graph.nodes[record].id));
  }

  std::string trace;
  loopcheck::Writer out(trace);
  const std::vector<loopcheck::LoopWindow> windows = loopcheck::find_loops(graph.nodes, path, out);
  check(out.flush());

  // Every good loop is a window of the path of three or more, closed by its first identifier.
  const std::size_t n = path.size();
  std::vector<Loop> good_loops;
  for (const loopcheck::LoopWindow& window : windows) {
    check(window.length >= 3 && window.start + window.length <= n);
    const loopcheck::LoopWalk walk(path, window);
    Loop& loop = good_loops.emplace_back();
    for (std::size_t i = 0; i < walk.size(); ++i) loop.push_back(walk[i]);
  }
  const std::size_t tests = n >= 3 ? (n - 2) * (n - 1) / 2 : 0;
  check(count(trace, "Testing Path: ") == tests);
  check(count(trace, "Is A Good Loop ") == good_loops.size());
  if (n < 3) check(trace.empty());

  // The whole trace and the loops, test by test.
  std::string expected_trace;
  std::vector<Loop> expected_loops;
  for (std::size_t start = 0; start + 3 <= n; ++start) {
    for (std::size_t end = start + 2; end < n; ++end) {
      Loop walk(path.begin() + static_cast<long>(start), path.begin() + static_cast<long>(end) + 1);
      walk.push_back(path[start]);
      expected_trace += "Testing Path: ";
      for (const std::uint64_t id : walk) expected_trace += std::to_string(id) + " ";
      expected_trace += "\n";
      const Expected verdict = reference_verdict(records, walk);
      expected_trace += message(verdict);
      if (verdict == Expected::good) expected_loops.push_back(std::move(walk));
    }
  }
  check(trace == expected_trace);
  check(good_loops == expected_loops);

  std::string expected_report = "List of loops:\n";
  for (const Loop& loop : good_loops) {
    expected_report += " \u2022 Loop (";
    for (std::size_t i = 0; i < loop.size(); ++i) {
      expected_report += (i > 0 ? ", " : "") + std::to_string(loop[i]);
    }
    expected_report += ") is a cycle\n";
  }
  std::string report;
  loopcheck::Writer report_out(report);
  check(loopcheck::print_report(loopcheck::build_report(path, windows), report_out));
  check(count(report, "\n") == good_loops.size() + 1);
  check(report == expected_report);

  // The single check, on the whole path as it stands: it need not be closed or three long.
  Loop whole(path.begin(), path.end());
  std::string verdict_text;
  loopcheck::Writer verdict_out(verdict_text);
  const loopcheck::Verdict verdict = loopcheck::check_loop(graph.nodes, whole, verdict_out);
  check(verdict_out.flush());
  const char* expected = message(reference_verdict(records, whole));
  check(loopcheck::verdict_message(verdict) == expected && verdict_text == expected);
}

}  // namespace

// Ends kept in 3 bits a record, so that their high bits are all notes, against the ends
// themselves: each byte of the input a step, any multiple of 8 passed once or many times over.
void check_record_ends(std::string_view content) {
  loopcheck::RecordEnds<3> ends;
  std::vector<std::size_t> plain;
  std::size_t end = 0;
  for (const char byte : content) {
    end += static_cast<unsigned char>(byte);
    ends.push_back(end);
    plain.push_back(end);
  }
  for (std::size_t i = 0; i < plain.size(); ++i) check(ends[i] == plain[i]);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);

  check(loopcheck::is_valid_utf8(content) == reference_is_valid_utf8(content));

  check_number(content);
  for (const std::string_view line : split(content, '\n')) {
    for (const std::string_view piece : split(line, ',')) check_number(piece);
  }

  check_parse(content);
  check_record_ends(content);
  const auto parsed = loopcheck::parse_graph(content);
  if (parsed.ok() && parsed.value().path_list.size() <= kMaxSearchedPath) {
    check_search(parsed.value());
  }
  return 0;
}
