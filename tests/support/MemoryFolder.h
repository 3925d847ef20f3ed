/*
 * Stands in for the Favorites folder that a sync applies its plan to. A test lays out the starting
 * state with Put, then each SyncFolderTarget call finds its folder or link by path, name and
 * address and checks what must hold before asking Go whether the change may happen. A failed check
 * or a refusal leaves tree, log and trash as they were and puts the reason in SyncWhy. Scan gives
 * the FavoritesTree a real scan would make of the result, for comparison with what the sync
 * expected.
 */
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/FavoritesTree.h"
#include "model/SyncApply.h"
#include "platform/DirectoryListing.h"

// A Favorites folder in memory as a sync changes it: a tree of names, a link a file "Name.url"
// (or any name the scan takes for it) holding its address, case-sensitive as here. Every change a
// sync makes is logged ("move A/x -> B/x"); what goes is kept in its trash. It can refuse changes
// at random, or all of them after the k-th (the process gone).
namespace testsupport {

class MemoryFolder : public SyncFolderTarget {
 public:
  // A folder when link is false, with children keyed by file name; a link when true, holding url
  // and no children. Only root has a null parent.
  struct Node {
    std::string url;
    bool link = false;
    std::map<std::string, std::unique_ptr<Node>> children;  // by file name
    Node* parent = nullptr;
  };

  Node root;
  std::vector<std::string> trash;  // every link that went to the trash: "path\taddress"
  std::vector<std::string> log;    // every change made, in order
  // Example: 2 lets two changes through, then refuses every later one, and Dead() turns true.
  int changesLeft = -1;            // changes that still work (-1: all); then the process is gone
  double refuse = 0;               // the chance that a change is refused
  // Go draws from this whenever refuse is above zero, so it must be set then.
  std::mt19937* random = nullptr;

  bool Dead() const { return changesLeft == 0; }

  // The tree the scan makes of it: folders by name, links by their file names without the last
  // extension, in the listing's order.
  FavoritesTree Scan() const {
    FavoritesTree tree;
    FavoriteNode* top = tree.AddNode(nullptr, "Favorites");
    // A stack of (node here, node in the tree) pairs stands in for recursion; each folder's
    // children are still added in NameBefore order, while sibling folders are expanded last-in
    // first-out.
    std::vector<std::pair<const Node*, FavoriteNode*>> pending{{&root, top}};
    while (!pending.empty()) {
      auto [node, into] = pending.back();
      pending.pop_back();
      std::vector<std::string> names;
      for (const auto& [name, child] : node->children) names.push_back(name);
      // The map holds names in byte order, so they are sorted again the way the listing sorts
      // them.
      std::sort(names.begin(), names.end(), platform::NameBefore);
      for (const std::string& name : names) {
        const Node* child = node->children.at(name).get();
        if (child->link) {
          tree.AddLink(into, Title(name), child->url);
        } else {
          pending.emplace_back(child, tree.AddNode(into, name));
        }
      }
    }
    return tree;
  }

  // Cuts at the last dot only: "a.b.url" gives "a.b", and "notes" stays "notes".
  static std::string Title(const std::string& fileName) {
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
  }

  // Follows the names down from root, and an empty Folder is root itself; a missing name or a link
  // in the way gives null, which callers report as kChanged.
  Node* Reach(Folder folder) {
    Node* node = &root;
    for (const std::string_view name : folder) {
      const auto found = node->children.find(std::string(name));
      if (found == node->children.end() || found->second->link) return nullptr;
      node = found->second.get();
    }
    return node;
  }

  // The file of the link of that name and address.
  static std::string LinkFile(Node* folder, std::string_view name, std::string_view url) {
    // The usual file name is tried first, then any link whose title and address match, so a link
    // kept as "x.website" is found too; the empty string means none.
    const std::string shortcut = std::string(name) + ".url";
    const auto it = folder->children.find(shortcut);
    if (it != folder->children.end() && it->second->link && it->second->url == url) {
      return shortcut;
    }
    for (const auto& [file, child] : folder->children) {
      if (child->link && Title(file) == name && child->url == url) return file;
    }
    return {};
  }

