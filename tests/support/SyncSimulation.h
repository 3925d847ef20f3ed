#pragma once

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/SyncMachines.h"

// Three machines and a store in memory, edited at random and synced in random order, syncs cut
// off at each of their steps, refused changes and a second machine syncing while another is
// about to replace the server copy. Then every machine syncs twice with no edits between, and
// the schedule checks what a sync must never break:
// - every machine's folder holds what the server copy holds;
// - no address that a user added and no user deleted or changed is missing;
// - every server copy a sync replaced was in the history first (what a sync deletes on a machine
//   goes to its trash by construction of the folder: nothing else removes a link);
// - a third round changes nothing.
namespace testsupport {

class SyncSchedule {
 public:
  // choose: conflicts are decided at random (keep mine, take the server's, keep both) instead of
  // by the default; then a user's choice may lose what the other side did, and only agreement
  // is checked, not the addresses.
  explicit SyncSchedule(unsigned seed, bool choose = false) : m_random(seed), m_choose(choose) {
    for (int i = 0; i < 3; ++i) {
      m_machines.push_back(std::make_unique<SyncMachine>(m_store));
      m_machines.back()->folder.random = &m_random;
    }
  }

  // Runs the schedule; empty when every check holds, else what went wrong and the steps taken.
  std::string Run(int steps) {
    for (auto& machine : m_machines) {
      for (int i = Pick(4); i > 0; --i) Edit(*machine);
    }
    for (int step = 0; step < steps; ++step) {
      SyncMachine& machine = *m_machines[Pick(3)];
      if (Pick(100) < 55) {
        for (int i = 1 + Pick(3); i > 0; --i) Edit(machine);
      } else {
        Disrupt(machine);
        Log("sync " + Name(machine));
        commands::SyncBothWaysOptions options;
        if (m_choose) {
          options.onConflict = static_cast<commands::OnConflict>(Pick(4));
          machine.owner.conflictAnswer = static_cast<ConflictChoice>(Pick(3));
        }
        const bool cutAfterReplace = machine.cutAt == commands::SyncStep::kReplaced;
        machine.Sync(options);
        m_said += machine.owner.status;
        if (cutAfterReplace && !m_store.beforeReplace) {
          // Both sides made the same changes: the next sync finds agreement and changes nothing.
          const int version = m_store.version;
          const std::string copy = m_store.bytes.value_or("");
          const std::string base = machine.base.value_or("(none)");
          const std::string said = machine.owner.status;
          std::string folder;
          for (const std::string& line : Lines(machine.folder.Scan())) folder += line + "\n";
          const std::multiset<std::string> before = Lines(machine.folder.Scan());
          Log("sync " + Name(machine) + " again");
          machine.Sync();
          if (machine.owner.status.find("Conflict") != std::string::npos ||
              m_store.version != version || Lines(machine.folder.Scan()) != before) {
            return Failure("the sync after one cut off after its replace changed something: " +
                           machine.owner.status + "\nthe copy before:\n" + copy +
                           "the copy after:\n" + m_store.bytes.value_or("") + "the base:\n" + base +
                           "the cut sync said:\n" + said + "the folder:\n" + folder);
          }
        }
      }
    }
    for (int round = 0; round < 2; ++round) {
      for (auto& machine : m_machines) {
        Log("settle " + Name(*machine));
        if (machine->Sync() != commands::Outcome::kDone) {
          return Failure("a quiet sync failed: " + machine->owner.status);
        }
      }
    }
    const std::multiset<std::string> server = Lines(m_store.bytes);
    for (auto& machine : m_machines) {
      const std::multiset<std::string> local = Lines(machine->folder.Scan());
      if (local != server) {
        return Failure(Name(*machine) + "'s folder is not the server copy:\n" +
                       Diff(local, server));
      }
    }
    std::set<std::string> present;
    for (const std::string& line : server) {
      const std::size_t tab = line.find('\t');
      if (tab != std::string::npos) present.insert(line.substr(tab + 1));
    }
    for (const std::string& url : m_live) {
      if (!present.count(url) && !m_choose) return Failure("lost: " + url);
    }
    if (m_store.unkeptReplacements > 0) return Failure("a replaced copy was not in the history");
    const int version = m_store.version;
    for (auto& machine : m_machines) {
      const std::multiset<std::string> before = Lines(machine->folder.Scan());
      machine->Sync();
      if (Lines(machine->folder.Scan()) != before || m_store.version != version) {
        return Failure("a third sync changed something: " + machine->owner.status);
      }
    }
    return {};
  }

