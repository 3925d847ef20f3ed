// The local half of a sync: the Favorites folder made what the plan says. The folder is followed
// in memory as it changes (a node per local node and per node made), so each change knows what
// lies where at that moment; only what the target really did changes that picture.
#include "model/SyncApply.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "model/SyncKeys.h"

namespace {

// One node of the Favorites folder as it is now.
struct Live {
  std::string_view name;
  std::string_view url;
  const FavoriteNode* source = nullptr;  // the scanned node it was (null: made by this sync)
  std::uint32_t parent = kNoIndex;
  std::uint32_t first = kNoIndex;  // children, in a list that a node leaves and joins cheaply
  std::uint32_t last = kNoIndex;
  std::uint32_t prev = kNoIndex;
  std::uint32_t next = kNoIndex;
  std::uint32_t planned = kNoIndex;  // the planned node it is; kNoIndex: it goes
  SideNode::Role role = SideNode::Role::kSynced;
  bool link = false;
  bool gone = false;     // in the trash
  bool indexed = false;  // its children are in the index
};

class Applier {
 public:
  Applier(const SyncPlan& plan, SyncFolderTarget& target, LocalChangeReport& report)
      : m_plan(plan), m_target(target), m_report(report) {}

  LocalOutcome Run(FavoritesTree* now) {
    Load();
    PlaceAll();
    if (!m_outcome.stopped) TrashWhatGoes();
    if (now && (!m_outcome.AsPlanned() || m_plan.HasExclusions())) TreeNow(*now);
    return m_outcome;
  }

 private:
  void Load() {
    const std::span<const SideNode> local = m_plan.Local();
    m_live.resize(local.size());
    for (std::uint32_t i = 0; i < local.size(); ++i) {
      Live& live = m_live[i];
      live.source = local[i].node;
      live.role = local[i].role;
      live.planned = local[i].planned;
      if (live.source) {
        const std::string_view text = live.source->text;
        const std::size_t sep = text.find(FavoriteNode::kUrlSeparator);
        live.link = sep != std::string_view::npos;
        live.name = text.substr(0, sep);
        if (live.link) live.url = text.substr(sep + 1);
      }
      if (i > 0) Join(i, local[i].parent);
    }
    m_liveOf.assign(m_plan.Planned().size(), kNoIndex);
    m_liveOf[0] = 0;
  }

  // ---- the picture of the folder ------------------------------------------------------------

  void Join(std::uint32_t node, std::uint32_t parent) {
    Live& live = m_live[node];
    live.parent = parent;
    live.next = kNoIndex;
    live.prev = m_live[parent].last;
    if (live.prev != kNoIndex) {
      m_live[live.prev].next = node;
    } else {
      m_live[parent].first = node;
    }
    m_live[parent].last = node;
    if (m_live[parent].indexed && Indexable(node)) m_index.Add(node);
  }

  void Leave(std::uint32_t node) {
    Live& live = m_live[node];
    Live& parent = m_live[live.parent];
    if (parent.indexed && Indexable(node)) m_index.Remove(node);
    (live.prev != kNoIndex ? m_live[live.prev].next : parent.first) = live.next;
    (live.next != kNoIndex ? m_live[live.next].prev : parent.last) = live.prev;
    live.prev = live.next = live.parent = kNoIndex;
  }

  bool Indexable(std::uint32_t node) const {
    return !m_live[node].gone && m_live[node].role != SideNode::Role::kDuplicate;
  }

  // What has this kind and name in the folder now.
  std::uint32_t Lookup(std::uint32_t folder, bool link, std::string_view name) {
    if (!m_live[folder].indexed) {
      m_live[folder].indexed = true;
      for (std::uint32_t c = m_live[folder].first; c != kNoIndex; c = m_live[c].next) {
        if (Indexable(c)) m_index.Add(c);
      }
    }
    return m_index.Find({folder, link, name});
  }

  std::uint32_t NewLive(std::uint32_t parent, std::string_view name, std::string_view url,
                        bool link, std::uint32_t planned) {
    const auto node = static_cast<std::uint32_t>(m_live.size());
    Live live;
    live.name = name;
    live.url = url;
    live.link = link;
    live.planned = planned;
    m_live.push_back(live);
    Join(node, parent);
    return node;
  }

  // The names from the Favorites folder down to the node (not included).
  const std::vector<std::string_view>& FolderOf(std::uint32_t folder,
                                                std::vector<std::string_view>& names) const {
    names.clear();
    for (std::uint32_t n = folder; n != 0 && n != kNoIndex; n = m_live[n].parent) {
      names.push_back(m_live[n].name);
    }
    std::reverse(names.begin(), names.end());
    return names;
  }

  std::string PathOf(std::uint32_t folder, std::string_view name) const {
    std::string path;
    std::vector<std::string_view> names;
    for (const std::string_view part : FolderOf(folder, names)) {
      path += part;
      path += '/';
    }
    path += name;
    return path;
  }

  // ---- changes -----------------------------------------------------------------------------

