#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace loopcheck {

// A secret drawn from the operating system for each run, which the hash of every id table takes:
// no choice of ids made in advance can crowd a table's slots.
std::uint64_t draw_seed();

// An open-addressing hash table from 64-bit keys to 32-bit values, the key of a value read back
// through the caller's `key_of(value)`: the table holds nothing but values, and the keys stay
// where the caller keeps them anyway. Keys are inserted, never removed. The hash mixes the key
// with a seed, so that where a key lands cannot be known without it.
class IdTable {
 public:
  static constexpr std::uint32_t kMissing = std::numeric_limits<std::uint32_t>::max();

  // Room for `expected` keys at a load of at most three quarters; the table doubles as it passes
  // that.
  IdTable(std::size_t expected, std::uint64_t seed) : seed_(seed) {
    std::size_t capacity = 16;
    while (capacity / 4 * 3 < expected) {
      if (capacity > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
      capacity *= 2;
    }
    set_capacity(capacity);
  }

  template <class KeyOf>
  std::uint32_t find(std::uint64_t key, const KeyOf& key_of) const {
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      const std::uint32_t value = values_[i];
      if (value == kMissing || key_of(value) == key) return value;
    }
  }

  // Stores `value` under `key` unless the key is present; returns the value stored under it.
  template <class KeyOf>
  std::uint32_t insert(std::uint64_t key, std::uint32_t value, const KeyOf& key_of) {
    if (size_ + 1 > values_.size() / 4 * 3) grow(key_of);
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      const std::uint32_t held = values_[i];
      if (held == kMissing) {
        values_[i] = value;
        ++size_;
        return value;
      }
      if (key_of(held) == key) return held;
    }
  }

  std::size_t size() const { return size_; }

  // Starts fetching the slot that finding or inserting `key` reads first: keys inserted a few
  // apart then wait for memory together rather than one by one.
  void prefetch(std::uint64_t key) const { __builtin_prefetch(&values_[home(key)]); }

 private:
  std::size_t home(std::uint64_t key) const {
    // A strong 64-bit mixer (MurmurHash3's finaliser) of the key and the seed: every bit of the
    // key moves every bit of the slot.
    std::uint64_t h = key ^ seed_;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    h ^= h >> 33;
    return static_cast<std::size_t>(h >> shift_);
  }

  void set_capacity(std::size_t capacity) {
    values_.assign(capacity, kMissing);
    mask_ = capacity - 1;
    int bits = 0;
    while ((std::size_t{1} << bits) < capacity) ++bits;
    shift_ = 64 - bits;
  }

  template <class KeyOf>
  void grow(const KeyOf& key_of) {
    std::vector<std::uint32_t> old;
    old.swap(values_);
    if (old.size() > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
    set_capacity(2 * old.size());
    size_ = 0;
    for (const std::uint32_t value : old) {
      if (value != kMissing) insert(key_of(value), value, key_of);
    }
  }

  std::uint64_t seed_;
  std::vector<std::uint32_t> values_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  int shift_ = 64;
};

}  // namespace loopcheck
