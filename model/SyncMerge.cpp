// The three-way merge of "Sync". Every tree is first laid out flat in preorder; nodes are then
// matched to the base (by path, a link by its address, a folder by the links that went with it);
// each base node's fate is decided from its two sides; a folder one side deleted that the other
// still needs becomes a conflict; and the merged tree is built from the top down, folder by
// folder, from everything that stays. Tables of indexes keyed by (parent, kind, name) do the
// lookups: a few allocations for a tree of any size, no recursion at any depth.
#include "model/SyncMerge.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <utility>

#include "model/SyncExclusionPaths.h"
#include "model/SyncKeys.h"
#include "model/TreeWalk.h"

namespace {

// One node of a tree laid out flat: 24 bytes, its name and address read from the node's text.
struct Item {
  const FavoriteNode* node = nullptr;
  std::uint32_t parent = kNoIndex;
  std::uint32_t nameSize = 0;
  bool link = false;
  bool skip = false;       // not merged: excluded, a base duplicate, or below a link
  bool excluded = false;   // at or below an excluded path
  bool byPath = false;     // sides: matched at the base's own path
  bool dropped = false;    // sides: new, but left out by a choice
  bool duplicate = false;  // this machine: a second link of one name in one folder

  std::string_view Name() const {
    return node ? std::string_view(node->text.data(), nameSize) : std::string_view();
  }
  std::string_view Url() const {
    return link ? node->text.substr(nameSize + 1) : std::string_view();
  }
};

// Lays the tree out in preorder; items[0] is the root (a bare one for a missing tree). Nodes at
// an excluded path are marked (with everything below them). laid(index) is called for each node
// once it is laid out, its parent before it.
template <typename Laid>
void Flatten(const FavoritesTree* tree, const ExclusionPaths& exclusions, std::vector<Item>& items,
             Laid laid) {
  items.clear();
  items.emplace_back();
  if (!tree || tree->Empty()) return;
  items.reserve(tree->NodeCount());
  items[0].node = tree->Root();
  items[0].nameSize = static_cast<std::uint32_t>(tree->Root()->Name().size());
  const bool exclude = !exclusions.Empty();
  std::vector<std::uint32_t> trie;  // per item: where it stands in the exclusion paths
  if (exclude) trie.push_back(0);
  // The siblings still to lay out, each run with its parent.
  std::vector<std::pair<const FavoriteNode*, std::uint32_t>> pending{{tree->Root()->firstChild, 0}};
  while (!pending.empty()) {
    const FavoriteNode* node = pending.back().first;
    if (!node) {
      pending.pop_back();
      continue;
    }
    const std::uint32_t parent = pending.back().second;
    pending.back().first = node->nextSibling;
    const auto index = static_cast<std::uint32_t>(items.size());
    Item& item = items.emplace_back();
    const Item& up = items[parent];
    const std::size_t sep = node->text.find(FavoriteNode::kUrlSeparator);
    item.node = node;
    item.parent = parent;
    item.link = sep != std::string_view::npos;
    item.nameSize = static_cast<std::uint32_t>(item.link ? sep : node->text.size());
    // A link is a file: nothing can lie below it.
    item.skip = up.skip || up.link;
    item.excluded = up.excluded;
    if (exclude) {
      std::uint32_t at = trie[parent];
      if (at != kNoIndex) at = exclusions.Child(at, item.Name());
      if (at != kNoIndex && exclusions.Excluded(at)) item.excluded = true;
      trie.push_back(at);
    }
    laid(index);
    if (node->firstChild) pending.emplace_back(node->firstChild, index);
  }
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
    std::vector<std::uint32_t> match;      // per item: the base item it is, kNoIndex: new
    std::vector<std::uint32_t> of;         // per base item: the item that is it, kNoIndex: none
    std::vector<std::uint32_t> unmatched;  // usable items not at any base path
    std::uint32_t refBase = 0;             // the ref of its item i is refBase + i when new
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
    // The server's node as it is at its own path under the base folder of its parent ref: no
    // other such placement of that ref has its name, so alone they need no look for collisions.
    bool plain;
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

  // The base laid out and indexed by path; then each side laid out and matched to it by path as
  // it goes, its parents first.
  void LayOut() {
    if (m_in.base && !m_in.base->Empty()) m_baseIndex.Reserve(m_in.base->NodeCount());
    Flatten(m_in.base, m_exclusions, m_b, [&](std::uint32_t i) {
      Item& item = m_b[i];
      // An excluded base node, or a second one of the same key, takes no part; a skipped folder
      // takes what is below it along.
      if (item.excluded) {
        item.skip = true;
        m_plan.m_hasExclusions = true;
      }
      if (!item.skip && m_baseIndex.Add(i) != kNoIndex) item.skip = true;
    });
    const auto nb = static_cast<std::uint32_t>(m_b.size());
    m_l.local = true;
    m_l.deletionsCount = m_in.localDeletionsCount;
    m_s.deletionsCount = m_in.serverDeletionsCount;
    LayOutSide(m_l, m_in.local);
    LayOutSide(m_s, m_in.server);
    m_l.refBase = nb;
    m_s.refBase = nb + static_cast<std::uint32_t>(m_l.items.size());
    m_refSpace = m_s.refBase + static_cast<std::uint32_t>(m_s.items.size());
  }

  void LayOutSide(Side& side, const FavoritesTree* tree) {
    side.of.assign(m_b.size(), kNoIndex);
    side.of[0] = 0;
    side.match.assign(tree && !tree->Empty() ? tree->NodeCount() : 1, kNoIndex);
    side.match[0] = 0;
    Flatten(tree, m_exclusions, side.items, [&](std::uint32_t i) {
      Item& item = side.items[i];
      if (item.excluded) {
        item.skip = true;
        m_plan.m_hasExclusions = true;
      }
      if (!item.skip && !MatchAtPath(side, i)) side.unmatched.push_back(i);
    });
  }

  bool Usable(const Side& side, std::uint32_t i) const { return !side.items[i].skip; }

  // Matches the item to the base node at its path, when its parent is matched.
  bool MatchAtPath(Side& side, std::uint32_t i) {
    const Item& item = side.items[i];
    const std::uint32_t parent = side.match[item.parent];
    if (parent == kNoIndex) return false;
    const std::uint32_t b = m_baseIndex.Find({parent, item.link, item.Name()});
    if (b == kNoIndex || side.of[b] != kNoIndex) return false;
    side.match[i] = b;
    side.of[b] = i;
    side.items[i].byPath = true;
    return true;
  }

  // The ref under which a node of this side whose parent is that item goes.
  std::uint32_t RefOf(const Side& side, std::uint32_t item) const {
    if (item == 0) return 0;
    const std::uint32_t b = side.match[item];
    return b != kNoIndex ? b : side.refBase + item;
  }

  // After the matching by path (as the side was laid out): moves.
  void Match(Side& side) {
    bool links = false;
    bool folders = false;
    for (const std::uint32_t i : side.unmatched) (side.items[i].link ? links : folders) = true;
    // A link missing at its base path that this side has under another path: moved.
    if (links) MatchMovedLinks(side);
    // A folder missing at its base path whose links went to a new folder of this side: moved;
    // what lies below it is then at its base paths.
    for (int round = 0; folders && round < 64 && MatchMovedFolders(side); ++round) {
      for (const std::uint32_t i : side.unmatched) {
        if (side.match[i] == kNoIndex) MatchAtPath(side, i);
      }
    }
  }

  // The path of an item of a side, for an order that does not depend on the side's order.
  static std::string ItemPath(const std::vector<Item>& items, std::uint32_t i) {
    std::vector<std::string_view> names;
    for (; i != 0 && i != kNoIndex; i = items[i].parent) names.push_back(items[i].Name());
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

  // True when any pair was taken.
  bool MatchPairs(Side& side, std::vector<Pair>& pairs) {
    std::sort(pairs.begin(), pairs.end());
    bool any = false;
    for (const Pair& pair : pairs) {
      if (side.match[pair.item] != kNoIndex || side.of[pair.base] != kNoIndex) continue;
      side.match[pair.item] = pair.base;
      side.of[pair.base] = pair.item;
      any = true;
    }
    return any;
  }

  void MatchMovedLinks(Side& side) {
    // The base links this side has at no path, by address.
    std::unordered_multimap<std::string_view, std::uint32_t> untaken;
    for (std::uint32_t b = 1; b < m_b.size(); ++b) {
      if (!m_b[b].skip && m_b[b].link && side.of[b] == kNoIndex) untaken.emplace(m_b[b].Url(), b);
    }
    if (untaken.empty()) return;
    std::vector<Pair> pairs;
    for (const std::uint32_t i : side.unmatched) {
      const Item& item = side.items[i];
      if (!item.link || side.match[i] != kNoIndex) continue;
      const std::uint32_t parentRef = RefOf(side, item.parent);
      const auto [from, to] = untaken.equal_range(item.Url());
      for (auto it = from; it != to; ++it) {
        const std::uint32_t b = it->second;
        const int score = 2 * (m_b[b].Name() == item.Name()) + (m_b[b].parent == parentRef);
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
          static_cast<int>(count) * 2 + (side.items[vote.first].Name() == m_b[vote.second].Name());
      pairs.push_back({score, ItemPath(side.items, vote.first), ItemPath(m_b, vote.second),
                       vote.first, vote.second});
    }
    return MatchPairs(side, pairs);
  }

  // ---- fates ------------------------------------------------------------------------------

  State StateOf(const Side& side, std::uint32_t b) const {
    State state;
    const std::uint32_t i = side.of[b];
    if (i != kNoIndex) {
      const Item& item = side.items[i];
      state.present = true;
      state.place = {RefOf(side, item.parent), item.Name()};
      state.url = item.Url();
      state.node = item.node;
    } else if (!side.deletionsCount) {
      state = BaseState(b);
    }
    return state;
  }

  State BaseState(std::uint32_t b) const {
    return {true, {m_b[b].parent, m_b[b].Name()}, m_b[b].Url(), m_b[b].node};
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
      const std::uint32_t li = m_l.of[b];
      const std::uint32_t si = m_s.of[b];
      if (li != kNoIndex && si != kNoIndex && m_l.items[li].byPath && m_s.items[si].byPath) {
        // Both sides at the base's own path (the common case): only an address can differ, and
        // with one name the texts are equal when the addresses are.
        const Item& l = m_l.items[li];
        const Item& s = m_s.items[si];
        if (l.node->text == s.node->text) {
          Keep(fate, {true, {m_b[b].parent, s.Name()}, s.Url(), s.node});
          continue;
        }
        if (!m_b[b].link || l.Url() == s.Url() || l.Url() == m_b[b].Url()) {
          Keep(fate, {true, {m_b[b].parent, s.Name()}, s.Url(), s.node});
          continue;
        }
        if (s.Url() == m_b[b].Url()) {
          Keep(fate, {true, {m_b[b].parent, l.Name()}, l.Url(), l.node});
          continue;
        }
      }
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
        if (side->match[i] != kNoIndex || side->items[i].dropped) continue;
        const bool carried = !side->local && side->items[i].excluded;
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
          const bool dropped =
              ref >= m_s.refBase ? m_s.items[side].dropped : m_l.items[side].dropped;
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

  // Whether a base folder is gone, or kept where the server copy does not have it: only then can
  // a folder be needed by what stays, or folders end up inside each other.
  bool FoldersAtRisk() const {
    for (std::uint32_t b = 1; b < m_b.size(); ++b) {
      if (m_b[b].skip || m_b[b].link) continue;
      const Fate& fate = m_fates[b];
      if (!fate.kept || fate.container) return true;
      if (m_s.of[b] == kNoIndex || fate.place != StateOf(m_s, b).place) return true;
    }
    return false;
  }

  void FolderConflicts() {
    if (!FoldersAtRisk()) return;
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
      // Its subtree: the items after it (preorder) whose parent lies in it.
      std::vector<std::uint8_t> inside{1};
      for (std::uint32_t i = top; i < keeper.items.size(); ++i) {
        if (i > top) {
          const std::uint32_t up = keeper.items[i].parent;
          if (up < top || !inside[up - top]) break;
          inside.push_back(1);
        }
        if (keeper.items[i].skip && !(keeper.items[i].excluded && !keeper.local)) continue;
        const std::uint32_t bb = keeper.match[i];
        if (bb == kNoIndex) {
          if (keeper.items[i].link && !keeper.items[i].excluded) ++changed;
          if (deletion && !keeper.items[i].excluded) keeper.items[i].dropped = true;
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
    if (!FoldersAtRisk()) return;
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
          const State back =
              server.present && server.place != fate.place ? server : BaseState(undo);
          fate.place = back.place;
          fate.text = back.node;
          fate.placeFrom = 0;
          broke = true;
        }
      }
      for (const std::uint32_t r : way) color[r] = 2;
    }
    return broke;
  }

  // ---- the merged tree --------------------------------------------------------------------

  // Puts the placement where it goes now, when its folder is planned already; else it waits
  // for its folder. What goes in order at once keeps the order it would have had waiting.
  void PlaceOrWait(const Placement& p) {
    const std::uint32_t folder = m_refEntry[p.parentRef];
    if (folder != kNoIndex && !m_extra[folder].link) {
      PlaceNow(folder, p);
    } else {
      m_placements.push_back(p);
    }
  }

  // The base node's placement (and its second version), once.
  void PlaceBase(std::uint32_t b, bool now) {
    if (b == kNoIndex || m_b[b].skip || !m_fates[b].kept || m_placed[b]) return;
    m_placed[b] = 1;
    ++m_placedCount;
    const Fate& fate = m_fates[b];
    const std::uint32_t si = m_s.of[b];
    // The server's node as the server has it, at its own path.
    const bool plain = si != kNoIndex && m_s.items[si].byPath && !fate.both &&
                       fate.text == m_s.items[si].node && fate.place.parentRef == m_b[b].parent &&
                       fate.place.name.data() == m_s.items[si].Name().data();
    // The common case, straight in: the server's node where the server has it, its folder
    // planned and nothing there to meet.
    if (plain && now) {
      const std::uint32_t folder = m_refEntry[fate.place.parentRef];
      if (folder != kNoIndex && !m_extra[folder].link && !m_extra[folder].indexed) {
        NewPlain(folder, b, si, fate);
        return;
      }
    }
    const Placement primary{fate.place.parentRef, b,        m_l.of[b], si,
                            fate.place.name,      fate.url, fate.text, m_b[b].link,
                            fate.container,       plain};
    now ? PlaceOrWait(primary) : m_placements.push_back(primary);
    if (fate.both) {
      const Placement second{
          fate.place.parentRef, kNoIndex,       kNoIndex, kNoIndex, fate.place.name,
          fate.otherUrl,        fate.otherText, true,     false,    false};
      now ? PlaceOrWait(second) : m_placements.push_back(second);
    }
  }

  // The server copy's nodes, in its order, each placed at once where its folder is there
  // already (nearly all of them); then what this machine adds, moves or keeps, which waits for
  // its folder.
  void PlaceEverything() {
    m_placed.assign(m_b.size(), 0);
    for (std::uint32_t j = 1; j < m_s.items.size(); ++j) {
      const Item& item = m_s.items[j];
      if (m_s.match[j] != kNoIndex) {
        PlaceBase(m_s.match[j], true);
        continue;
      }
      if ((item.skip && !item.excluded) || item.dropped) continue;
      PlaceOrWait({RefOf(m_s, item.parent), m_s.refBase + j, kNoIndex, j, item.Name(), item.Url(),
                   item.node, item.link, item.excluded, false});
    }
    for (std::uint32_t i = 1; i < m_l.items.size(); ++i) {
      const Item& item = m_l.items[i];
      if (m_l.match[i] != kNoIndex) {
        PlaceBase(m_l.match[i], false);
        continue;
      }
      if (item.skip || item.dropped) continue;
      m_placements.push_back({RefOf(m_l, item.parent), m_l.refBase + i, i, kNoIndex, item.Name(),
                              item.Url(), item.node, item.link, false, false});
    }
    // What neither side holds as it is (kept for either side's deletions not counting).
    if (m_placedCount < m_keptCount) {
      for (std::uint32_t b = 1; b < m_b.size(); ++b) PlaceBase(b, false);
    }
  }

  // A new planned node under the parent. claimed: its key is in the children's index already.
  std::uint32_t NewPlanned(std::uint32_t parent, const Placement& p, std::string_view name,
                           bool claimed = false) {
    FavoriteNode* parentNode = m_plan.m_planned[parent].node;
    FavoriteNode* node;
    // A node whose text is exactly this one lends it (p.text always is); a new name is copied.
    assert(!p.text || (p.text->Name() == p.name && p.text->Url() == p.url));
    if (p.text && name.data() == p.name.data()) {
      node = m_plan.m_result.AddNodeInPlace(parentNode, p.text->text);
    } else if (p.link) {
      node = m_plan.m_result.AddLink(parentNode, name, p.url);
    } else {
      node = m_plan.m_result.AddNode(parentNode, name);
    }
    const auto index = static_cast<std::uint32_t>(m_plan.m_planned.size());
    m_plan.m_planned.push_back({node, parent, p.local, p.server, p.carried});
    Planned& extra = m_extra.emplace_back();
    extra.nameSize = static_cast<std::uint32_t>(name.size());
    extra.link = p.link;
    extra.nextSibling = m_extra[parent].firstChild;
    m_extra[parent].firstChild = index;
    if (!claimed && m_extra[parent].indexed) m_children.Add(index);
    if (p.ref != kNoIndex) Attach(index, p.ref);
    if (!p.link) m_queue.push_back(index);
    return index;
  }

  // NewPlanned for a plain placement: the server's node, its text lent.
  void NewPlain(std::uint32_t folder, std::uint32_t b, std::uint32_t si, const Fate& fate) {
    FavoriteNode* node =
        m_plan.m_result.AddNodeInPlace(m_plan.m_planned[folder].node, m_s.items[si].node->text);
    const auto index = static_cast<std::uint32_t>(m_plan.m_planned.size());
    m_plan.m_planned.push_back({node, folder, m_l.of[b], si, fate.container});
    Planned& extra = m_extra.emplace_back();
    extra.nameSize = m_s.items[si].nameSize;
    extra.link = m_b[b].link;
    extra.nextSibling = m_extra[folder].firstChild;
    m_extra[folder].firstChild = index;
    Attach(index, b);
    if (!extra.link) m_queue.push_back(index);
  }

  // Puts the planned folder's children into the index, from now on where collisions may come.
  void EnsureIndexed(std::uint32_t folder) {
    if (m_extra[folder].indexed) return;
    m_extra[folder].indexed = true;
    for (std::uint32_t c = m_extra[folder].firstChild; c != kNoIndex; c = m_extra[c].nextSibling) {
      m_children.Add(c);
    }
  }

  // Refs join a planned folder in the order they come, so its children keep the order of the
  // side that placed it first (the server's, where it has the folder).
  void Attach(std::uint32_t planned, std::uint32_t ref) {
    m_refEntry[ref] = planned;
    Planned& extra = m_extra[planned];
    if (extra.refHead == kNoIndex) {
      extra.refHead = ref;
    } else {
      m_refNext[extra.refTail] = ref;
    }
    extra.refTail = ref;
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
    if (m_extra[planned].link) {
      text += FavoriteNode::kUrlSeparator;
      text += url;
    }
    node.node->text = m_plan.m_result.KeepBytes(std::move(text));
    m_extra[planned].nameSize = static_cast<std::uint32_t>(node.node->Name().size());
    m_children.Add(planned);
  }

  // The local node at this place already (its parent is the planned folder's local node).
  bool LocalInPlace(std::uint32_t parent, std::uint32_t local, std::string_view name) const {
    if (local == kNoIndex) return false;
    const Item& item = m_l.items[local];
    return item.Name() == name && item.parent == m_plan.m_planned[parent].local;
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
                                 m_l.items[p.local].Name() == m_l.items[there.local].Name();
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
      // Another ref's children join: they may meet the ones there.
      EnsureIndexed(existing);
      if (p.ref != kNoIndex) Attach(existing, p.ref);
      joinSides(p.local, p.server);
      // Its children join the folder's, also when the folder's own ones are placed already.
      m_queue.push_back(existing);
      return;
    }
    if (sameLocalFolder) {
      // Two files of one name here (another extension): the second is left alone.
      m_l.items[p.local].duplicate = true;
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
    const std::uint32_t thereRef = m_extra[existing].refHead;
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
    for (std::uint32_t b = 1; b < m_b.size(); ++b) m_keptCount += !m_b[b].skip && m_fates[b].kept;
    m_refEntry.assign(m_refSpace, kNoIndex);
    m_refNext.assign(m_refSpace, kNoIndex);
    const std::size_t expected = m_s.items.size() + m_l.items.size() / 8 + 16;
    m_plan.m_planned.reserve(expected);
    m_extra.reserve(expected);

    const FavoriteNode* serverRoot =
        m_in.server && !m_in.server->Empty() ? m_in.server->Root() : nullptr;
    FavoriteNode* root = m_plan.m_result.AddNode(
        nullptr, serverRoot && !serverRoot->text.empty() ? serverRoot->text : "Favorites");
    m_plan.m_planned.push_back({root, kNoIndex, 0, serverRoot ? 0u : kNoIndex, false});
    m_extra.emplace_back();
    Attach(0, 0);
    m_queue.push_back(0);
    PlaceEverything();

    // What waits, by the ref of its folder, in the order made (a counting sort).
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
    Drain();
    // A safety net: whatever found no folder is kept at the top rather than lost.
    for (bool again = true; again;) {
      again = false;
      for (std::uint32_t i = 0; i < m_placements.size(); ++i) {
        if (m_consumed[i]) continue;
        const std::uint32_t parent = m_refEntry[m_placements[i].parentRef];
        if (parent != kNoIndex && !m_extra[parent].link) {
          m_queue.push_back(parent);
          Drain();
        }
        if (!m_consumed[i]) {
          EnsureIndexed(0);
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

  // Puts the placement into the planned folder: a new node, or one with a node there already.
  void PlaceNow(std::uint32_t folder, const Placement& p) {
    if (p.plain && !m_extra[folder].indexed) {
      NewPlanned(folder, p, p.name);
      return;
    }
    EnsureIndexed(folder);
    const std::uint32_t existing = m_children.Claim(
        {folder, p.link, p.name}, static_cast<std::uint32_t>(m_plan.m_planned.size()));
    if (existing == kNoIndex) {
      NewPlanned(folder, p, p.name, true);
    } else {
      Collide(folder, existing, p);
    }
  }

  // Places the children of every planned folder in the queue.
  void Drain() {
    for (std::size_t q = 0; q < m_queue.size(); ++q) {
      const std::uint32_t folder = m_queue[q];
      for (std::uint32_t ref = m_extra[folder].refHead; ref != kNoIndex; ref = m_refNext[ref]) {
        for (std::uint32_t k = m_start[ref]; k < m_start[ref + 1]; ++k) {
          if (m_consumed[m_order[k]]) continue;
          m_consumed[m_order[k]] = 1;
          PlaceNow(folder, m_placements[m_order[k]]);
        }
      }
    }
    m_queue.clear();
  }

  // ---- the plan's last parts ---------------------------------------------------------------

  // The sides' nodes as the plan shows them, with what became of each, and the counts.
  static void FillSide(const Side& side, std::vector<SideNode>& nodes, std::size_t& links,
                       std::size_t& deleted) {
    for (std::uint32_t i = 0; i < side.items.size(); ++i) {
      const Item& item = side.items[i];
      SideNode& node = nodes[i];
      node.node = item.node;
      node.parent = item.parent;
      if (item.excluded) {
        node.role = SideNode::Role::kExcluded;
      } else if (item.skip || item.duplicate) {
        node.role = SideNode::Role::kDuplicate;
      } else if (i > 0 && item.link) {
        ++links;
        deleted += node.planned == kNoIndex;
      }
    }
  }

  void Finish() {
    m_plan.m_local.resize(m_l.items.size());
    m_plan.m_server.resize(m_s.items.size());
    for (std::uint32_t p = 0; p < m_plan.m_planned.size(); ++p) {
      const PlannedNode& node = m_plan.m_planned[p];
      if (node.local != kNoIndex) m_plan.m_local[node.local].planned = p;
      if (node.server != kNoIndex) m_plan.m_server[node.server].planned = p;
    }
    FillSide(m_l, m_plan.m_local, m_plan.m_localLinks, m_plan.m_localLinksDeleted);
    FillSide(m_s, m_plan.m_server, m_plan.m_serverLinks, m_plan.m_serverLinksDeleted);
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
        conflict.mineUrl = m_l.items[local].Url();
      }
      if (server != kNoIndex) {
        conflict.theirsPath = SidePath(m_plan.m_server, server);
        conflict.theirsUrl = m_s.items[server].Url();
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
  // What the merge keeps of each planned node beside the plan's.
  struct Planned {
    std::uint32_t nameSize = 0;        // its name: the start of its node's text
    std::uint32_t refHead = kNoIndex;  // its refs, in the order they came
    std::uint32_t refTail = kNoIndex;
    std::uint32_t firstChild = kNoIndex;  // its children, the last first
    std::uint32_t nextSibling = kNoIndex;
    bool link = false;
    bool indexed = false;  // a folder whose children are in m_children
  };
  std::vector<Planned> m_extra;
  std::vector<std::uint32_t> m_queue;  // planned folders whose children are still to be placed
  std::vector<std::uint32_t> m_start;  // per ref: where its placements begin in m_order
  std::vector<std::uint32_t> m_order;  // the placements by the ref of their parent
  std::vector<std::uint8_t> m_consumed;
  std::vector<std::uint8_t> m_placed;  // per base node: placed already
  std::size_t m_placedCount = 0;
  std::size_t m_keptCount = 0;  // base nodes kept, once their fates are settled

  struct BaseKeys {
    const std::vector<Item>* items;
    SyncKey operator()(std::uint32_t i) const {
      const Item& item = (*items)[i];
      return {item.parent, item.link, item.Name()};
    }
  };
  struct PlannedKeys {
    const SyncMerger* merger;
    SyncKey operator()(std::uint32_t i) const {
      const Planned& extra = merger->m_extra[i];
      const PlannedNode& node = merger->m_plan.m_planned[i];
      return {node.parent, extra.link, std::string_view(node.node->text.data(), extra.nameSize)};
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
