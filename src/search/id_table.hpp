#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace loopcheck {

// An open-addressing hash table of 64-bit keys with 32-bit values, for the look-ups the loop
// checks make once per step. Keys are inserted, never removed.
class IdTable {
 public:
  static constexpr std::uint32_t kMissing = std::numeric_limits<std::uint32_t>::max();

  // Room for `expected` keys at a load factor of at most one half.
  explicit IdTable(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < 2 * expected) capacity *= 2;
    keys_.assign(capacity, 0);
    values_.assign(capacity, kMissing);
    mask_ = capacity - 1;
  }

  std::uint32_t find(std::uint64_t key) const {
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      if (values_[i] == kMissing) return kMissing;
      if (keys_[i] == key) return values_[i];
    }
  }

  // Stores `value` under `key` unless the key is present; returns the value stored under it.
  std::uint32_t insert(std::uint64_t key, std::uint32_t value) {
    if (2 * (size_ + 1) > keys_.size()) grow();
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      if (values_[i] == kMissing) {
        keys_[i] = key;
        values_[i] = value;
        ++size_;
        return value;
      }
      if (keys_[i] == key) return values_[i];
    }
  }

  std::size_t size() const { return size_; }

 private:
  std::size_t home(std::uint64_t key) const {
    // Fibonacci hashing spreads runs of consecutive identifiers over the table.
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 32) & mask_;
  }

  void grow() {
    IdTable bigger(keys_.size());
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (values_[i] != kMissing) bigger.insert(keys_[i], values_[i]);
    }
    *this = std::move(bigger);
  }

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> values_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace loopcheck
