#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "commands/SyncRun.h"
#include "model/FavoritesList.h"
#include "model/TreeWalk.h"
#include "platform/DirectoryListing.h"
#include "tests/support/RecordingOwner.h"

// Machines that sync both ways in memory: a Favorites folder kept as a tree of names (a link is a
// file "Name.url" holding its address; the folder is case-sensitive, as here), a server store
// with version tokens, and the same sync the command runs (commands::RunSync). A machine can be
// cut off at any step of a sync, lose every change after the k-th, or have changes refused.
namespace testsupport {

class MemoryFolder : public SyncFolderTarget {
 public:
  struct Node {
    std::string url;
    bool link = false;
    std::map<std::string, std::unique_ptr<Node>> children;  // by file name
    Node* parent = nullptr;
  };

  Node root;
  std::vector<std::string> trash;  // every link that went to the trash: "path\taddress"
  int changesLeft = -1;            // changes that still work (-1: all); then the process is gone
  double refuse = 0;               // the chance that a change is refused
  std::mt19937* random = nullptr;

  bool Dead() const { return changesLeft == 0; }

  // The tree the scan makes of it: folders by name, links by their file names without the last
  // extension, in the listing's order.
  FavoritesTree Scan() const {
    FavoritesTree tree;
    FavoriteNode* top = tree.AddNode(nullptr, "Favorites");
    std::vector<std::pair<const Node*, FavoriteNode*>> pending{{&root, top}};
    while (!pending.empty()) {
      auto [node, into] = pending.back();
      pending.pop_back();
      std::vector<std::string> names;
      for (const auto& [name, child] : node->children) names.push_back(name);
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

  static std::string Title(const std::string& fileName) {
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
  }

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

  bool MakeFolder(Folder in, std::string_view name, SyncWhy& why) override {
    Node* folder = Reach(in);
    if (!folder || !Nameable(name)) return Because(why, SyncReason::kChanged);
    const auto it = folder->children.find(std::string(name));
    if (it != folder->children.end()) {
      return !it->second->link || Because(why, SyncReason::kSomethingElse);
    }
    if (!Go(why)) return false;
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
    if (it != folder->children.end()) {
      return (it->second->link && it->second->url == url) ||
             Because(why, SyncReason::kSomethingElse);
    }
    if (!Go(why)) return false;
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
    const std::string file = folder ? LinkFile(folder, name, oldUrl) : std::string();
    if (file.empty()) return Because(why, SyncReason::kChanged);
    if (!Go(why)) return false;
    Node* node = folder->children.at(file).get();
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
    if (target->children.count(newFile)) return Because(why, SyncReason::kSomethingElse);
    if (!Go(why)) return false;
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
    ToTrash(folder->children.at(file).get());
    folder->children.erase(file);
    return true;
  }

 private:
  static bool Because(SyncWhy& why, SyncReason reason) {
    why.reason = reason;
    return false;
  }
};

// The server copy in memory, with its version as the token. Every copy a sync replaces must be
// in the history first: Replace checks it.
class MemoryStore {
 public:
  std::optional<std::string> bytes;
  int version = 0;
  std::vector<std::string> history;     // every copy kept, by every machine
  std::function<void()> beforeReplace;  // runs once, at the next Replace (another machine)
  int unkeptReplacements = 0;           // copies replaced that no history kept

  std::string Token() const { return bytes ? std::to_string(version) : std::string(); }
  Expected<ServerCopy> Fetch() const { return ServerCopy{bytes, Token()}; }
  Expected<std::string> Replace(std::string_view next, const std::string& token) {
    if (beforeReplace) {
      const std::function<void()> other = std::move(beforeReplace);
      beforeReplace = nullptr;
      other();
    }
    if (token != Token()) return Fail(Error::Kind::kChanged, "the server copy has changed");
    if (bytes && std::find(history.begin(), history.end(), *bytes) == history.end()) {
      ++unkeptReplacements;
    }
    bytes = std::string(next);
    ++version;
    return Token();
  }
};

// One machine: its Favorites folder, its base, and the sync as the command runs it.
class SyncMachine : public commands::SyncSides {
 public:
  explicit SyncMachine(MemoryStore& store) : m_store(store) {}

  MemoryFolder folder;
  std::optional<std::string> base;
  std::optional<commands::SyncStep> cutAt;  // the next sync ends there
  RecordingOwner owner;

  // Whether a sync of this machine is running (two never run at once: the state folder's lock).
  bool syncing = false;

  commands::Outcome Sync(commands::SyncBothWaysOptions options = {},
                         std::span<const std::string> exclusions = {},
                         commands::SyncSummary* summary = nullptr) {
    syncing = true;
    const std::optional<ConflictChoice> answer = owner.conflictAnswer;
    owner = RecordingOwner();
    owner.conflictAnswer = answer;
    const commands::Outcome outcome = commands::RunSync(*this, owner, options, exclusions, summary);
    cutAt.reset();
    owner.conflictAnswer.reset();
    folder.changesLeft = -1;
    folder.refuse = 0;
    syncing = false;
    return outcome;
  }

  Expected<ServerCopy> Fetch() override { return m_store.Fetch(); }
  Expected<std::string> Replace(std::string_view bytes, const std::string& token) override {
    return m_store.Replace(bytes, token);
  }
  void TellStoreFailure(const Error& error) override { owner.LogStatus(error.text + "\r\n"); }
  void KeepInHistory(std::string_view copy) override { m_store.history.emplace_back(copy); }
  ScanReport ScanLocal(FavoritesTree& tree) override {
    tree = folder.Scan();
    return {};
  }
  SyncFolderTarget& Folder() override { return folder; }
  std::optional<std::string> ReadBase() override { return base; }
  bool WriteBase(std::string_view bytes) override {
    base = std::string(bytes);
    return true;
  }
  bool Reached(commands::SyncStep step) override { return step != cutAt && !folder.Dead(); }

 private:
  MemoryStore& m_store;
};

// A tree as sorted lines, "path/" for a folder and "path\taddress" for a link: two trees hold
// the same favorites when their lines are equal, whatever their order.
inline std::multiset<std::string> Lines(const FavoritesTree& tree) {
  std::multiset<std::string> lines;
  std::vector<std::pair<const FavoriteNode*, std::string>> pending;
  if (tree.Root()) pending.emplace_back(tree.Root(), "");
  while (!pending.empty()) {
    auto [node, path] = pending.back();
    pending.pop_back();
    for (const FavoriteNode* c = node->firstChild; c; c = c->nextSibling) {
      const std::string at = path + std::string(c->Name());
      if (c->IsLink()) {
        lines.insert(at + "\t" + std::string(c->Url()));
      } else {
        lines.insert(at + "/");
        pending.emplace_back(c, at + "/");
      }
    }
  }
  return lines;
}

inline std::multiset<std::string> Lines(const std::optional<std::string>& list) {
  FavoritesTree tree;
  if (list) LoadText(tree, *list);
  return Lines(tree);
}

}  // namespace testsupport
