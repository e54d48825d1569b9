#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/big_buffer.hpp"
#include "common/result.hpp"
#include "input/graph.hpp"
#include "input/parse_u64.hpp"

namespace loopcheck {

// The data file every run reads, relative to the working directory.
inline constexpr const char* kDataFile = "./Data.txt";

// Which kind of field of the data file held a rejected number.
enum class FieldRole { node_id, connection, path_element };

// A number field that could not be read, and where it stood.
struct InputError {
  NumberError kind = NumberError::Empty;
  std::size_t line = 0;  // counted from 1
  FieldRole role = FieldRole::node_id;
  std::string field;  // the field as cut from the line, possibly shortened
};

// `Data.txt:3: invalid number "1 " in a connection: InvalidDigit`
std::string describe(const InputError& error);

// The text of a data file: its bytes, or "not ok" when it cannot be read or is not UTF-8. The
// text lives as long as this object.
class DataFile {
 public:
  explicit DataFile(const char* path);

  std::string_view text() const { return text_; }

 private:
  BigBuffer bytes_;
  std::string_view text_;
};

// The node records and the path list as read, before the nodes are indexed.
struct GraphRecords {
  NodeRecords nodes;
  std::vector<std::uint64_t> path_list;
};

// Cuts data-file content into node records and the path list.
Result<GraphRecords, InputError> read_records(std::string_view content);

// Cuts data-file content into the node list and the path list.
Result<Graph, InputError> parse_graph(std::string_view content);

// Reads and parses the data file.
Result<Graph, InputError> load_graph();

}  // namespace loopcheck
