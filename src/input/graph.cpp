#include "input/graph.hpp"

#include <limits>
#include <new>
#include <utility>

namespace loopcheck {

void NodeRecords::end_record(std::uint64_t id) {
  // Records and places are counted in 32 bits: more records than that need a data file of
  // over 16 GB, and tables several times its size.
  if (ids_.size() >= NodeList::kNoPlace) throw std::bad_alloc();
  ids_.push_back(id);
  ends_.push_back(connections_.size());
}

NodeList::NodeList(NodeRecords records, std::uint64_t seed)
    : ids_(std::move(records.ids_)),
      ends_(std::move(records.ends_)),
      connections_(std::move(records.connections_)),
      seed_(seed),
      table_(ids_.size(), seed) {
  ids_.shrink();
  ends_.shrink();
  connections_.shrink();
  const auto key_of = [this](std::uint32_t p) { return ids_[first_record_[p]]; };
  for (std::size_t record = 0; record < ids_.size(); ++record) {
    const auto next_place = static_cast<std::uint32_t>(first_record_.size());
    if (table_.insert(ids_[record], next_place, [&](std::uint32_t p) {
          return p == next_place ? ids_[record] : key_of(p);
        }) == next_place) {
      first_record_.push_back(static_cast<std::uint32_t>(record));
    }
  }
  first_record_.shrink();
}

}  // namespace loopcheck