  static std::string PathOf(const Node* node) {
    std::vector<std::string> names;
    // Each step finds the node's name by searching its parent's children, and links go by title,
    // so a link in "A/x.url" reads "A/x".
    for (const Node* n = node; n->parent; n = n->parent) {
      for (const auto& [name, child] : n->parent->children) {
        if (child.get() == n) names.push_back(n->link ? Title(name) : name);
      }
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
      path += (path.empty() ? "" : "/") + *it;
    return path;
  }

  // Only records: every link under node, itself included, goes into trash, and removing the node
  // is left to the caller.
  void ToTrash(const Node* node) {
    std::vector<const Node*> pending{node};
    while (!pending.empty()) {
      const Node* n = pending.back();
      pending.pop_back();
      if (n->link) trash.push_back(PathOf(n) + "\t" + n->url);
      for (const auto& [name, child] : n->children) pending.push_back(child.get());
    }
  }

  bool Go(SyncWhy& why) {
    // A refusal does not count changesLeft down, and -1 is never counted down.
    if (changesLeft == 0 || (refuse > 0 && std::bernoulli_distribution(refuse)(*random))) {
      why.reason = SyncReason::kSystem;
      why.system = "refused";
      return false;
    }
    if (changesLeft > 0) --changesLeft;
    return true;
  }

  static bool Nameable(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
  }

  static std::string Joined(Folder in, std::string_view name) {
    std::string path;
    for (const std::string_view part : in) path += std::string(part) + "/";
    return path + std::string(name);
  }

  // Puts a folder ("A/B/") or a link ("A/x", in the file "x.url") at the path, making the folders
  // on the way: a folder as a test lays it out.
  void Put(const std::string& path, const std::string& url = {}, const std::string& file = {}) {
    // Example: "A/B/" makes A and B and stops with at at the end; "A/x" makes A, then the link
    // "x.url". Folders already there are reused, and a link replaces whatever had its file name.
    Node* node = &root;
    std::size_t at = 0;
    for (std::size_t slash; (slash = path.find('/', at)) != std::string::npos; at = slash + 1) {
      std::unique_ptr<Node>& child = node->children[path.substr(at, slash - at)];
      if (!child) {
        child = std::make_unique<Node>();
        child->parent = node;
      }
      node = child.get();
    }
    if (at == path.size()) return;
    auto link = std::make_unique<Node>();
    link->parent = node;
    link->link = true;
    link->url = url;
    node->children[file.empty() ? path.substr(at) + ".url" : file] = std::move(link);
  }

  bool MakeFolder(Folder in, std::string_view name, SyncWhy& why) override {
    Node* folder = Reach(in);
    // Every check runs before Go, so a call that fails one uses up no change and logs nothing.
    if (!folder || !Nameable(name)) return Because(why, SyncReason::kChanged);
    const auto it = folder->children.find(std::string(name));
    // A folder of that name already there counts as done, with no change; a link under that file
    // name blocks it.
    if (it != folder->children.end()) {
      return !it->second->link || Because(why, SyncReason::kSomethingElse);
    }
    if (!Go(why)) return false;
    log.push_back("make " + Joined(in, name) + "/");
    auto node = std::make_unique<Node>();
    node->parent = folder;
    folder->children[std::string(name)] = std::move(node);
    return true;
  }
  bool MakeLink(Folder in, std::string_view name, std::string_view url, SyncWhy& why) override {
    Node* folder = Reach(in);
    const std::string file = std::string(name) + ".url";
    if (!folder) return Because(why, SyncReason::kChanged);
    const auto it = folder->children.find(file);
    // The same link with the same address already there counts as done; anything else under
    // "name.url" blocks it.
    if (it != folder->children.end()) {
      return (it->second->link && it->second->url == url) ||
             Because(why, SyncReason::kSomethingElse);
    }
    if (!Go(why)) return false;
    log.push_back("make " + Joined(in, name));
    auto node = std::make_unique<Node>();
    node->parent = folder;
    node->link = true;
    node->url = url;
    folder->children[file] = std::move(node);
    return true;
  }
  bool ChangeAddress(Folder in, std::string_view name, std::string_view oldUrl,
                     std::string_view url, SyncWhy& why) override {
    Node* folder = Reach(in);
    // Found by its old address, so a link whose address is no longer oldUrl fails as kChanged.
    const std::string file = folder ? LinkFile(folder, name, oldUrl) : std::string();
    if (file.empty()) return Because(why, SyncReason::kChanged);
    if (!Go(why)) return false;
    log.push_back("address " + Joined(in, name) + ": " + std::string(oldUrl) + " -> " +
                  std::string(url));
    Node* node = folder->children.at(file).get();
    // The old address goes to the trash record before url is overwritten; the link itself stays.
    ToTrash(node);
    node->url = url;
    return true;
  }
  bool Move(Folder from, std::string_view name, bool link, std::string_view url, Folder to,
            std::string_view newName, SyncWhy& why) override {
    Node* source = Reach(from);
    Node* target = Reach(to);
    if (!source || !target) return Because(why, SyncReason::kChanged);
    std::string file(name);
    std::string newFile(newName);
    if (link) {
      file = LinkFile(source, name, url);
      if (file.empty()) return Because(why, SyncReason::kChanged);
      // A renamed link gets a ".url" file; one that keeps its name keeps its file, whatever its
      // extension.
      newFile = newName == name ? file : std::string(newName) + ".url";
    } else {
      const auto it = source->children.find(file);
      if (it == source->children.end() || it->second->link) {
        return Because(why, SyncReason::kChanged);
      }
      if (!Nameable(newName)) return Because(why, SyncReason::kNameRefused);
      // A folder can't go into itself.
      for (const Node* n = target; n; n = n->parent) {
        if (n == it->second.get()) return Because(why, SyncReason::kSystem);
      }
    }
    // This also refuses a move onto itself, since the target then already holds newFile.
    if (target->children.count(newFile)) return Because(why, SyncReason::kSomethingElse);
    if (!Go(why)) return false;
    log.push_back("move " + Joined(from, name) + " -> " + Joined(to, newName));
    // The node leaves the source map before its entry is erased; its subtree moves with it, and
    // only its own parent pointer changes.
    std::unique_ptr<Node> node = std::move(source->children.at(file));
    source->children.erase(file);
    node->parent = target;
    target->children[newFile] = std::move(node);
    return true;
  }
  bool Trash(Folder in, std::string_view name, bool link, std::string_view url,
             SyncWhy& why) override {
    Node* folder = Reach(in);
    if (!folder) return Because(why, SyncReason::kChanged);
    std::string file(name);
    if (link) {
      file = LinkFile(folder, name, url);
      if (file.empty()) return Because(why, SyncReason::kChanged);
    } else {
      const auto it = folder->children.find(file);
      if (it == folder->children.end() || it->second->link) {
        return Because(why, SyncReason::kChanged);
      }
    }
    if (!Go(why)) return false;
    log.push_back("trash " + Joined(in, name));
    // The links are recorded first, since erasing the entry frees the whole subtree.
    ToTrash(folder->children.at(file).get());
    folder->children.erase(file);
    return true;
  }

 private:
  // Returns false so a call site can set the reason and fail in one expression, as in MakeFolder's
  // "!link || Because(...)".
  static bool Because(SyncWhy& why, SyncReason reason) {
    why.reason = reason;
    return false;
  }
};

}  // namespace testsupport
