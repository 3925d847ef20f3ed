// Synchronisation: the merge of a server tree into the local tree, and the writing of what it
// adds under the Favorites folder. Both walk with explicit stacks: a server list may describe a
// tree of any depth.
#include "model/FavoritesMerge.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/TreeWalk.h"

std::string NodePath(const FavoriteNode* node) {
  std::vector<std::string_view> names;
  for (const FavoriteNode* n = node; n && n->parent; n = n->parent) names.push_back(n->Name());
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += *it;
  }
  return path;
}

namespace {

using Result = SyncTarget::Result;

// The children of one local folder by their texts, for a folder that many server nodes are
// compared with: open addressing over one table of node pointers, so filling it costs no
// allocation per child and freeing it one. The first child of a text is the one found, as in a
// search in list order.
class ChildIndex {
 public:
  // Room for that many children without growing.
  explicit ChildIndex(std::size_t expected) {
    std::size_t size = 16;
    while (size < expected * 2) size *= 2;
    m_slots.assign(size, nullptr);
  }
  FavoriteNode* Find(std::string_view text) const {
    for (std::size_t i = Start(text);; i = (i + 1) & (m_slots.size() - 1)) {
      if (!m_slots[i] || m_slots[i]->text == text) return m_slots[i];
    }
  }
  void Add(FavoriteNode* node) {
    if ((m_count + 1) * 2 > m_slots.size()) Grow();
    std::size_t i = Start(node->text);
    for (; m_slots[i]; i = (i + 1) & (m_slots.size() - 1)) {
      if (m_slots[i]->text == node->text) return;
    }
    m_slots[i] = node;
    ++m_count;
  }

 private:
  std::size_t Start(std::string_view text) const {
    return std::hash<std::string_view>()(text) & (m_slots.size() - 1);
  }
  void Grow() {
    std::vector<FavoriteNode*> old(m_slots.size() * 2, nullptr);
    old.swap(m_slots);
    m_count = 0;
    for (FavoriteNode* node : old) {
      if (node) Add(node);
    }
  }

  std::vector<FavoriteNode*> m_slots;
  std::size_t m_count = 0;
};

// Counts the nodes looked at and asks the report now and then whether to go on.
class Pace {
 public:
  explicit Pace(SyncReport& report) : m_report(report) {}
  // True once the report said stop.
  bool Tick() {
    if (!m_stopped && ++m_visited % kEvery == 0) m_stopped = m_report.Stop(m_visited);
    return m_stopped;
  }
  bool Stopped() const { return m_stopped; }

 private:
  static constexpr std::size_t kEvery = 256;
  SyncReport& m_report;
  std::size_t m_visited = 0;
  bool m_stopped = false;
};

// Puts the copied nodes into the target and tells the report what happened to each.
class Writer {
 public:
  Writer(SyncTarget& target, SyncReport& report, Pace& pace)
      : m_target(target), m_report(report), m_pace(pace) {}

  bool Enter(const FavoriteNode* folder, bool create) {
    SyncWhy why;
    switch (m_target.EnterFolder(folder->text, create, why)) {
      case Result::kCreated:
        Tell(SyncChange::Kind::kFolderAdded, folder, {}, {}, {});
        return true;
      case Result::kExisted:
        return true;
      default:
        if (create) Tell(SyncChange::Kind::kNotWritten, folder, {}, {}, why);
        return false;
    }
  }
  void Leave() { m_target.LeaveFolder(); }

  void Save(const FavoriteNode* link) {
    SyncWhy why;
    const std::string_view url = link->Url();
    m_oldUrl.clear();
    switch (m_target.SaveLink(link->Name(), url, m_oldUrl, why)) {
      case Result::kCreated:
        Tell(SyncChange::Kind::kLinkAdded, link, url, {}, {});
        break;
      case Result::kReplaced:
        Tell(SyncChange::Kind::kAddressReplaced, link, url, m_oldUrl, {});
        break;
      case Result::kExisted:
        break;
      case Result::kLeftAlone:
        Tell(SyncChange::Kind::kLeftAlone, link, url, m_oldUrl, why);
        break;
      case Result::kFailed:
        Tell(SyncChange::Kind::kNotWritten, link, url, {}, why);
        break;
    }
  }

  // Puts the node in the current folder, and below a folder its subtree without the nodes the
  // user unchecked. A folder that can't be made (or whose name is refused) takes its subtree with
  // it. A link's children are never written: a link is a file, not a folder.
  void Subtree(const FavoriteNode* top) {
    if (top->IsLink()) {
      Save(top);
      return;
    }
    if (!Enter(top, true)) return;
    WalkBelow(
        top,
        [&](const FavoriteNode* node) {
          if (m_pace.Tick() || node->Unchecked()) return false;
          if (node->IsLink()) {
            Save(node);
            return false;
          }
          return Enter(node, true);
        },
        [&](const FavoriteNode*) { Leave(); });
    Leave();
  }

