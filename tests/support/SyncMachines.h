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
#include "tests/support/MemoryFolder.h"
#include "tests/support/RecordingOwner.h"
#include "tests/support/TreeText.h"

// Machines that sync both ways in memory: a Favorites folder in memory (MemoryFolder), a server
// store with version tokens, and the same sync the command runs (commands::RunSync). A machine
// can be cut off at any step of a sync, lose every change after the k-th, or have changes
// refused.
namespace testsupport {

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
    // A fresh record of this sync; the answers set for it stay.
    const std::optional<ConflictChoice> answer = owner.conflictAnswer;
    const bool decline = owner.declineConflicts;
    const std::deque<bool> answers = owner.answers;
    owner = RecordingOwner();
    owner.conflictAnswer = answer;
    owner.declineConflicts = decline;
    owner.answers = answers;
    const commands::Outcome outcome = commands::RunSync(*this, owner, options, exclusions, summary);
    cutAt.reset();
    owner.conflictAnswer.reset();
    owner.declineConflicts = false;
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

inline std::multiset<std::string> Lines(const std::optional<std::string>& list) {
  FavoritesTree tree;
  if (list) LoadText(tree, *list);
  return Lines(tree);
}

}  // namespace testsupport
