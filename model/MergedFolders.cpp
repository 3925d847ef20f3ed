#include "model/MergedFolders.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "model/FavoritesMerge.h"
#include "model/TreeWalk.h"
#include "platform/DirectoryListing.h"
#include "platform/ShortcutFile.h"
#include "platform/WholeFile.h"

namespace {

// Longer paths are left to the scan, which reaches any depth relative to open folders.
constexpr std::size_t kLongestPath = 4000;

// As the scan names a link: the file name without its last extension.
std::string_view Title(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// Names the scan leaves out (see FavoritesScan.cpp).
bool ListCanCarry(std::string_view name) {
  return name.find_first_of("\r\n\x01") == std::string_view::npos && name.front() != '\t';
}

std::size_t Depth(const FavoriteNode* node) {
  std::size_t depth = 0;
  for (; node->parent; node = node->parent) ++depth;
  return depth;
}

class Settler {
 public:
  Settler(FavoritesTree& local, ScanReport& report) : m_local(local), m_report(report) {}

  // Lists the folder and puts its children in the listing's order; false when the listing and
  // the children do not match one to one.
  bool Order(FavoriteNode* folder, const std::string& path) {
    if (!platform::ListDirectory(path, m_entries)) return false;
    // Children by name, each list in the children's order: a name a folder holds twice (a.url
    // and a.lnk) is matched in listing order, as the scan made them.
    m_byName.clear();
    for (FavoriteNode* child = folder->firstChild; child; child = child->nextSibling) {
      m_byName[Key(child->IsLink(), child->Name())].push_back(child);
    }
    m_ordered.clear();
    for (const platform::DirectoryEntry& entry : m_entries) {
      if (!ListCanCarry(entry.name)) continue;
      const std::string_view name =
          entry.isDirectory ? std::string_view(entry.name) : Title(entry.name);
      const auto found = m_byName.find(Key(!entry.isDirectory, name));
      if (found != m_byName.end() && !found->second.empty()) {
        m_ordered.push_back(found->second.front());
        found->second.erase(found->second.begin());
        continue;
      }
      // A folder the tree lacks, or a file that may be a shortcut it lacks: the scan reads every
      // file, and so does this for the ones it can't account for.
      if (entry.isDirectory || IsShortcut(path + "/" + entry.name)) return false;
    }
    if (m_ordered.size() != folder->childCount) return false;
    FavoritesTree::Reorder(folder, m_ordered);
    return true;
  }

  // Reads the folder again with everything below it, in place of its children.
  void Reread(FavoriteNode* folder, const std::string& path) {
    FavoritesTree scanned;
    const ScanReport read = ScanFavorites(scanned, path);
    m_report.unreadableFolders += read.unreadableFolders;
    m_report.unreadableFiles += read.unreadableFiles;
    m_report.tooLarge += read.tooLarge;
    m_report.unlistableNames += read.unlistableNames;
    m_local.DropChildren(folder);
    for (const FavoriteNode* child = scanned.Root()->firstChild; child;
         child = child->nextSibling) {
      m_local.AppendCopy(folder, child);
    }
  }

 private:
  static std::string Key(bool link, std::string_view name) {
    std::string key(1, link ? 'l' : 'f');
    key += name;
    return key;
  }
  bool IsShortcut(const std::string& path) {
    return platform::ReadWholeFile(path, m_content, platform::kMaxShortcutSize) &&
           platform::ParseShortcutUrl(m_content, m_url);
  }

  FavoritesTree& m_local;
  ScanReport& m_report;
  std::vector<platform::DirectoryEntry> m_entries;
  std::unordered_map<std::string, std::vector<FavoriteNode*>> m_byName;
  std::vector<FavoriteNode*> m_ordered;
  std::string m_content;
  std::string m_url;
};

}  // namespace

bool SettleMergedFolders(FavoritesTree& local, const std::string& favoritesFolder,
                         const MergeTrail& trail, ScanReport& report) {
  if (local.Empty() || favoritesFolder.empty()) return true;
  // The nodes named are this tree's, which is ours to change.
  std::unordered_set<FavoriteNode*> unsure;
  for (const FavoriteNode* node : trail.unsure) unsure.insert(const_cast<FavoriteNode*>(node));
  std::unordered_set<FavoriteNode*> folders(unsure.begin(), unsure.end());
  for (const FavoriteNode* copy : trail.added) {
    folders.insert(copy->parent);
    if (copy->IsLink()) continue;
    folders.insert(const_cast<FavoriteNode*>(copy));
    WalkBelow(copy, [&](const FavoriteNode* node) {
      if (node->IsLink()) return false;
      folders.insert(const_cast<FavoriteNode*>(node));
      return true;
    });
  }
  // Outer folders first: one read again takes everything below it along.
  std::vector<std::pair<std::size_t, FavoriteNode*>> byDepth;
  byDepth.reserve(folders.size());
  for (FavoriteNode* folder : folders) byDepth.emplace_back(Depth(folder), folder);
  std::sort(byDepth.begin(), byDepth.end());

  Settler settler(local, report);
  std::unordered_set<const FavoriteNode*> reread;
  for (const auto& [depth, folder] : byDepth) {
    bool below = false;
    for (const FavoriteNode* up = folder->parent; up && !below; up = up->parent) {
      below = reread.contains(up);
    }
    if (below) continue;
    const std::string path =
        folder->parent ? favoritesFolder + "/" + NodePath(folder) : favoritesFolder;
    if (path.size() > kLongestPath) return false;
    if (unsure.contains(folder) || !settler.Order(folder, path)) {
      settler.Reread(folder, path);
      reread.insert(folder);
    }
  }
  // As a scan leaves them: no mark set (a copy under a folder read again is out of the tree).
  for (const FavoriteNode* copy : trail.added) {
    auto* top = const_cast<FavoriteNode*>(copy);
    top->check = 0;
    WalkBelow(top, [](FavoriteNode* node) {
      node->check = 0;
      return true;
    });
  }
  return true;
}