  void Tell(LocalChange& change, bool done) {
    change.done = done;
    if (!done) ++m_outcome.failed;
    m_report.Changed(change);
  }

  bool Tick() {
    if (!m_outcome.stopped && ++m_visited % 256 == 0) m_outcome.stopped = m_report.Stop(m_visited);
    return m_outcome.stopped;
  }

  bool MoveNode(std::uint32_t node, std::uint32_t folder, std::string_view name, bool aside) {
    Live& live = m_live[node];
    LocalChange change{LocalChange::Kind::kMoved};
    change.link = live.link;
    change.url = live.url;
    change.aside = aside;
    change.path = PathOf(live.parent, live.name);
    change.newPath = PathOf(folder, name);
    const bool done = m_target.Move(FolderOf(live.parent, m_from), live.name, live.link, live.url,
                                    FolderOf(folder, m_to), name, change.why);
    if (done) {
      Leave(node);
      m_live[node].name = name;
      Join(node, folder);
    }
    Tell(change, done);
    return done;
  }

  // Counts the synced links in a node's subtree (itself included).
  std::size_t LinksIn(std::uint32_t node) const {
    std::size_t links = 0;
    ForEachIn(node, [&](std::uint32_t n) {
      links += m_live[n].link && m_live[n].role == SideNode::Role::kSynced;
    });
    return links;
  }

  template <typename Visit>
  void ForEachIn(std::uint32_t top, Visit visit) const {
    visit(top);
    for (std::uint32_t n = m_live[top].first; n != kNoIndex;) {
      visit(n);
      if (m_live[n].first != kNoIndex) {
        n = m_live[n].first;
        continue;
      }
      while (n != top && m_live[n].next == kNoIndex) n = m_live[n].parent;
      if (n == top) break;
      n = m_live[n].next;
    }
  }

  bool TrashNode(std::uint32_t node) {
    Live& live = m_live[node];
    LocalChange change{LocalChange::Kind::kTrashed};
    change.link = live.link;
    change.url = live.url;
    change.path = PathOf(live.parent, live.name);
    change.links = LinksIn(node);
    const bool done =
        m_target.Trash(FolderOf(live.parent, m_from), live.name, live.link, live.url, change.why);
    if (done) {
      Leave(node);
      ForEachIn(node, [&](std::uint32_t n) { m_live[n].gone = true; });
    }
    Tell(change, done);
    return done;
  }

  // Whether anything below the node (or it) stays or is excluded: then it can't go whole.
  bool HoldsWhatStays(std::uint32_t node) const {
    bool holds = false;
    ForEachIn(node, [&](std::uint32_t n) {
      holds = holds || m_live[n].planned != kNoIndex || m_live[n].role == SideNode::Role::kExcluded;
    });
    return holds;
  }

  // A name free in the folder for what is moved out of another's way.
  std::string AsideName(std::uint32_t folder, bool link, std::string_view name) {
    std::string candidate;
    for (int n = 1;; ++n) {
      candidate.assign(name);
      candidate += n == 1 ? " (moved aside)" : " (moved aside " + std::to_string(n) + ")";
      if (Lookup(folder, link, candidate) == kNoIndex) return candidate;
    }
  }

  // Clears the name in the folder for `self`: what has it goes to the trash when it goes anyway
  // and holds nothing that stays, else it is moved aside. What is excluded is never moved.
  bool Vacate(std::uint32_t folder, bool link, std::string_view name, std::uint32_t self,
              SyncWhy& why) {
    const std::uint32_t there = Lookup(folder, link, name);
    if (there == kNoIndex || there == self) return true;
    if (m_live[there].role != SideNode::Role::kSynced) {
      why.reason = SyncReason::kSomethingElse;
      return false;
    }
    if (m_live[there].planned == kNoIndex && !HoldsWhatStays(there) && TrashNode(there)) {
      return true;
    }
    const std::string aside = AsideName(folder, link, name);
    m_asideNames.push_back(aside);
    if (MoveNode(there, folder, m_asideNames.back(), true)) return true;
    why.reason = SyncReason::kSomethingElse;
    return false;
  }

