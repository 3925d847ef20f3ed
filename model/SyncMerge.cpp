// The three-way merge of "Sync". Every tree is first laid out flat in preorder; nodes are then
// matched to the base (by path, a link by its address, a folder by the links that went with it);
// each base node's fate is decided from its two sides; a folder one side deleted that the other
// still needs becomes a conflict; and the merged tree is built from the top down, folder by
// folder, from everything that stays. Tables of indexes keyed by (parent, kind, name) do the
// lookups: a few allocations for a tree of any size, no recursion at any depth.
#include "model/SyncMerge.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "model/SyncKeys.h"
#include "model/TreeWalk.h"

namespace {

// One node of a tree laid out flat.
struct Item {
  std::string_view name;
  std::string_view url;
  const FavoriteNode* node = nullptr;
  std::uint32_t parent = kNoIndex;
  std::uint32_t depth = 0;
  bool link = false;
  bool skip = false;  // not merged: excluded, a base duplicate, or below a link
};

// The exclusion paths as a tree of names, walked along with each tree.
class ExclusionPaths {
 public:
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
        if (child == kNoIndex) {
          child = static_cast<std::uint32_t>(m_nodes.size());
          m_nodes.push_back({name, kNoIndex, m_nodes[at].first, false});
          m_nodes[at].first = child;
        }
        at = child;
      }
      if (at != 0) m_nodes[at].excluded = true;
    }
  }
  bool Empty() const { return m_nodes.size() == 1; }
  std::uint32_t Child(std::uint32_t at, std::string_view name) const {
    for (std::uint32_t c = m_nodes[at].first; c != kNoIndex; c = m_nodes[c].next) {
      if (m_nodes[c].name == name) return c;
    }
    return kNoIndex;
  }
  bool Excluded(std::uint32_t at) const { return m_nodes[at].excluded; }

 private:
  struct Node {
    std::string_view name;
    std::uint32_t first = kNoIndex;
    std::uint32_t next = kNoIndex;
    bool excluded = false;
  };
  std::vector<Node> m_nodes;
};

// Lays the tree out in preorder; items[0] is the root (a bare one for a missing tree). Nodes at
// an excluded path are marked in `excluded` (with everything below them).
void Flatten(const FavoritesTree* tree, const ExclusionPaths& exclusions, std::vector<Item>& items,
             std::vector<std::uint8_t>& excluded) {
  items.clear();
  excluded.clear();
  items.push_back({});
  excluded.push_back(0);
  if (!tree || tree->Empty()) return;
  items.reserve(tree->NodeCount());
  excluded.reserve(tree->NodeCount());
  items[0].node = tree->Root();
  items[0].name = tree->Root()->Name();
  const bool exclude = !exclusions.Empty();
  std::vector<std::uint32_t> trie;  // per item: where it stands in the exclusion paths
  if (exclude) trie.push_back(0);
  std::vector<std::uint32_t> open{0};
  WalkBelow(
      tree->Root(),
      [&](const FavoriteNode* node) {
        const std::uint32_t parent = open.back();
        const std::uint32_t index = static_cast<std::uint32_t>(items.size());
        Item item;
        const std::size_t sep = node->text.find(FavoriteNode::kUrlSeparator);
        item.link = sep != std::string_view::npos;
        item.name = node->text.substr(0, sep);
        if (item.link) item.url = node->text.substr(sep + 1);
        item.node = node;
        item.parent = parent;
        item.depth = items[parent].depth + 1;
        // A link is a file: nothing can lie below it.
        item.skip = items[parent].skip || items[parent].link;
        std::uint8_t out = excluded[parent];
        if (exclude) {
          std::uint32_t at = trie[parent];
          if (at != kNoIndex) at = exclusions.Child(at, item.name);
          if (at != kNoIndex && exclusions.Excluded(at)) out = 1;
          trie.push_back(at);
        }
        items.push_back(item);
        excluded.push_back(out);
        open.push_back(index);
        return true;
      },
      [&](const FavoriteNode*) { open.pop_back(); });
}

// Whether a in a's side stands where b stood: the same parent and the same name.
struct Place {
  std::uint32_t parentRef = kNoIndex;
  std::string_view name;
  bool operator==(const Place&) const = default;
};

}  // namespace

// Friend of SyncPlan: fills it.
class SyncMerger {
 public:
  SyncMerger(const MergeInput& input, SyncPlan& plan)
      : m_in(input), m_plan(plan), m_exclusions(input.exclusions) {}

  void Run() {
    LayOut();
    Match(m_l);
    Match(m_s);
    DecideFates();
    FolderConflicts();
    SettleFolders();
    Build();
    Finish();
  }

