#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/FavoritesTree.h"
#include "platform/CommandOwner.h"

// The three-way merge of "Sync": the Favorites folder (local) and the server copy, each compared
// with the base, the tree both last agreed on. Pure and in memory; it plans, the local changes are
// made by ApplySyncPlan (model/SyncApply.h) and the server copy is the plan's result.
//
// A folder or link is known by its path (the names from the root) and its kind; a link that left
// its path is found again by its address (a move), a folder by the links that moved with it. What
// one side changed since the base is taken; what both changed alike is agreement; what they changed
// in different ways is a conflict, which by default keeps both versions: a deletion never wins over
// an edit. Without a base every side's node is new: the merge is a union and deletes nothing.

inline constexpr std::uint32_t kNoIndex = 0xffffffffu;

// A conflict the merge found, as data: the command words it.
struct MergeConflict {
  enum class Kind {
    kTwoAddresses,        // a link has one address here and another on the server
    kDeletedHere,         // deleted here, changed (moved or given another address) on the server
    kDeletedThere,        // deleted on the server, changed here
    kFolderDeletedHere,   // a folder deleted here that the server copy changed inside
    kFolderDeletedThere,  // a folder deleted on the server that was changed inside here
  };
  Kind kind = Kind::kTwoAddresses;
  bool folder = false;
  bool added = false;      // kTwoAddresses: added on both sides (not changed on both)
  std::string path;        // where it stays when both are kept ("News/Daily")
  std::string minePath;    // where this machine has it; empty: deleted here
  std::string theirsPath;  // where the server copy has it; empty: deleted there
  std::string mineUrl;     // links: the addresses on each side (empty where deleted)
  std::string theirsUrl;
  std::size_t changedInside =
      0;                  // folder conflicts: links added or changed in it on the keeping side
  std::uint64_t key = 0;  // the same conflict in another merge of the same trees
};

// The user's choice for a conflict, by its key.
using ConflictChoices = std::unordered_map<std::uint64_t, ConflictChoice>;

// What one merge is given. The trees must outlive the plan: its result points into their texts.
struct MergeInput {
  const FavoritesTree* base = nullptr;  // null or empty: no base yet (the first sync: a union)
  const FavoritesTree* local = nullptr;
  const FavoritesTree* server = nullptr;  // null or empty: no server copy
  // Paths ("News/Daily") kept out: a local node there is neither sent nor deleted here, a server
  // node there is neither made here nor deleted from the server.
  std::span<const std::string> exclusions;
  // False when that side can't be trusted to show deletions (an empty or unreadable Favorites
  // folder, no server copy): what it lacks of the base counts as unchanged there.
  bool localDeletionsCount = true;
  bool serverDeletionsCount = true;
  const ConflictChoices* choices = nullptr;  // none: every conflict keeps both
};

// One node of the merged tree (the new server copy); a parent comes before its children.
struct PlannedNode {
  FavoriteNode* node = nullptr;     // in the plan's result tree
  std::uint32_t parent = kNoIndex;  // index in PlannedNodes(); kNoIndex for the root
  std::uint32_t local = kNoIndex;   // the local node that becomes it; kNoIndex: made here
  std::uint32_t server = kNoIndex;  // the server node it was; kNoIndex: new on the server
  bool carried = false;             // on the server only: excluded here, or a folder kept for one
};

// One node of the local tree or of the server copy, in its tree's preorder (the root first).
struct SideNode {
  const FavoriteNode* node = nullptr;
  std::uint32_t parent = kNoIndex;
  std::uint32_t planned = kNoIndex;  // the planned node it becomes; kNoIndex: deleted
  enum class Role : std::uint8_t {
    kSynced,
    kExcluded,   // below a path kept out of the sync
    kDuplicate,  // local: a second link or folder of one name in one folder, left alone
  };
  Role role = Role::kSynced;
};

class SyncPlan {
 public:
  // The new server copy. Its root is the server copy's root (or "Favorites").
  const FavoritesTree& Result() const { return m_result; }
  std::span<const PlannedNode> Planned() const { return m_planned; }
  std::span<const SideNode> Local() const { return m_local; }
  std::span<const SideNode> Server() const { return m_server; }
  std::span<const MergeConflict> Conflicts() const { return m_conflicts; }
  // Whether the result holds exactly what the server copy holds, node for node in its order.
  bool ServerUnchanged() const { return m_serverUnchanged; }
  // Links the local tree and the server copy lose (moves are no loss), and how many they hold.
  std::size_t LocalLinksDeleted() const { return m_localLinksDeleted; }
  std::size_t ServerLinksDeleted() const { return m_serverLinksDeleted; }
  std::size_t LocalLinks() const { return m_localLinks; }
  std::size_t ServerLinks() const { return m_serverLinks; }
  // Nodes that would have had no place (a safety net that the tests keep at zero).
  std::size_t Orphans() const { return m_orphans; }
  // Whether an excluded node took part (then the base is not simply the result).
  bool HasExclusions() const { return m_hasExclusions; }

 private:
  friend class SyncMerger;
  FavoritesTree m_result;
  std::vector<PlannedNode> m_planned;
  std::vector<SideNode> m_local;
  std::vector<SideNode> m_server;
  std::vector<MergeConflict> m_conflicts;
  bool m_serverUnchanged = false;
  std::size_t m_localLinksDeleted = 0;
  std::size_t m_serverLinksDeleted = 0;
  std::size_t m_localLinks = 0;
  std::size_t m_serverLinks = 0;
  std::size_t m_orphans = 0;
  bool m_hasExclusions = false;
};

SyncPlan MergeThreeWays(const MergeInput& input);

// The path of a node of one side below its root ("News/Daily").
std::string SidePath(std::span<const SideNode> side, std::uint32_t index);
// The path of a planned node.
std::string PlannedPath(std::span<const PlannedNode> planned, std::uint32_t index);
