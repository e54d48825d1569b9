#include "input/graph.hpp"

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
  const auto id_of = [this](std::uint32_t record) { return ids_[record]; };
  constexpr std::size_t kAhead = 16;
  for (std::size_t record = 0; record < ids_.size(); ++record) {
    if (record + kAhead < ids_.size()) table_.prefetch(ids_[record + kAhead]);
    const auto self = static_cast<std::uint32_t>(record);
    const std::uint32_t place = table_.insert(ids_[record], self, id_of);
    if (place != self && places_.empty()) {
      for (std::uint32_t before = 0; before < self; ++before) places_.push_back(before);
    }
    if (!places_.empty()) places_.push_back(place);
  }
  places_.shrink();
}

}  // namespace loopcheck