 private:
  // What the merge knows of one side (the local tree or the server copy).
  struct Side {
    std::vector<Item> items;
    std::vector<std::uint8_t> excluded;
    std::vector<std::uint32_t> match;   // per item: the base item it is, kNoIndex: new
    std::vector<std::uint32_t> of;      // per base item: the item that is it, kNoIndex: none
    std::vector<std::uint8_t> dropped;  // per item: new, but left out by a choice
    std::uint32_t refBase = 0;          // the ref of its item i is refBase + i when new
    bool deletionsCount = true;
    bool local = false;
  };
  // What one side shows of a base node.
  struct State {
    bool present = false;
    Place place;
    std::string_view url;
    const FavoriteNode* node = nullptr;
  };
  // What becomes of a base node.
  struct Fate {
    Place place;
    std::string_view url;
    const FavoriteNode* text = nullptr;  // a node whose text it takes, when one has it exactly
    std::string_view otherUrl;           // both kept: the server's version beside it
    const FavoriteNode* otherText = nullptr;
    std::uint32_t conflict = kNoIndex;
    bool kept = false;
    bool both = false;           // a conflict whose two versions both stay
    bool container = false;      // kept only to hold nodes excluded here
    bool folderEdited = false;   // a folder one side deleted that the other moved
    std::uint8_t goneBy = 0;     // the side(s) that deleted it: 1 here, 2 the server, 3 both
    std::uint8_t placeFrom = 0;  // 1: here (a local move the server did not make)
  };
  // One thing to put into the merged tree, under the node of its parent ref.
  struct Placement {
    std::uint32_t parentRef;
    std::uint32_t ref;  // its own ref (kNoIndex for the second version of a conflict)
    std::uint32_t local;
    std::uint32_t server;
    std::string_view name;
    std::string_view url;
    const FavoriteNode* text;
    bool link;
    bool carried;
    std::uint32_t conflict;  // both added: the conflict it belongs to
  };
  // A conflict found, before it is put into words.
  struct Found {
    MergeConflict::Kind kind;
    std::uint32_t base;
    std::uint32_t local;
    std::uint32_t server;
    std::uint64_t key;
    bool subsumed = false;
    std::size_t changedInside = 0;
  };

  static constexpr std::uint64_t kLinkTag = 0;
  static constexpr std::uint64_t kFolderTag = 1;
  static constexpr std::uint64_t kAddedTag = 2;
  static std::uint64_t Key(std::uint64_t tag, std::uint64_t a, std::uint64_t b) {
    return (tag << 62) | (a << 31) | b;
  }

  // ---- laying out and matching --------------------------------------------------------------

  void LayOut() {
    std::vector<std::uint8_t> baseExcluded;
    Flatten(m_in.base, m_exclusions, m_b, baseExcluded);
    Flatten(m_in.local, m_exclusions, m_l.items, m_l.excluded);
    Flatten(m_in.server, m_exclusions, m_s.items, m_s.excluded);
    // A base node at an excluded path, or a second one of the same key, takes no part.
    m_baseIndex.Reserve(m_b.size());
    for (std::uint32_t i = 1; i < m_b.size(); ++i) {
      Item& item = m_b[i];
      // A skipped folder takes what is below it along.
      if (m_b[item.parent].skip || baseExcluded[i]) item.skip = true;
      if (!item.skip && m_baseIndex.Add(i) != kNoIndex) item.skip = true;
      if (baseExcluded[i]) m_plan.m_hasExclusions = true;
    }
    const auto nb = static_cast<std::uint32_t>(m_b.size());
    const auto nl = static_cast<std::uint32_t>(m_l.items.size());
    m_l.refBase = nb;
    m_s.refBase = nb + nl;
    m_refSpace = nb + nl + static_cast<std::uint32_t>(m_s.items.size());
    m_l.local = true;
    m_l.deletionsCount = m_in.localDeletionsCount;
    m_s.deletionsCount = m_in.serverDeletionsCount;
    for (Side* side : {&m_l, &m_s}) {
      side->match.assign(side->items.size(), kNoIndex);
      side->of.assign(m_b.size(), kNoIndex);
      side->dropped.assign(side->items.size(), 0);
      side->match[0] = 0;
      side->of[0] = 0;
      for (std::uint32_t i = 1; i < side->items.size(); ++i) {
        if (!side->excluded[i]) continue;
        side->items[i].skip = true;
        m_plan.m_hasExclusions = true;
      }
    }
    // The sides' nodes as the plan shows them.
    const auto fill = [&](const Side& side, std::vector<SideNode>& nodes, std::size_t& links) {
      nodes.resize(side.items.size());
      for (std::uint32_t i = 0; i < side.items.size(); ++i) {
        nodes[i].node = side.items[i].node;
        nodes[i].parent = side.items[i].parent;
        if (side.excluded[i]) {
          nodes[i].role = SideNode::Role::kExcluded;
        } else if (side.items[i].skip) {
          nodes[i].role = SideNode::Role::kDuplicate;
        } else if (i > 0 && side.items[i].link) {
          ++links;
        }
      }
    };
    fill(m_l, m_plan.m_local, m_plan.m_localLinks);
    fill(m_s, m_plan.m_server, m_plan.m_serverLinks);
  }

  bool Usable(const Side& side, std::uint32_t i) const { return !side.items[i].skip; }

  void MatchByPath(Side& side, bool onlyUnmatched) {
    for (std::uint32_t i = 1; i < side.items.size(); ++i) {
      const Item& item = side.items[i];
      if (item.skip || (onlyUnmatched && side.match[i] != kNoIndex)) continue;
      const std::uint32_t parent = side.match[item.parent];
      if (parent == kNoIndex) continue;
      const std::uint32_t b = m_baseIndex.Find({parent, item.link, item.name});
      if (b != kNoIndex && side.of[b] == kNoIndex) {
        side.match[i] = b;
        side.of[b] = i;
      }
    }
  }

  // The ref under which a node of this side whose parent is that item goes.
  std::uint32_t RefOf(const Side& side, std::uint32_t item) const {
    if (item == 0) return 0;
    const std::uint32_t b = side.match[item];
    return b != kNoIndex ? b : side.refBase + item;
  }

  void Match(Side& side) {
    MatchByPath(side, false);
    // A link missing at its base path that this side has under another path: moved.
    std::size_t unmatchedLinks = 0;
    for (std::uint32_t i = 1; i < side.items.size(); ++i) {
      unmatchedLinks += side.match[i] == kNoIndex && Usable(side, i) && side.items[i].link;
    }
    if (unmatchedLinks > 0) MatchMovedLinks(side);
    // A folder missing at its base path whose links went to a new folder of this side: moved.
    for (int round = 0; round < 64 && MatchMovedFolders(side); ++round) MatchByPath(side, true);
  }