  // Everything the syncs of the schedule said (before the settling rounds).
  const std::string& Said() const { return m_said; }

 private:
  using Node = MemoryFolder::Node;

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

  std::string Name(const SyncMachine& machine) const {
    for (std::size_t i = 0; i < m_machines.size(); ++i) {
      if (m_machines[i].get() == &machine) return std::string(1, static_cast<char>('A' + i));
    }
    return "?";
  }

  void Log(const std::string& line) { m_log += line + "\n"; }

  std::string Failure(const std::string& what) {
    std::string out = what + "\nserver copy:\n";
    for (const std::string& line : Lines(m_store.bytes)) out += "  " + line + "\n";
    return out + "steps:\n" + m_log;
  }

  static std::string Diff(const std::multiset<std::string>& a,
                          const std::multiset<std::string>& b) {
    std::string out;
    for (const std::string& line : a) {
      if (!b.count(line)) out += "  only here: " + line + "\n";
    }
    for (const std::string& line : b) {
      if (!a.count(line)) out += "  only on the server: " + line + "\n";
    }
    return out;
  }

  // Names that differ only in case, hold dots, or start with one.
  std::string NewName() {
    static const char* const kNames[] = {"News", "news",  "NEWS",  "Tech.News", "tech.news",
                                         "a.b",  "a",     "Daily", "daily",     ".hidden",
                                         "x y",  "b.c.d", "Mail",  "mail",      "Z"};
    return kNames[Pick(static_cast<int>(std::size(kNames)))];
  }

  std::string NewUrl() { return "http://site.example/" + std::to_string(++m_urls); }

  // Every node below the root, and every folder including the root.
  static void Collect(Node& root, std::vector<Node*>& nodes, std::vector<Node*>& folders) {
    std::vector<Node*> pending{&root};
    folders.push_back(&root);
    while (!pending.empty()) {
      Node* node = pending.back();
      pending.pop_back();
      for (auto& [name, child] : node->children) {
        nodes.push_back(child.get());
        if (!child->link) {
          folders.push_back(child.get());
          pending.push_back(child.get());
        }
      }
    }
  }

  static std::string FileName(const Node* node) {
    for (const auto& [name, child] : node->parent->children) {
      if (child.get() == node) return name;
    }
    return {};
  }

  static void Forget(const Node* node, std::set<std::string>& live) {
    std::vector<const Node*> pending{node};
    while (!pending.empty()) {
      const Node* n = pending.back();
      pending.pop_back();
      if (n->link) live.erase(n->url);
      for (const auto& [name, child] : n->children) pending.push_back(child.get());
    }
  }

