#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// What a node of a sync's trees is known by in its folder: the folder (an index), its kind and its
// name.
struct SyncKey {
  std::uint32_t parent;
  bool link;
  std::string_view name;
  bool operator==(const SyncKey&) const = default;
};

inline std::size_t HashSyncKey(const SyncKey& key) {
  std::size_t hash = std::hash<std::string_view>()(key.name);
  hash ^= (static_cast<std::size_t>(key.parent) * 2 + key.link) * 0x9E3779B97F4A7C15ull;
  return hash ^ (hash >> 29);
}

// Indexes of nodes by their keys (keyOf(index) gives one), in one table of indexes with open
// addressing: no allocation per node, and a node removed leaves no mark behind.
template <typename KeyOf>
class SyncKeyIndex {
 public:
  static constexpr std::uint32_t kNone = 0xffffffffu;

  explicit SyncKeyIndex(KeyOf keyOf) : m_keyOf(keyOf) {}

  // Room for that many without growing.
  void Reserve(std::size_t count) {
    std::size_t size = 16;
    while (size < count * 2) size *= 2;
    if (size > m_slots.size()) Rehash(size);
  }
  std::uint32_t Find(const SyncKey& key) const {
    if (m_slots.empty()) return kNone;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = HashSyncKey(key) & mask;; i = (i + 1) & mask) {
      const std::uint32_t at = m_slots[i];
      if (at == kNone || m_keyOf(at) == key) return at;
    }
  }
  // Adds the index unless one of the same key is there: kNone, or the one that is there.
  std::uint32_t Add(std::uint32_t index) {
    if ((m_count + 1) * 2 > m_slots.size()) Rehash(std::max<std::size_t>(16, m_slots.size() * 2));
    const SyncKey key = m_keyOf(index);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = HashSyncKey(key) & mask;
    for (; m_slots[i] != kNone; i = (i + 1) & mask) {
      if (m_keyOf(m_slots[i]) == key) return m_slots[i];
    }
    m_slots[i] = index;
    ++m_count;
    return kNone;
  }
  // Finds what has the key, or (none there) adds the index under it, which needs no key of its
  // own yet: kNone when it was added, else the one that was there. One hash for both.
  std::uint32_t Claim(const SyncKey& key, std::uint32_t index) {
    if ((m_count + 1) * 2 > m_slots.size()) Rehash(std::max<std::size_t>(16, m_slots.size() * 2));
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = HashSyncKey(key) & mask;
    for (; m_slots[i] != kNone; i = (i + 1) & mask) {
      if (m_keyOf(m_slots[i]) == key) return m_slots[i];
    }
    m_slots[i] = index;
    ++m_count;
    return kNone;
  }
  // Takes the index out, by the key it was added with (before that key changes).
  void Remove(std::uint32_t index) {
    if (m_slots.empty()) return;
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = HashSyncKey(m_keyOf(index)) & mask;
    for (; m_slots[i] != index; i = (i + 1) & mask) {
      if (m_slots[i] == kNone) return;
    }
    m_slots[i] = kNone;
    --m_count;
    // The ones after it in the run move up where their probe would find them.
    for (std::size_t j = (i + 1) & mask; m_slots[j] != kNone; j = (j + 1) & mask) {
      const std::size_t home = HashSyncKey(m_keyOf(m_slots[j])) & mask;
      if (((j - home) & mask) >= ((j - i) & mask)) {
        m_slots[i] = m_slots[j];
        m_slots[j] = kNone;
        i = j;
      }
    }
  }

 private:
  void Rehash(std::size_t size) {
    std::vector<std::uint32_t> old(size, kNone);
    old.swap(m_slots);
    m_count = 0;
    const std::size_t mask = size - 1;
    for (const std::uint32_t index : old) {
      if (index == kNone) continue;
      std::size_t i = HashSyncKey(m_keyOf(index)) & mask;
      while (m_slots[i] != kNone) i = (i + 1) & mask;
      m_slots[i] = index;
      ++m_count;
    }
  }

  KeyOf m_keyOf;
  std::vector<std::uint32_t> m_slots;
  std::size_t m_count = 0;
};
