// The paths a machine keeps out of Sync ("News/Daily"), as a tree of names that a walk of a
// favorites tree steps through along with it: 0 is the root, kNone is outside every path.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ExclusionPaths {
 public:
  static constexpr std::uint32_t kNone = 0xffffffffu;
  explicit ExclusionPaths(std::span<const std::string> paths) {
    m_nodes.push_back({});
    for (const std::string& path : paths) {
      std::uint32_t at = 0;
      std::string_view rest(path);
      while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (name.empty()) continue;
        std::uint32_t child = Child(at, name);
        if (child == kNone) {
          child = static_cast<std::uint32_t>(m_nodes.size());
          m_nodes.push_back({name, kNone, m_nodes[at].first, false});
          m_nodes[at].first = child;
        }
        at = child;
      }
      if (at != 0) m_nodes[at].excluded = true;
    }
  }
  bool Empty() const { return m_nodes.size() == 1; }
  std::uint32_t Child(std::uint32_t at, std::string_view name) const {
    for (std::uint32_t c = m_nodes[at].first; c != kNone; c = m_nodes[c].next) {
      if (m_nodes[c].name == name) return c;
    }
    return kNone;
  }
  bool Excluded(std::uint32_t at) const { return m_nodes[at].excluded; }

 private:
  struct Node {
    std::string_view name;
    std::uint32_t first = kNone;
    std::uint32_t next = kNone;
    bool excluded = false;
  };
  std::vector<Node> m_nodes;
};
