#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "common/growing_array.hpp"
#include "common/id_table.hpp"

namespace loopcheck {

// One node line of the data file: the node and the nodes it leads to, in the order written.
struct Node {
  std::uint64_t id = 0;
  std::span<const std::uint64_t> connections;
};

// Where each record's connections end in the array of all of them, in 32 bits a record: a
// record whose end reaches a multiple of 2^32 is noted once for each multiple it reaches, so the
// high bits of an end are the number of notes up to its record. Only a node list of more than
// 2^32 connections has notes at all.
template <int kLowBits = 32>
class RecordEnds {
 public:
  void push_back(std::size_t end) {
    const std::uint64_t wide = end;
    while ((wide >> kLowBits) > high_) {
      wraps_.push_back(low_.size());
      ++high_;
    }
    low_.push_back(static_cast<std::uint32_t>(wide & kLowMask));
  }
  std::size_t operator[](std::size_t record) const {
    std::uint64_t high = 0;
    if (!wraps_.empty()) {
      high = static_cast<std::uint64_t>(std::upper_bound(wraps_.begin(), wraps_.end(), record) -
                                        wraps_.begin());
    }
    return static_cast<std::size_t>(high << kLowBits | low_[record]);
  }
  std::size_t size() const { return low_.size(); }
  void shrink() { low_.shrink(); }

 private:
  static constexpr std::uint64_t kLowMask = (std::uint64_t{1} << kLowBits) - 1;
  static_assert(kLowBits > 0 && kLowBits <= 32);
  GrowingArray<std::uint32_t> low_;
  std::vector<std::size_t> wraps_;  // by multiple of 2^kLowBits: the first record to reach it
  std::uint64_t high_ = 0;
};

// The node lines as they are read, in file order: every record's connections in one array, each
// record the end of its own in it.
class NodeRecords {
 public:
  void add_connection(std::uint64_t next) { connections_.push_back(next); }
  // Ends a record: `id` leading to the connections added since the last record ended.
  void end_record(std::uint64_t id);
  void add(std::uint64_t id, std::span<const std::uint64_t> connections) {
    for (const std::uint64_t next : connections) add_connection(next);
    end_record(id);
  }

 private:
  friend class NodeList;
  GrowingArray<std::uint64_t> ids_;
  RecordEnds<> ends_;
  GrowingArray<std::uint64_t> connections_;
};

// The node list: the records in file order, and one id table from each identifier to its place,
// the index of the first record that carries it. That record alone decides where the node leads,
// and every record of the identifier is drawn at that one place.
class NodeList {
 public:
  static constexpr std::uint32_t kNoPlace = IdTable::kMissing;

  NodeList() : NodeList(NodeRecords{}, 0) {}
  // Takes the records over and indexes them, hashing with `seed`.
  NodeList(NodeRecords records, std::uint64_t seed);

  std::size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  Node operator[](std::size_t record) const {
    const std::size_t begin = record == 0 ? 0 : ends_[record - 1];
    return {ids_[record],
            std::span<const std::uint64_t>(connections_.data() + begin, ends_[record] - begin)};
  }

  // The place of `id`: the index of its first record, or kNoPlace when no record carries it.
  std::uint32_t place(std::uint64_t id) const {
    return table_.find(id, [this](std::uint32_t record) { return ids_[record]; });
  }
  // The place of record `record`'s identifier, as the table found it when it was built: where no
  // identifier repeats, the record itself.
  std::uint32_t record_place(std::size_t record) const {
    return places_.empty() ? static_cast<std::uint32_t>(record) : places_[record];
  }
  // The secret the id table hashes with; other tables of the same run's ids take it too.
  std::uint64_t seed() const { return seed_; }

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Node;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Node;
    Iterator() = default;
    Iterator(const NodeList* list, std::size_t record) : list_(list), record_(record) {}
    Node operator*() const { return (*list_)[record_]; }
    Iterator& operator++() {
      ++record_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++record_;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.record_ == b.record_; }

   private:
    const NodeList* list_ = nullptr;
    std::size_t record_ = 0;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

 private:
  GrowingArray<std::uint64_t> ids_;
  RecordEnds<> ends_;
  GrowingArray<std::uint64_t> connections_;
  std::uint64_t seed_;
  IdTable table_;  // from identifier to its first record
  // By record, from the first record whose identifier an earlier one carries: until then, none.
  GrowingArray<std::uint32_t> places_;
};

// Everything the data file holds: its nodes in file order and the path to test.
struct Graph {
  NodeList nodes;
  std::vector<std::uint64_t> path_list;
};

}  // namespace loopcheck