  // One edit by the user of the machine, straight on its folder.
  void Edit(SyncMachine& machine) {
    std::vector<Node*> nodes;
    std::vector<Node*> folders;
    Collect(machine.folder.root, nodes, folders);
    Node* folder = folders[Pick(static_cast<int>(folders.size()))];
    const int what = Pick(100);
    const std::string name = NewName();
    if (what < 30 || nodes.empty()) {
      const bool link = what < 22 || nodes.empty();
      const std::string file = link ? name + ".url" : name;
      if (folder->children.count(file)) return;
      auto node = std::make_unique<Node>();
      node->parent = folder;
      node->link = link;
      if (link) {
        node->url = NewUrl();
        m_live.insert(node->url);
      }
      Log(Name(machine) + " adds " + MemoryFolder::PathOf(folder) + "/" + file);
      folder->children[file] = std::move(node);
      return;
    }
    Node* node = nodes[Pick(static_cast<int>(nodes.size()))];
    const std::string file = FileName(node);
    if (what < 45) {
      Log(Name(machine) + " deletes " + MemoryFolder::PathOf(node));
      Forget(node, m_live);
      node->parent->children.erase(file);
      return;
    }
    if (what < 60 && node->link) {
      Log(Name(machine) + " re-addresses " + MemoryFolder::PathOf(node));
      m_live.erase(node->url);
      node->url = NewUrl();
      m_live.insert(node->url);
      return;
    }
    if (what < 68 && what >= 65) {
      // Two of one kind in one folder swap names.
      Node* other = nullptr;
      for (auto& [otherName, child] : node->parent->children) {
        if (child.get() != node && child->link == node->link) other = child.get();
      }
      if (!other) return;
      const std::string otherFile = FileName(other);
      Log(Name(machine) + " swaps " + MemoryFolder::PathOf(node) + " and " +
          MemoryFolder::PathOf(other));
      auto& children = node->parent->children;
      std::swap(children.at(file), children.at(otherFile));
      return;
    }
    if (what < 65 && node->link) {
      // A copy under another name: the same address twice (not counted as anyone's).
      const std::string copy = name + ".url";
      if (folder->children.count(copy)) return;
      auto twin = std::make_unique<Node>();
      twin->parent = folder;
      twin->link = true;
      twin->url = node->url;
      Log(Name(machine) + " copies " + MemoryFolder::PathOf(node) + " to " +
          MemoryFolder::PathOf(folder) + "/" + copy);
      folder->children[copy] = std::move(twin);
      return;
    }
    // Rename in place, or move to another folder (not into itself).
    Node* target = what < 82 ? node->parent : folder;
    for (const Node* n = target; n; n = n->parent) {
      if (n == node) return;
    }
    const std::string newFile = what < 82 || Pick(2) ? (node->link ? name + ".url" : name) : file;
    if (target->children.count(newFile)) return;
    Log(Name(machine) + " moves " + MemoryFolder::PathOf(node) + " to " +
        MemoryFolder::PathOf(target) + "/" + newFile);
    std::unique_ptr<Node> moved = std::move(node->parent->children.at(file));
    node->parent->children.erase(file);
    moved->parent = target;
    target->children[newFile] = std::move(moved);
  }

  // What may go wrong in the next sync of the machine.
  void Disrupt(SyncMachine& machine) {
    const int what = Pick(100);
    if (what < 60) return;
    if (what < 75) {
      static const commands::SyncStep kSteps[] = {commands::SyncStep::kFetched,
                                                  commands::SyncStep::kLocalChanged,
                                                  commands::SyncStep::kReplaced};
      machine.cutAt = kSteps[Pick(3)];
      Log("  (cut off at step " + std::to_string(static_cast<int>(*machine.cutAt)) + ")");
    } else if (what < 85) {
      machine.folder.changesLeft = Pick(4);
      Log("  (gone after " + std::to_string(machine.folder.changesLeft) + " changes)");
    } else if (what < 92) {
      machine.folder.refuse = 0.3;
      Log("  (a third of the changes refused)");
    } else {
      SyncMachine* other = m_machines[Pick(3)].get();
      if (other == &machine) return;
      Log("  (" + Name(*other) + " syncs meanwhile)");
      m_store.beforeReplace = [other] {
        if (!other->syncing) other->Sync();
      };
    }
  }

  std::mt19937 m_random;
  bool m_choose;
  MemoryStore m_store;
  std::vector<std::unique_ptr<SyncMachine>> m_machines;
  std::set<std::string> m_live;  // addresses a user added and no user deleted or changed
  int m_urls = 0;
  std::string m_said;
  std::string m_log;
};

}  // namespace testsupport
