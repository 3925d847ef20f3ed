#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "model/FavoritesTree.h"
#include "model/SyncMerge.h"
#include "model/SyncTarget.h"

// The Favorites folder as "Sync" changes it: the disk (DiskSyncTarget), a folder in memory (the
// tests), or nowhere (a dry run). A folder is named by the names from the Favorites folder down
// to it (none: the Favorites folder itself). Each call does its one thing whole or not at all, and
// says why not; none of them ever replaces or deletes anything but what it names, and a link is
// only touched while it still holds the address given.
class SyncFolderTarget {
 public:
  using Folder = std::span<const std::string_view>;

  virtual ~SyncFolderTarget() = default;
  virtual bool MakeFolder(Folder in, std::string_view name, SyncWhy& why) = 0;
  virtual bool MakeLink(Folder in, std::string_view name, std::string_view url, SyncWhy& why) = 0;
  // The link, still of oldUrl, takes the new address; its old shortcut goes to the trash.
  virtual bool ChangeAddress(Folder in, std::string_view name, std::string_view oldUrl,
                             std::string_view url, SyncWhy& why) = 0;
  // The folder (with everything in it), or the link of that address, goes to the other folder
  // under the new name, never over anything there.
  virtual bool Move(Folder from, std::string_view name, bool link, std::string_view url, Folder to,
                    std::string_view newName, SyncWhy& why) = 0;
  // The folder (with everything in it), or the link of that address, goes to the desktop's trash.
  virtual bool Trash(Folder in, std::string_view name, bool link, std::string_view url,
                     SyncWhy& why) = 0;
};

// One change made (or tried) in the Favorites folder. The views live during the call only.
struct LocalChange {
  enum class Kind { kFolderMade, kLinkMade, kAddressChanged, kMoved, kTrashed };
  explicit LocalChange(Kind k) : kind(k) {}
  Kind kind;
  bool link = false;
  bool done = false;        // false: it could not be made (why says why)
  std::string path;         // where it is (a move: where it was)
  std::string newPath;      // a move: where it went
  std::string_view url;     // a link's address (the new one for kAddressChanged)
  std::string_view oldUrl;  // kAddressChanged: the address it had
  std::size_t links = 0;    // kTrashed: the links that went with it (a link: 1)
  bool aside = false;       // a move out of the way of another, to its own place later
  SyncWhy why;
};

class LocalChangeReport {
 public:
  virtual ~LocalChangeReport() = default;
  virtual void Changed(const LocalChange& change) = 0;
  // Asked now and then with the number of nodes looked at; true stops the changes there.
  virtual bool Stop(std::size_t visited) {
    static_cast<void>(visited);
    return false;
  }
};

struct LocalOutcome {
  bool stopped = false;    // the report said stop before the end
  std::size_t failed = 0;  // nodes not made, moved, changed or trashed as planned
  // Whether the Favorites folder now holds exactly what the plan has for it.
  bool AsPlanned() const { return !stopped && failed == 0; }
};

// Makes the Favorites folder what the plan says: moves and new folders and links from the top
// down (something in the way of a move is moved aside first, or trashed when it goes anyway),
// new addresses, then what goes, to the trash (a folder with everything still in it, unless it
// holds something that stays or is excluded). Nodes excluded from the sync and duplicates are
// never touched. When `now` is given and the folder is not as planned (or something was
// excluded), it gets the local tree as it is now, for the base.
LocalOutcome ApplySyncPlan(const SyncPlan& plan, SyncFolderTarget& target,
                           LocalChangeReport& report, FavoritesTree* now = nullptr);
