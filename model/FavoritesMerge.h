#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "model/FavoriteNode.h"
#include "model/FavoritesTree.h"
#include "model/SyncTarget.h"

// One thing a synchronisation did (or, in a dry run, would do) to a node. The views are valid
// during the call that hands it over only.
struct SyncChange {
  enum class Kind { kFolderAdded, kLinkAdded, kAddressReplaced, kLeftAlone, kNotWritten };
  static constexpr std::size_t kKinds = 5;

  Kind kind;
  const FavoriteNode* node;  // the node it is about; NodePath names it
  std::string_view url;      // the address written (links)
  std::string_view oldUrl;   // kAddressReplaced, and kLeftAlone for a kept address: the old one
  SyncReason reason = SyncReason::kNone;  // kLeftAlone, kNotWritten: why
  std::string_view system;                // the system's words, for the reasons that have them
  bool IsLink() const { return node->IsLink(); }
};

// Whoever wants to know what a synchronisation does: told of each change as it happens, and
// asked now and then whether to go on.
class SyncReport {
 public:
  virtual ~SyncReport() = default;
  virtual void Add(const SyncChange& change) = 0;
  // Asked after every few nodes with the number looked at so far; true stops the merge there
  // (what was written stays).
  virtual bool Stop(std::size_t visited) {
    static_cast<void>(visited);
    return false;
  }
  // A copy of a server node, with everything below it, was added to the local tree; it is
  // written next (as far as the target takes it).
  virtual void Appended(const FavoriteNode* copy) { static_cast<void>(copy); }
};

// A report that only counts.
class SyncCounts : public SyncReport {
 public:
  void Add(const SyncChange& change) override { ++m_counts[static_cast<std::size_t>(change.kind)]; }
  std::size_t Count(SyncChange::Kind kind) const {
    return m_counts[static_cast<std::size_t>(kind)];
  }

 private:
  std::array<std::size_t, SyncChange::kKinds> m_counts{};
};

// The path of the node below the root, names joined by "/" ("News/Daily"); empty for the root.
std::string NodePath(const FavoriteNode* node);

// Synchronisation: the checked children of the server root that the local tree's root lacks are
// copied into the local tree and put into the target, which stands at the Favorites folder;
// matching ones are merged level by level. An unchecked node is left out wherever it lies, also
// inside a folder that is missing locally. Nothing is ever deleted, renamed or moved; a replaced
// address is the one change to an existing file, and the target keeps the old content
// recoverable. The server tree is left as it was. False when the report stopped it.
bool MergeFavorites(FavoritesTree& local, const FavoriteNode* serverRoot, SyncTarget& target,
                    SyncReport* report = nullptr);