  // The path of an item of a side, for an order that does not depend on the side's order.
  static std::string ItemPath(const std::vector<Item>& items, std::uint32_t i) {
    std::vector<std::string_view> names;
    for (; i != 0 && i != kNoIndex; i = items[i].parent) names.push_back(items[i].name);
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      path += *it;
      path += '\0';
    }
    return path;
  }

  // A pairing of a side's node with a base node, best first; equal ones by their paths, so two
  // sides that hold the same get the same pairs whatever order they list it in.
  struct Pair {
    int score;
    std::string sidePath;
    std::string basePath;
    std::uint32_t item;
    std::uint32_t base;
    bool operator<(const Pair& other) const {
      if (score != other.score) return score > other.score;
      if (sidePath != other.sidePath) return sidePath < other.sidePath;
      return basePath < other.basePath;
    }
  };

  void MatchPairs(Side& side, std::vector<Pair>& pairs) {
    std::sort(pairs.begin(), pairs.end());
    for (const Pair& pair : pairs) {
      if (side.match[pair.item] != kNoIndex || side.of[pair.base] != kNoIndex) continue;
      side.match[pair.item] = pair.base;
      side.of[pair.base] = pair.item;
    }
  }

  void MatchMovedLinks(Side& side) {
    std::unordered_map<std::string_view, std::uint32_t> first;
    std::vector<std::uint32_t> next(m_b.size(), kNoIndex);
    for (std::uint32_t b = static_cast<std::uint32_t>(m_b.size()); b-- > 1;) {
      if (m_b[b].skip || !m_b[b].link || side.of[b] != kNoIndex) continue;
      auto [at, added] = first.emplace(m_b[b].url, b);
      if (!added) {
        next[b] = at->second;
        at->second = b;
      }
    }
    if (first.empty()) return;
    std::vector<Pair> pairs;
    for (std::uint32_t i = 1; i < side.items.size(); ++i) {
      const Item& item = side.items[i];
      if (item.skip || !item.link || side.match[i] != kNoIndex) continue;
      const auto found = first.find(item.url);
      if (found == first.end()) continue;
      const std::uint32_t parentRef = RefOf(side, item.parent);
      for (std::uint32_t b = found->second; b != kNoIndex; b = next[b]) {
        const int score = 2 * (m_b[b].name == item.name) + (m_b[b].parent == parentRef);
        pairs.push_back({score, ItemPath(side.items, i), ItemPath(m_b, b), i, b});
      }
    }
    MatchPairs(side, pairs);
  }

  // One round: each new folder of this side whose matched children came from a base folder
  // that this side lacks is that folder (the one most of them came from). True when any was
  // matched.
  bool MatchMovedFolders(Side& side) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> votes;  // (side folder, base folder)
    for (std::uint32_t i = 1; i < side.items.size(); ++i) {
      const std::uint32_t b = side.match[i];
      if (b == kNoIndex || !Usable(side, i)) continue;
      const std::uint32_t folder = side.items[i].parent;
      if (folder == 0 || side.match[folder] != kNoIndex || side.items[folder].link) continue;
      const std::uint32_t from = m_b[b].parent;
      if (from == 0 || side.of[from] != kNoIndex) continue;
      votes.emplace_back(folder, from);
    }
    if (votes.empty()) return false;
    std::sort(votes.begin(), votes.end());
    std::vector<Pair> pairs;
    for (std::size_t at = 0; at < votes.size();) {
      std::size_t count = 0;
      const auto vote = votes[at];
      for (; at < votes.size() && votes[at] == vote; ++at) ++count;
      const int score =
          static_cast<int>(count) * 2 + (side.items[vote.first].name == m_b[vote.second].name);
      pairs.push_back({score, ItemPath(side.items, vote.first), ItemPath(m_b, vote.second),
                       vote.first, vote.second});
    }
    const auto matched = [&] {
      return std::count_if(side.match.begin(), side.match.end(),
                           [](std::uint32_t m) { return m != kNoIndex; });
    };
    const auto before = matched();
    MatchPairs(side, pairs);
    return matched() > before;
  }

  // ---- fates ------------------------------------------------------------------------------

  State StateOf(const Side& side, std::uint32_t b) const {
    State state;
    const std::uint32_t i = side.of[b];
    if (i != kNoIndex) {
      const Item& item = side.items[i];
      state.present = true;
      state.place = {RefOf(side, item.parent), item.name};
      state.url = item.url;
      state.node = item.node;
    } else if (!side.deletionsCount) {
      state = BaseState(b);
    }
    return state;
  }

  State BaseState(std::uint32_t b) const {
    return {true, {m_b[b].parent, m_b[b].name}, m_b[b].url, m_b[b].node};
  }

  ConflictChoice Chosen(std::uint64_t key) const {
    if (!m_in.choices) return ConflictChoice::kKeepBoth;
    const auto found = m_in.choices->find(key);
    return found == m_in.choices->end() ? ConflictChoice::kKeepBoth : found->second;
  }

  std::uint32_t AddConflict(MergeConflict::Kind kind, std::uint32_t b, std::uint64_t key) {
    m_found.push_back({kind, b, m_l.of[b], m_s.of[b], key});
    return static_cast<std::uint32_t>(m_found.size() - 1);
  }

  static void Keep(Fate& fate, const State& state) {
    fate.kept = true;
    fate.place = state.place;
    fate.url = state.url;
    fate.text = state.node;
  }

  void DecideFates() {
    m_fates.assign(m_b.size(), {});
    m_fates[0].kept = true;
    for (std::uint32_t b = 1; b < m_b.size(); ++b) {
      if (m_b[b].skip) continue;
      Fate& fate = m_fates[b];
      const State local = StateOf(m_l, b);
      const State server = StateOf(m_s, b);
      const State base = BaseState(b);
      if (!local.present && !server.present) {
        fate.goneBy = 3;
        continue;
      }
      if (!local.present || !server.present) {
        const State& kept = local.present ? local : server;
        const std::uint8_t deleter = local.present ? 2 : 1;
        fate.goneBy = deleter;
        if (kept.place == base.place && kept.url == base.url) continue;
        // Changed on the side that kept it: a deletion never wins by itself.
        if (!m_b[b].link) {
          Keep(fate, kept);
          fate.folderEdited = true;
          continue;
        }
        const auto kind =
            deleter == 1 ? MergeConflict::Kind::kDeletedHere : MergeConflict::Kind::kDeletedThere;
        const std::uint64_t key = Key(kLinkTag, b, 0);
        fate.conflict = AddConflict(kind, b, key);
        const ConflictChoice choice = Chosen(key);
        const bool deletionChosen = deleter == 1 ? choice == ConflictChoice::kKeepMine
                                                 : choice == ConflictChoice::kTakeServer;
        if (!deletionChosen) Keep(fate, kept);
        continue;
      }
      fate.kept = true;
      // Where: what one side changed; both moved it: the server's place.
      if (server.place == base.place && local.place != base.place) {
        fate.place = local.place;
        fate.placeFrom = 1;
      } else {
        fate.place = server.place;
      }
      if (!m_b[b].link) {
        fate.text = fate.place.name == server.place.name ? server.node : local.node;
        continue;
      }
      if (local.url == server.url || local.url == base.url) {
        fate.url = server.url;
      } else if (server.url == base.url) {
        fate.url = local.url;
      } else {
        const std::uint64_t key = Key(kLinkTag, b, 0);
        fate.conflict = AddConflict(MergeConflict::Kind::kTwoAddresses, b, key);
        const ConflictChoice choice = Chosen(key);
        fate.url = choice == ConflictChoice::kTakeServer ? server.url : local.url;
        if (choice == ConflictChoice::kKeepBoth) {
          fate.both = true;
          fate.otherUrl = server.url;
          fate.otherText = server.place.name == fate.place.name ? server.node : nullptr;
        }
      }
      const State* source = nullptr;
      for (const State* state : {&server, &local}) {
        if (state->place.name == fate.place.name && state->url == fate.url) source = state;
      }
      fate.text = source ? source->node : nullptr;
    }
  }

  // ---- folders deleted on one side that the other still needs -----------------------------

  bool IsBaseRef(std::uint32_t ref) const { return ref != 0 && ref < m_b.size(); }

  // Where a base node that is gone would stand: on the side that still has it.
  Place GonePlace(std::uint32_t b) const {
    const Fate& fate = m_fates[b];
    if (fate.goneBy == 1 && m_s.of[b] != kNoIndex) return StateOf(m_s, b).place;
    if (fate.goneBy == 2 && m_l.of[b] != kNoIndex) return StateOf(m_l, b).place;
    return BaseState(b).place;
  }

  // The parent ref of a new node of a side.
  std::uint32_t NewParentRef(std::uint32_t ref) const {
    if (ref >= m_s.refBase) return RefOf(m_s, m_s.items[ref - m_s.refBase].parent);
    return RefOf(m_l, m_l.items[ref - m_l.refBase].parent);
  }

  // Calls visit(parentRef, carried) for every node that stays: base nodes kept, and the sides'
  // new nodes not dropped (the server's excluded ones as carried).
  template <typename Visit>
  void ForEachSurvivor(Visit visit) const {
    for (std::uint32_t b = 1; b < m_b.size(); ++b) {
      if (!m_b[b].skip && m_fates[b].kept) visit(m_fates[b].place.parentRef, m_fates[b].container);
    }
    for (const Side* side : {&m_l, &m_s}) {
      for (std::uint32_t i = 1; i < side->items.size(); ++i) {
        if (side->match[i] != kNoIndex || side->dropped[i]) continue;
        const bool carried = !side->local && side->excluded[i];
        if (side->items[i].skip && !carried) continue;
        visit(RefOf(*side, side->items[i].parent), carried);
      }
    }
  }

  // Marks, per gone base folder, whether something that stays needs it: 1 only nodes excluded
  // here, 2 anything else.
  std::vector<std::uint8_t> Needed() const {
    std::vector<std::uint8_t> needed(m_b.size(), 0);
    ForEachSurvivor([&](std::uint32_t ref, bool carried) {
      const std::uint8_t level = carried ? 1 : 2;
      // Up through new folders (they stay) to the first base folder, then up while it is gone.
      for (int guard = 0; ref != 0 && guard < 1 << 24; ++guard) {
        if (!IsBaseRef(ref)) {
          const std::uint32_t side = ref >= m_s.refBase ? ref - m_s.refBase : ref - m_l.refBase;
          const bool dropped = ref >= m_s.refBase ? m_s.dropped[side] : m_l.dropped[side];
          if (!dropped) return;
          ref = NewParentRef(ref);
          continue;
        }
        if (m_fates[ref].kept || needed[ref] >= level) return;
        needed[ref] = level;
        ref = GonePlace(ref).parentRef;
      }
    });
    return needed;
  }

  void FolderConflicts() {
    const std::vector<std::uint8_t> needed = Needed();
    const auto inConflict = [&](std::uint32_t b) {
      return (needed[b] == 2 && !m_fates[b].kept) || m_fates[b].folderEdited;
    };
    for (std::uint32_t b = 1; b < m_b.size(); ++b) {
      if (m_b[b].skip || m_b[b].link || !inConflict(b)) continue;
      std::uint32_t up = m_fates[b].kept ? m_fates[b].place.parentRef : GonePlace(b).parentRef;
      while (up != 0 && !IsBaseRef(up)) up = NewParentRef(up);
      if (IsBaseRef(up) && inConflict(up)) continue;  // part of the conflict of a folder above
      const std::uint8_t deleter = m_fates[b].goneBy;
      Side& keeper = deleter == 1 ? m_s : m_l;
      const std::uint32_t top = keeper.of[b];
      if (top == kNoIndex || (deleter != 1 && deleter != 2)) continue;
      const std::uint64_t key = Key(kFolderTag, b, 0);
      const auto kind = deleter == 1 ? MergeConflict::Kind::kFolderDeletedHere
                                     : MergeConflict::Kind::kFolderDeletedThere;
      const std::uint32_t conflict = AddConflict(kind, b, key);
      const ConflictChoice choice = Chosen(key);
      const bool deletion = deleter == 1 ? choice == ConflictChoice::kKeepMine
                                         : choice == ConflictChoice::kTakeServer;
      // The keeping side's whole folder, as it has it; or nothing of it.
      std::size_t changed = 0;
      const std::uint32_t depth = keeper.items[top].depth;
      for (std::uint32_t i = top; i < keeper.items.size(); ++i) {
        if (i > top && keeper.items[i].depth <= depth) break;
        if (keeper.items[i].skip && !(keeper.excluded[i] && !keeper.local)) continue;
        const std::uint32_t bb = keeper.match[i];
        if (bb == kNoIndex) {
          if (keeper.items[i].link && !keeper.excluded[i]) ++changed;
          if (deletion && !keeper.excluded[i]) keeper.dropped[i] = 1;
          continue;
        }
        Fate& fate = m_fates[bb];
        if (fate.conflict != kNoIndex) m_found[fate.conflict].subsumed = true;
        if (keeper.items[i].link && fate.kept) ++changed;
        if (deletion) {
          fate.kept = false;
          fate.both = false;
          fate.goneBy = deleter;
        } else if (!fate.kept && fate.goneBy == deleter) {
          Keep(fate, StateOf(keeper, bb));
        }
      }
      m_found[conflict].changedInside = changed;
    }
  }

  // Gone folders that something staying still needs come back (only to hold what this side
  // excludes, or after a cycle was broken), and a folder can't end up inside itself.
  void SettleFolders() {
    for (int round = 0; round < 64; ++round) {
      const std::vector<std::uint8_t> needed = Needed();
      bool changed = false;
      for (std::uint32_t b = 1; b < m_b.size(); ++b) {
        if (needed[b] == 0 || m_fates[b].kept) continue;
        Fate& fate = m_fates[b];
        fate.kept = true;
        fate.container = needed[b] == 1;
        fate.place = GonePlace(b);
        const std::uint32_t keeper = fate.goneBy == 1 ? m_s.of[b] : m_l.of[b];
        fate.text = keeper == kNoIndex ? m_b[b].node
                    : fate.goneBy == 1 ? m_s.items[keeper].node
                                       : m_l.items[keeper].node;
        changed = true;
      }
      if (!BreakCycles() && !changed) return;
    }
  }

  std::uint32_t ParentRefOf(std::uint32_t ref) const {
    return IsBaseRef(ref) ? m_fates[ref].place.parentRef : NewParentRef(ref);
  }

  // Follows every kept folder up to the root; a folder met again on its own way up is a cycle
  // (moved into each other on the two sides): the local move that made it is undone.
  bool BreakCycles() {
    std::vector<std::uint8_t> color(m_refSpace,
                                    0);  // 1 on the way being followed, 2 reaches the root
    std::vector<std::uint32_t> way;
    bool broke = false;
    for (std::uint32_t b = 1; b < m_b.size(); ++b) {
      if (m_b[b].skip || m_b[b].link || !m_fates[b].kept || color[b] != 0) continue;
      way.clear();
      std::uint32_t ref = b;
      while (ref != 0 && color[ref] == 0) {
        color[ref] = 1;
        way.push_back(ref);
        ref = ParentRefOf(ref);
        if (IsBaseRef(ref) && !m_fates[ref].kept) break;  // settled in the next round
      }
      if (ref != 0 && color[ref] == 1) {
        const auto start = std::find(way.begin(), way.end(), ref);
        std::uint32_t undo = kNoIndex;
        for (auto it = start; it != way.end(); ++it) {
          if (IsBaseRef(*it) && m_fates[*it].placeFrom == 1) undo = *it;
        }
        if (undo == kNoIndex) {
          for (auto it = start; it != way.end() && undo == kNoIndex; ++it) {
            if (IsBaseRef(*it)) undo = *it;
          }
        }
        if (undo != kNoIndex) {
          Fate& fate = m_fates[undo];
          const State server = StateOf(m_s, undo);
          fate.place =
              server.present && server.place != fate.place ? server.place : BaseState(undo).place;
          fate.placeFrom = 0;
          broke = true;
        }
      }
      for (const std::uint32_t r : way) color[r] = 2;
    }
    return broke;
  }

  // ---- the merged tree --------------------------------------------------------------------

  void AddPlacement(std::uint32_t b) {
    const Fate& fate = m_fates[b];
    m_placements.push_back({fate.place.parentRef, b, m_l.of[b], m_s.of[b], fate.place.name,
                            fate.url, fate.text, m_b[b].link, fate.container, kNoIndex});
    if (fate.both) {
      m_placements.push_back({fate.place.parentRef, kNoIndex, kNoIndex, kNoIndex, fate.place.name,
                              fate.otherUrl, fate.otherText, true, false, kNoIndex});
    }
  }

  void MakePlacements() {
    std::vector<std::uint8_t> placed(m_b.size(), 0);
    const auto base = [&](std::uint32_t b) {
      if (b == kNoIndex || m_b[b].skip || !m_fates[b].kept || placed[b]) return;
      placed[b] = 1;
      AddPlacement(b);
    };
    m_placements.reserve(m_s.items.size() + m_l.items.size() / 8 + 16);
    for (std::uint32_t j = 1; j < m_s.items.size(); ++j) {
      const Item& item = m_s.items[j];
      if (m_s.match[j] != kNoIndex) {
        base(m_s.match[j]);
        continue;
      }
      const bool carried = m_s.excluded[j] != 0;
      if ((item.skip && !carried) || m_s.dropped[j]) continue;
      m_placements.push_back({RefOf(m_s, item.parent), m_s.refBase + j, kNoIndex, j, item.name,
                              item.url, item.node, item.link, carried, kNoIndex});
    }
    for (std::uint32_t i = 1; i < m_l.items.size(); ++i) {
      const Item& item = m_l.items[i];
      if (m_l.match[i] != kNoIndex) {
        base(m_l.match[i]);
        continue;
      }
      if (item.skip || m_l.dropped[i]) continue;
      m_placements.push_back({RefOf(m_l, item.parent), m_l.refBase + i, i, kNoIndex, item.name,
                              item.url, item.node, item.link, false, kNoIndex});
    }
    for (std::uint32_t b = 1; b < m_b.size(); ++b) base(b);
  }

  std::uint32_t NewPlanned(std::uint32_t parent, const Placement& p, std::string_view name) {
    FavoriteNode* parentNode = m_plan.m_planned[parent].node;
    FavoriteNode* node;
    // A node that has exactly this text lends it; anything else is copied.
    if (p.text && name == p.name && p.text->IsLink() == p.link && p.text->Name() == name &&
        p.text->Url() == p.url) {
      node = m_plan.m_result.AddNodeInPlace(parentNode, p.text->text);
    } else if (p.link) {
      node = m_plan.m_result.AddLink(parentNode, name, p.url);
    } else {
      node = m_plan.m_result.AddNode(parentNode, name);
    }
    const auto index = static_cast<std::uint32_t>(m_plan.m_planned.size());
    m_plan.m_planned.push_back({node, parent, p.local, p.server, p.carried});
    m_plannedLink.push_back(p.link);
    m_plannedName.push_back(node->Name());
    m_refHead.push_back(kNoIndex);
    m_refTail.push_back(kNoIndex);
    m_children.Add(index);
    if (p.ref != kNoIndex) Attach(index, p.ref);
    if (!p.link) m_queue.push_back(index);
    return index;
  }

  // Refs join a planned folder in the order they come, so its children keep the order of the
  // side that placed it first (the server's, where it has the folder).
  void Attach(std::uint32_t planned, std::uint32_t ref) {
    m_refEntry[ref] = planned;
    if (m_refHead[planned] == kNoIndex) {
      m_refHead[planned] = ref;
    } else {
      m_refNext[m_refTail[planned]] = ref;
    }
    m_refTail[planned] = ref;
  }

  // A name no child of the planned folder has: "Name (conflict)", "Name (conflict 2)", ...
  std::string FreeName(std::uint32_t parent, bool link, std::string_view name) {
    std::string candidate;
    for (int n = 1;; ++n) {
      candidate.assign(name);
      candidate += n == 1 ? " (conflict)" : " (conflict " + std::to_string(n) + ")";
      if (m_children.Find({parent, link, candidate}) == kNoIndex) return candidate;
    }
  }

  void Rename(std::uint32_t planned, std::string name) {
    m_children.Remove(planned);
    PlannedNode& node = m_plan.m_planned[planned];
    const std::string_view url = node.node->Url();
    std::string text = std::move(name);
    if (m_plannedLink[planned]) {
      text += FavoriteNode::kUrlSeparator;
      text += url;
    }
    node.node->text = m_plan.m_result.KeepBytes(std::move(text));
    m_plannedName[planned] = node.node->Name();
    m_children.Add(planned);
  }

  // The local node at this place already (its parent is the planned folder's local node).
  bool LocalInPlace(std::uint32_t parent, std::uint32_t local, std::string_view name) const {
    if (local == kNoIndex) return false;
    const Item& item = m_l.items[local];
    return item.name == name && item.parent == m_plan.m_planned[parent].local;
  }

  // Two of one kind and name in one folder: folders become one, links of one address become one;
  // links of two addresses are both kept, the second under a free name (a conflict when both
  // sides added one).
  void Collide(std::uint32_t parent, std::uint32_t existing, const Placement& p) {
    PlannedNode& there = m_plan.m_planned[existing];
    const auto joinSides = [&](std::uint32_t local, std::uint32_t server) {
      if (there.local == kNoIndex) {
        there.local = local;
      } else if (local != kNoIndex && LocalInPlace(parent, local, p.name) &&
                 !LocalInPlace(parent, there.local, p.name)) {
        there.local = local;  // the one already there stays; the other one goes
      }
      if (there.server == kNoIndex) there.server = server;
    };
    const bool sameLocalFolder = p.local != kNoIndex && there.local != kNoIndex &&
                                 m_l.items[p.local].parent == m_l.items[there.local].parent &&
                                 m_l.items[p.local].name == m_l.items[there.local].name;
    if (p.carried != there.carried) {
      // What this side excludes keeps its name; the other is put beside it.
      if (p.carried) {
        Rename(existing, FreeName(parent, p.link, p.name));
        NewPlanned(parent, p, p.name);
      } else {
        NewPlanned(parent, p, FreeName(parent, p.link, p.name));
      }
      return;
    }
    if (!p.link) {
      if (p.ref != kNoIndex) Attach(existing, p.ref);
      joinSides(p.local, p.server);
      // Its children join the folder's, also when the folder's own ones are placed already.
      m_queue.push_back(existing);
      return;
    }
    if (sameLocalFolder) {
      // Two files of one name here (another extension): the second is left alone.
      m_plan.m_local[p.local].role = SideNode::Role::kDuplicate;
      if (p.server != kNoIndex && there.server == kNoIndex) there.server = p.server;
      return;
    }
    const std::string_view thereUrl = there.node->Url();
    if (p.url == thereUrl) {
      if (p.ref != kNoIndex) m_refEntry[p.ref] = existing;
      joinSides(p.local, p.server);
      return;
    }
    // Both sides added a link of this name, with different addresses.
    const bool newHere = p.ref >= m_l.refBase && p.ref < m_s.refBase;
    const bool newThere = p.ref >= m_s.refBase && p.ref != kNoIndex;
    const std::uint32_t thereRef = m_refHead[existing];
    const bool thereNewHere = thereRef >= m_l.refBase && thereRef < m_s.refBase;
    const bool thereNewThere = thereRef >= m_s.refBase && thereRef != kNoIndex;
    if ((newHere && thereNewThere) || (newThere && thereNewHere)) {
      const std::uint32_t local = newHere ? p.local : there.local;
      const std::uint32_t server = newThere ? p.server : there.server;
      const std::uint64_t key = Key(kAddedTag, local, server);
      m_found.push_back({MergeConflict::Kind::kTwoAddresses, kNoIndex, local, server, key});
      const ConflictChoice choice = Chosen(key);
      if (choice != ConflictChoice::kKeepBoth) {
        const bool mine = choice == ConflictChoice::kKeepMine;
        const Item& keptItem = mine ? m_l.items[local] : m_s.items[server];
        there.node->text = keptItem.node->text;
        there.local = local;
        there.server = server;
        if (p.ref != kNoIndex) m_refEntry[p.ref] = existing;
        return;
      }
      // The server's one goes under the free name.
      if (newThere) {
        NewPlanned(parent, p, FreeName(parent, true, p.name));
      } else {
        Rename(existing, FreeName(parent, true, p.name));
        NewPlanned(parent, p, p.name);
      }
      return;
    }
    // Different nodes that came to one name: the one already here keeps it.
    if (LocalInPlace(parent, p.local, p.name) && !LocalInPlace(parent, there.local, p.name)) {
      Rename(existing, FreeName(parent, true, p.name));
      NewPlanned(parent, p, p.name);
    } else {
      NewPlanned(parent, p, FreeName(parent, true, p.name));
    }
  }

  void Build() {
    MakePlacements();
    // The placements by the ref of their parent, in the order made (a counting sort).
    m_start.assign(m_refSpace + 1, 0);
    for (const Placement& p : m_placements) ++m_start[p.parentRef + 1];
    for (std::uint32_t r = 0; r < m_refSpace; ++r) m_start[r + 1] += m_start[r];
    m_order.resize(m_placements.size());
    {
      std::vector<std::uint32_t> fill(m_start.begin(), m_start.end() - 1);
      for (std::uint32_t i = 0; i < m_placements.size(); ++i) {
        m_order[fill[m_placements[i].parentRef]++] = i;
      }
    }
    m_consumed.assign(m_placements.size(), 0);
    m_refEntry.assign(m_refSpace, kNoIndex);
    m_refNext.assign(m_refSpace, kNoIndex);
    m_children.Reserve(m_placements.size() + 1);

    const FavoriteNode* serverRoot =
        m_in.server && !m_in.server->Empty() ? m_in.server->Root() : nullptr;
    FavoriteNode* root =
        m_plan.m_result.AddNode(nullptr, serverRoot ? serverRoot->text : "Favorites");
    m_plan.m_planned.push_back({root, kNoIndex, 0, serverRoot ? 0u : kNoIndex, false});
    m_plannedLink.push_back(false);
    m_plannedName.push_back({});
    m_refHead.push_back(kNoIndex);
    m_refTail.push_back(kNoIndex);
    Attach(0, 0);
    m_queue.push_back(0);
    Drain();
    // A safety net: whatever found no folder is kept at the top rather than lost.
    for (bool again = true; again;) {
      again = false;
      for (std::uint32_t i = 0; i < m_placements.size(); ++i) {
        if (m_consumed[i]) continue;
        const std::uint32_t parent = m_refEntry[m_placements[i].parentRef];
        if (parent != kNoIndex && !m_plannedLink[parent]) {
          m_queue.push_back(parent);
          Drain();
        }
        if (!m_consumed[i]) {
          const Placement orphan = m_placements[i];
          m_consumed[i] = 1;
          ++m_plan.m_orphans;
          const bool taken = m_children.Find({0, orphan.link, orphan.name}) != kNoIndex;
          NewPlanned(0, orphan,
                     taken ? FreeName(0, orphan.link, orphan.name) : std::string(orphan.name));
          Drain();
        }
        again = true;
      }
    }
  }

  // Places the children of every planned folder in the queue.
  void Drain() {
    for (std::size_t q = 0; q < m_queue.size(); ++q) {
      const std::uint32_t folder = m_queue[q];
      for (std::uint32_t ref = m_refHead[folder]; ref != kNoIndex; ref = m_refNext[ref]) {
        for (std::uint32_t k = m_start[ref]; k < m_start[ref + 1]; ++k) {
          if (m_consumed[m_order[k]]) continue;
          m_consumed[m_order[k]] = 1;
          const Placement& p = m_placements[m_order[k]];
          const std::uint32_t existing = m_children.Find({folder, p.link, p.name});
          if (existing == kNoIndex) {
            NewPlanned(folder, p, p.name);
          } else {
            Collide(folder, existing, p);
          }
        }
      }
    }
    m_queue.clear();
  }

  // ---- the plan's last parts ---------------------------------------------------------------

  void Finish() {
    for (std::uint32_t p = 0; p < m_plan.m_planned.size(); ++p) {
      const PlannedNode& node = m_plan.m_planned[p];
      if (node.local != kNoIndex) m_plan.m_local[node.local].planned = p;
      if (node.server != kNoIndex) m_plan.m_server[node.server].planned = p;
    }
    for (std::uint32_t i = 1; i < m_plan.m_local.size(); ++i) {
      const SideNode& node = m_plan.m_local[i];
      if (node.role == SideNode::Role::kSynced && node.planned == kNoIndex && m_l.items[i].link) {
        ++m_plan.m_localLinksDeleted;
      }
    }
    for (std::uint32_t j = 1; j < m_plan.m_server.size(); ++j) {
      const SideNode& node = m_plan.m_server[j];
      if (node.role == SideNode::Role::kSynced && node.planned == kNoIndex && m_s.items[j].link) {
        ++m_plan.m_serverLinksDeleted;
      }
    }
    for (const Found& found : m_found) {
      if (found.subsumed) continue;
      MergeConflict conflict;
      conflict.kind = found.kind;
      conflict.key = found.key;
      conflict.changedInside = found.changedInside;
      conflict.added = found.key >> 62 == kAddedTag;
      conflict.folder = found.base != kNoIndex && !m_b[found.base].link;
      const std::uint32_t local = found.base != kNoIndex ? m_l.of[found.base] : found.local;
      const std::uint32_t server = found.base != kNoIndex ? m_s.of[found.base] : found.server;
      if (local != kNoIndex) {
        conflict.minePath = SidePath(m_plan.m_local, local);
        conflict.mineUrl = m_l.items[local].url;
      }
      if (server != kNoIndex) {
        conflict.theirsPath = SidePath(m_plan.m_server, server);
        conflict.theirsUrl = m_s.items[server].url;
      }
      std::uint32_t planned = kNoIndex;
      if (found.base != kNoIndex) planned = m_refEntry[found.base];
      if (planned == kNoIndex && local != kNoIndex) planned = m_plan.m_local[local].planned;
      if (planned == kNoIndex && server != kNoIndex) planned = m_plan.m_server[server].planned;
      conflict.path = planned != kNoIndex          ? PlannedPath(m_plan.m_planned, planned)
                      : !conflict.minePath.empty() ? conflict.minePath
                                                   : conflict.theirsPath;
      m_plan.m_conflicts.push_back(std::move(conflict));
    }
  }

  const MergeInput& m_in;
  SyncPlan& m_plan;
  ExclusionPaths m_exclusions;
  std::vector<Item> m_b;
  Side m_l;
  Side m_s;
  std::uint32_t m_refSpace = 0;
  std::vector<Fate> m_fates;
  std::vector<Found> m_found;
  std::vector<Placement> m_placements;
  std::vector<std::uint32_t> m_refEntry;  // per ref: the planned node it became
  std::vector<std::uint32_t> m_refNext;   // per ref: the next ref of the same planned node
  std::vector<std::uint32_t> m_refHead;   // per planned node: its first ref
  std::vector<std::uint32_t> m_refTail;   // and its last
  std::vector<std::uint8_t> m_plannedLink;
  std::vector<std::string_view> m_plannedName;
  std::vector<std::uint32_t> m_queue;  // planned folders whose children are still to be placed
  std::vector<std::uint32_t> m_start;  // per ref: where its placements begin in m_order
  std::vector<std::uint32_t> m_order;  // the placements by the ref of their parent
  std::vector<std::uint8_t> m_consumed;

  struct BaseKeys {
    const std::vector<Item>* items;
    SyncKey operator()(std::uint32_t i) const {
      const Item& item = (*items)[i];
      return {item.parent, item.link, item.name};
    }
  };
  struct PlannedKeys {
    const SyncMerger* merger;
    SyncKey operator()(std::uint32_t i) const {
      return {merger->m_plan.m_planned[i].parent, merger->m_plannedLink[i] != 0,
              merger->m_plannedName[i]};
    }
  };
  SyncKeyIndex<BaseKeys> m_baseIndex{BaseKeys{&m_b}};
  SyncKeyIndex<PlannedKeys> m_children{PlannedKeys{this}};
};

SyncPlan MergeThreeWays(const MergeInput& input) {
  SyncPlan plan;
  SyncMerger(input, plan).Run();
  return plan;
}

namespace {

template <typename Nodes>
std::string PathUp(const Nodes& nodes, std::uint32_t index) {
  std::vector<std::string_view> names;
  for (std::uint32_t i = index; i != kNoIndex && nodes[i].parent != kNoIndex; i = nodes[i].parent) {
    names.push_back(nodes[i].node->Name());
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += *it;
  }
  return path;
}

}  // namespace

std::string SidePath(std::span<const SideNode> side, std::uint32_t index) {
  return PathUp(side, index);
}

std::string PlannedPath(std::span<const PlannedNode> planned, std::uint32_t index) {
  return PathUp(planned, index);
}