 private:
  void Tell(SyncChange::Kind kind, const FavoriteNode* node, std::string_view url,
            std::string_view oldUrl, const SyncWhy& why) {
    m_report.Add({kind, node, url, oldUrl, why.reason, why.system});
  }

  SyncTarget& m_target;
  SyncReport& m_report;
  Pace& m_pace;
  std::string m_oldUrl;  // reused from link to link
};

class Merger {
 public:
  Merger(FavoritesTree& local, SyncTarget& target, SyncReport& report)
      : m_local(local), m_report(report), m_pace(report), m_writer(target, report, m_pace) {}

  // False when the report stopped it.
  bool Run(const FavoriteNode* server) {
    m_frames.push_back({m_local.Root(), server->firstChild, true});
    while (!m_frames.empty()) {
      Frame& frame = m_frames.back();
      const FavoriteNode* child = frame.next;
      if (child && m_pace.Tick()) break;
      if (!child) {
        if (m_entered > 0 && m_entered == m_frames.size() - 1) {
          m_writer.Leave();
          --m_entered;
        }
        m_frames.pop_back();
        continue;
      }
      frame.next = child->nextSibling;
      if (child->Unchecked()) continue;
      if (FavoriteNode* match = Find(frame.local, child)) {
        const bool writable = frame.writable && !match->IsLink();
        m_frames.push_back({match, child->firstChild, writable});
        continue;
      }
      // Missing here: a copy of the server node with its checked subtree is added and written.
      FavoriteNode* copy = m_local.AppendCopy(frame.local, child, true);
      Appended(frame.local, copy);
      m_report.Appended(copy);
      if (ReachFolder()) m_writer.Subtree(copy);
    }
    return !m_pace.Stopped();
  }

 private:
  // One local folder whose children are being compared with a server node's.
  struct Frame {
    FavoriteNode* local;
    const FavoriteNode* next;  // the server child to look at next
    bool writable;             // false once a folder on the way can't be reached or is a link
  };
  // Short child lists are searched; a longer one gets an index by text that lives for the rest
  // of this merge (first occurrence wins, as in a search in list order), so a folder that many
  // server nodes are compared with costs its length once.
  static constexpr size_t kSearchLimit = 16;

  FavoriteNode* Find(FavoriteNode* parent, const FavoriteNode* node) {
    auto index = m_indexes.find(parent);
    if (index == m_indexes.end()) {
      size_t seen = 0;
      for (FavoriteNode* c = parent->firstChild; c; c = c->nextSibling) {
        if (c->text == node->text) return c;
        if (++seen > kSearchLimit) break;
      }
      if (seen <= kSearchLimit) return nullptr;
      // Room for the server folder's children too, which may all be added: an index that grew
      // to a million entries would stop the merge for a moment at every doubling.
      index = m_indexes.emplace(parent, ChildIndex(parent->childCount + node->parent->childCount))
                  .first;
      for (FavoriteNode* c = parent->firstChild; c; c = c->nextSibling) index->second.Add(c);
    }
    return index->second.Find(node->text);
  }

  void Appended(FavoriteNode* parent, FavoriteNode* node) {
    const auto index = m_indexes.find(parent);
    if (index != m_indexes.end()) index->second.Add(node);
  }

  // Brings the writer down to the innermost frame's folder. Folders on the way are entered only
  // now, when something is to be written in them, and never created: a local folder known by
  // its title alone has no folder of that name on disk.
  bool ReachFolder() {
    if (!m_frames.back().writable) return false;
    while (m_entered < m_frames.size() - 1) {
      if (!m_writer.Enter(m_frames[m_entered + 1].local, false)) {
        for (size_t i = m_entered + 1; i < m_frames.size(); ++i) m_frames[i].writable = false;
        return false;
      }
      ++m_entered;
    }
    return true;
  }

  FavoritesTree& m_local;
  SyncReport& m_report;
  Pace m_pace;
  Writer m_writer;
  std::vector<Frame> m_frames;
  size_t m_entered = 0;  // m_frames[1..m_entered] are the folders the writer has gone down into
  std::unordered_map<const FavoriteNode*, ChildIndex> m_indexes;
};

}  // namespace

bool MergeFavorites(FavoritesTree& local, const FavoriteNode* serverRoot, SyncTarget& target,
                    SyncReport* report) {
  if (local.Empty() || !serverRoot) return true;
  SyncCounts ignored;
  return Merger(local, target, report ? *report : ignored).Run(serverRoot);
}
