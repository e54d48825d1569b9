#include "input/load_graph.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "common/big_buffer.hpp"
#include "common/utf8.hpp"

namespace loopcheck {
namespace {

constexpr std::string_view kUnreadable = "not ok";
// Long fields are shortened in diagnostics; the start is enough to find them.
constexpr std::size_t kShownFieldBytes = 40;

std::string_view role_text(FieldRole role) {
  switch (role) {
    case FieldRole::node_id:
      return "a node identifier";
    case FieldRole::connection:
      return "a connection";
    case FieldRole::path_element:
      return "the path";
  }
  return "a field";
}

std::string quoted(std::string_view field) {
  bool shortened = false;
  if (field.size() > kShownFieldBytes) {
    std::size_t cut = kShownFieldBytes;
    // Never split a UTF-8 sequence: back up to the start of a character.
    while (cut > 0 && (static_cast<unsigned char>(field[cut]) & 0xC0) == 0x80) --cut;
    field = field.substr(0, cut);
    shortened = true;
  }
  std::string out = "\"";
  for (const char c : field) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  out += shortened ? "\"..." : "\"";
  return out;
}

class Parser {
 public:
  std::optional<InputError> error;

  // Parses one field; on failure records where and returns false.
  bool number(std::string_view field, FieldRole role, std::uint64_t& out) {
    auto parsed = parse_u64(field);
    if (parsed) {
      out = parsed.value();
      return true;
    }
    error = InputError{parsed.error(), line_number, role,
                       std::string(field.substr(0, kShownFieldBytes + 4))};
    return false;
  }

  // Parses the comma-separated identifiers of `text` into `out`.
  bool list(std::string_view text, FieldRole role, std::vector<std::uint64_t>& out) {
    out.clear();
    out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1);
    return each(text, role, [&](std::uint64_t value) { out.push_back(value); });
  }

  // Parses the comma-separated identifiers of `text`, giving each to `take` in order.
  template <class Take>
  bool each(std::string_view text, FieldRole role, const Take& take) {
    for (;;) {
      const std::size_t comma = text.find(',');
      std::uint64_t value;
      if (!number(text.substr(0, comma), role, value)) return false;
      take(value);
      if (comma == std::string_view::npos) return true;
      text.remove_prefix(comma + 1);
    }
  }

  std::size_t line_number = 0;
};

}  // namespace

std::string describe(const InputError& error) {
  return "Data.txt:" + std::to_string(error.line) + ": invalid number " + quoted(error.field) +
         " in " + std::string(role_text(error.role)) + ": " + std::string(to_string(error.kind));
}

DataFile::DataFile(const char* path) : text_(kUnreadable) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Closes the file however reading ends, a lack of memory included.
  const struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  std::size_t capacity = 0;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    // One more byte than the file holds, so that reaching the end needs no second buffer. A file
    // the address space cannot hold is a lack of memory.
    if (static_cast<std::uint64_t>(info.st_size) >= std::numeric_limits<std::size_t>::max()) {
      throw std::bad_alloc();
    }
    capacity = static_cast<std::size_t>(info.st_size) + 1;
  }
  capacity = std::max<std::size_t>(capacity, 1 << 16);
  BigBuffer buffer = allocate_big(capacity);
  std::size_t size = 0;
  // Read to the end rather than trusting the size: the file may change, or be a pipe.
  for (;;) {
    if (size == capacity) {
      // Grow geometrically; a copy only happens for files that grew or had no size.
      if (capacity > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
      BigBuffer bigger = allocate_big(2 * capacity);
      std::memcpy(bigger.get(), buffer.get(), size);
      buffer = std::move(bigger);
      capacity *= 2;
    }
    const ssize_t got = ::read(fd, buffer.get() + size, capacity - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  const std::string_view bytes(buffer.get(), size);
  if (!is_valid_utf8(bytes)) return;
  bytes_ = std::move(buffer);
  text_ = bytes;
}

Result<GraphRecords, InputError> read_records(std::string_view content) {
  GraphRecords graph;
  Parser parser;
  std::vector<std::uint64_t> path;
  for (;;) {
    ++parser.line_number;
    const std::size_t line_feed = content.find('\n');
    const std::string_view line = content.substr(0, line_feed);

    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::uint64_t id;
      if (!parser.number(line.substr(0, colon), FieldRole::node_id, id)) {
        return std::move(*parser.error);
      }
      // A third and further colon-separated pieces are ignored.
      std::string_view rest = line.substr(colon + 1);
      rest = rest.substr(0, rest.find(':'));
      if (!parser.each(rest, FieldRole::connection,
                       [&](std::uint64_t next) { graph.nodes.add_connection(next); })) {
        return std::move(*parser.error);
      }
      graph.nodes.end_record(id);
    } else if (line.find(',') != std::string_view::npos) {
      // Only the last path line counts.
      if (!parser.list(line, FieldRole::path_element, path)) return std::move(*parser.error);
      graph.path_list.swap(path);
    }

    if (line_feed == std::string_view::npos) break;
    content.remove_prefix(line_feed + 1);
  }
  return graph;
}

namespace {

// The records read, indexed under a seed of this run's.
Result<Graph, InputError> index_records(Result<GraphRecords, InputError>& read) {
  if (!read) return read.error();
  GraphRecords& records = read.value();
  return Graph{NodeList(std::move(records.nodes), draw_seed()), std::move(records.path_list)};
}

}  // namespace

Result<Graph, InputError> parse_graph(std::string_view content) {
  auto read = read_records(content);
  return index_records(read);
}

Result<Graph, InputError> load_graph() {
  std::optional<Result<GraphRecords, InputError>> read;
  {
    // The file's text goes before the nodes are indexed: the two are never held at once.
    const DataFile file(kDataFile);
    read.emplace(read_records(file.text()));
  }
  return index_records(*read);
}

}  // namespace loopcheck