  void PlaceAll() {
    const std::span<const PlannedNode> planned = m_plan.Planned();
    for (std::uint32_t p = 1; p < planned.size(); ++p) {
      if (Tick()) return;
      const PlannedNode& node = planned[p];
      if (node.carried) continue;
      const std::uint32_t folder = m_liveOf[node.parent];
      if (folder == kNoIndex) {
        // Its folder could not be made: neither can it (the folder's failure was said).
        ++m_outcome.failed;
        continue;
      }
      const std::string_view name = node.node->Name();
      const std::string_view url = node.node->Url();
      const bool link = node.node->IsLink();
      if (node.local != kNoIndex && !m_live[node.local].gone) {
        const std::uint32_t live = node.local;
        m_liveOf[p] = live;
        if (m_live[live].parent != folder || m_live[live].name != name) {
          LocalChange failed{LocalChange::Kind::kMoved};
          if (!Vacate(folder, link, name, live, failed.why)) {
            failed.link = link;
            failed.url = m_live[live].url;
            failed.path = PathOf(m_live[live].parent, m_live[live].name);
            failed.newPath = PathOf(folder, name);
            Tell(failed, false);
          } else {
            MoveNode(live, folder, name, false);
          }
        }
        if (link && m_live[live].url != url) {
          LocalChange change{LocalChange::Kind::kAddressChanged};
          change.link = true;
          change.url = url;
          change.oldUrl = m_live[live].url;
          change.path = PathOf(m_live[live].parent, m_live[live].name);
          const bool done =
              m_target.ChangeAddress(FolderOf(m_live[live].parent, m_from), m_live[live].name,
                                     m_live[live].url, url, change.why);
          if (done) m_live[live].url = url;
          Tell(change, done);
        }
        continue;
      }
      LocalChange change{link ? LocalChange::Kind::kLinkMade : LocalChange::Kind::kFolderMade};
      change.link = link;
      change.url = url;
      change.path = PathOf(folder, name);
      bool done = Vacate(folder, link, name, kNoIndex, change.why);
      if (done) {
        done = link ? m_target.MakeLink(FolderOf(folder, m_to), name, url, change.why)
                    : m_target.MakeFolder(FolderOf(folder, m_to), name, change.why);
      }
      if (done) m_liveOf[p] = NewLive(folder, name, url, link, p);
      Tell(change, done);
    }
  }

  // What goes: each node of the folder's picture that is planned nowhere, from the top down; a
  // folder whole when nothing in it stays, else what in it goes.
  void TrashWhatGoes() {
    bool any = false;
    for (std::uint32_t n = 1; n < m_live.size() && !any; ++n) {
      any = m_live[n].planned == kNoIndex && m_live[n].role == SideNode::Role::kSynced &&
            m_live[n].source && !m_live[n].gone;
    }
    if (!any) return;
    // Which nodes hold something that stays, from the bottom up.
    std::vector<std::uint8_t> holds(m_live.size(), 0);
    std::vector<std::uint32_t> order;
    order.reserve(m_live.size());
    ForEachIn(0, [&](std::uint32_t n) { order.push_back(n); });
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      const Live& live = m_live[*it];
      if (live.planned != kNoIndex || live.role == SideNode::Role::kExcluded) holds[*it] = 1;
      if (holds[*it] && live.parent != kNoIndex) holds[live.parent] = 1;
    }
    for (const std::uint32_t n : order) {
      if (Tick()) return;
      Live& live = m_live[n];
      if (n == 0 || live.gone || live.role != SideNode::Role::kSynced || !live.source) continue;
      if (live.planned != kNoIndex || holds[n]) continue;
      // Its parent goes whole, or could not go: only the topmost one is trashed.
      const Live& parent = m_live[live.parent];
      if (live.parent != 0 && parent.planned == kNoIndex && !holds[live.parent] &&
          parent.role == SideNode::Role::kSynced && parent.source) {
        continue;
      }
      TrashNode(n);
    }
  }

  // ---- the folder as it is now, for the base ----------------------------------------------

  void TreeNow(FavoritesTree& tree) const {
    tree.Clear();
    FavoriteNode* root = tree.AddNode(nullptr, "Favorites");
    std::vector<FavoriteNode*> made(m_live.size(), nullptr);
    made[0] = root;
    ForEachIn(0, [&](std::uint32_t n) {
      if (n == 0) return;
      const Live& live = m_live[n];
      FavoriteNode* parent = made[live.parent];
      if (!parent || live.gone || live.role != SideNode::Role::kSynced) return;
      const bool same =
          live.source && live.source->Name() == live.name && live.source->Url() == live.url;
      if (same) {
        made[n] = tree.AddNodeInPlace(parent, live.source->text);
      } else {
        made[n] =
            live.link ? tree.AddLink(parent, live.name, live.url) : tree.AddNode(parent, live.name);
      }
    });
  }

  const SyncPlan& m_plan;
  SyncFolderTarget& m_target;
  LocalChangeReport& m_report;
  LocalOutcome m_outcome;
  std::size_t m_visited = 0;
  std::vector<Live> m_live;
  std::vector<std::uint32_t> m_liveOf;   // per planned node: its live node, once there
  std::vector<std::string_view> m_from;  // reused folder names
  std::vector<std::string_view> m_to;
  std::deque<std::string> m_asideNames;  // the names given to nodes moved aside (their bytes)

  struct LiveKeys {
    const std::vector<Live>* live;
    SyncKey operator()(std::uint32_t i) const {
      const Live& node = (*live)[i];
      return {node.parent, node.link, node.name};
    }
  };
  SyncKeyIndex<LiveKeys> m_index{LiveKeys{&m_live}};
};

}  // namespace

LocalOutcome ApplySyncPlan(const SyncPlan& plan, SyncFolderTarget& target,
                           LocalChangeReport& report, FavoritesTree* now) {
  return Applier(plan, target, report).Run(now);
}
