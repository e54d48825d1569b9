#include "search/find_loops.hpp"

#include <string>

#include "common/decimal.hpp"
#include "common/id_table.hpp"

namespace loopcheck {
namespace {

constexpr std::string_view kTestingLine = "Testing Path: ";

// The graph as the checks of one walk see it. Each distinct identifier of the walk gets a slot;
// a slot has a node when some record carries its identifier, and the first such record alone
// decides where the node leads.
class WalkIndex {
 public:
  // The walk's table has room to spare: most look-ups are of connections that lead off the walk,
  // and a sparse table ends them at the first empty slot.
  WalkIndex(const NodeList& nodes, std::span<const std::uint64_t> walk)
      : slots_by_id_(4 * walk.size(), nodes.seed()), edges_(0, nodes.seed()) {
    slots_.reserve(walk.size());
    // A key is kept before it is inserted, as the table reads keys back, and dropped again when
    // the table already held it.
    const auto id_of_slot = [this](std::uint32_t slot) { return slot_ids_[slot]; };
    for (const std::uint64_t id : walk) {
      const auto next_slot = static_cast<std::uint32_t>(slot_ids_.size());
      slot_ids_.push_back(id);
      const std::uint32_t slot = slots_by_id_.insert(id, next_slot, id_of_slot);
      if (slot != next_slot) slot_ids_.pop_back();
      slots_.push_back(slot);
    }
    has_node_.assign(slot_ids_.size(), false);
    const auto key_of_edge = [this](std::uint32_t edge) { return edge_keys_[edge]; };
    for (std::uint32_t from = 0; from < slot_ids_.size(); ++from) {
      const std::uint32_t place = nodes.place(slot_ids_[from]);
      if (place == NodeList::kNoPlace) continue;
      has_node_[from] = true;
      // Only connections to identifiers of the walk can ever be asked about.
      for (const std::uint64_t next : nodes[place].connections) {
        const std::uint32_t to = slots_by_id_.find(next, id_of_slot);
        if (to == IdTable::kMissing) continue;
        const std::uint64_t key = edge_key(from, to);
        const auto next_edge = static_cast<std::uint32_t>(edge_keys_.size());
        edge_keys_.push_back(key);
        if (edges_.insert(key, next_edge, key_of_edge) != next_edge) edge_keys_.pop_back();
      }
    }
  }

  std::size_t slot_count() const { return has_node_.size(); }
  std::uint32_t slot(std::size_t position) const { return slots_[position]; }

  bool has_node(std::uint32_t slot) const { return has_node_[slot]; }
  bool leads_to(std::uint32_t from, std::uint32_t to) const {
    return edges_.find(edge_key(from, to), [this](std::uint32_t e) { return edge_keys_[e]; }) !=
           IdTable::kMissing;
  }

 private:
  std::uint64_t edge_key(std::uint32_t from, std::uint32_t to) const {
    return std::uint64_t{from} * slot_ids_.size() + to;
  }

  IdTable slots_by_id_;
  std::vector<std::uint64_t> slot_ids_;
  std::vector<std::uint32_t> slots_;
  std::vector<bool> has_node_;
  IdTable edges_;
  std::vector<std::uint64_t> edge_keys_;
};

// The nodes a walk has already left, cleared in constant time between walks.
class Visited {
 public:
  explicit Visited(std::size_t slot_count) : marks_(slot_count, 0) {}
  void clear() { ++generation_; }
  bool contains(std::uint32_t slot) const { return marks_[slot] == generation_; }
  void add(std::uint32_t slot) { marks_[slot] = generation_; }

 private:
  std::vector<std::uint32_t> marks_;
  std::uint32_t generation_ = 1;
};

// The checks of one step from `cur` to `next`, in the order that decides which failure a
// step reports. A passing step leaves `visited` to the caller, so that a step can be tried
// without being taken.
Verdict check_step(const WalkIndex& index, const Visited& visited, std::uint32_t cur,
                   std::uint32_t next) {
  if (!index.has_node(cur)) return Verdict::no_node;
  if (visited.contains(cur)) return Verdict::node_reused;
  if (!index.leads_to(cur, next)) return Verdict::no_connection;
  return Verdict::good;
}

// The decimal text of every slot's identifier followed by a space, formatted once.
class Pieces {
 public:
  Pieces(const WalkIndex& index, std::span<const std::uint64_t> walk) {
    std::vector<std::uint64_t> id_of_slot(index.slot_count());
    for (std::size_t i = 0; i < walk.size(); ++i) id_of_slot[index.slot(i)] = walk[i];
    starts_.reserve(id_of_slot.size() + 1);
    for (const std::uint64_t id : id_of_slot) {
      starts_.push_back(text_.size());
      append_decimal(text_, id);
      text_ += ' ';
    }
    starts_.push_back(text_.size());
  }

  std::string_view operator[](std::uint32_t slot) const {
    return std::string_view(text_).substr(starts_[slot], starts_[slot + 1] - starts_[slot]);
  }

 private:
  std::string text_;
  std::vector<std::size_t> starts_;
};

}  // namespace

std::string_view verdict_message(Verdict verdict) {
  switch (verdict) {
    case Verdict::good:
      return "Is A Good Loop \n\n";
    case Verdict::no_node:
      return "There is no node with id that is found in path\n\n";
    case Verdict::node_reused:
      return "Point was used more then 1 time\n\n";
    case Verdict::no_connection:
      return "path list is not a complete / viable line to make a cicle\n\n";
  }
  return {};
}

Verdict check_loop(const NodeList& nodes, std::span<const std::uint64_t> candidate, Writer& out) {
  const WalkIndex index(nodes, candidate);
  Visited visited(index.slot_count());
  Verdict verdict = Verdict::good;
  for (std::size_t i = 0; i + 1 < candidate.size() && verdict == Verdict::good; ++i) {
    verdict = check_step(index, visited, index.slot(i), index.slot(i + 1));
    if (verdict == Verdict::good) visited.add(index.slot(i));
  }
  out.print(verdict_message(verdict));
  return verdict;
}

std::vector<LoopWindow> find_loops(const NodeList& nodes, std::span<const std::uint64_t> path_list,
                                   Writer& out) {
  std::vector<LoopWindow> good_loops;
  const std::size_t n = path_list.size();
  if (n < 3) return good_loops;

  const WalkIndex index(nodes, path_list);
  const Pieces pieces(index, path_list);
  Visited visited(index.slot_count());
  std::string line;

  // The candidates of one start extend each other: the candidate of end offset k takes the
  // steps of the one before it plus one, then the closing step back to the start. So the walk
  // carries its state (the first failure, or the nodes left so far) and its printed line from
  // one candidate to the next, and only the closing step is new work.
  for (std::size_t start = 0; start + 3 <= n; ++start) {
    const std::uint32_t first = index.slot(start);
    visited.clear();
    Verdict walk = Verdict::good;
    line.assign(kTestingLine);
    line += pieces[first];

    const auto take_step = [&](std::size_t from) {
      const std::uint32_t cur = index.slot(from);
      const std::uint32_t next = index.slot(from + 1);
      if (walk == Verdict::good) {
        walk = check_step(index, visited, cur, next);
        if (walk == Verdict::good) visited.add(cur);
      }
      line += pieces[next];
    };

    take_step(start);
    for (std::size_t end = start + 2; end < n; ++end) {
      take_step(end - 1);
      const Verdict verdict =
          walk == Verdict::good ? check_step(index, visited, index.slot(end), first) : walk;

      const std::size_t walk_length = line.size();
      line += pieces[first];
      line += '\n';
      line += verdict_message(verdict);
      if (!out.print(line)) return good_loops;
      line.resize(walk_length);

      if (verdict == Verdict::good) good_loops.push_back({start, end - start + 1});
    }
  }
  return good_loops;
}

}  // namespace loopcheck
