#pragma once

#include <string>
#include <vector>

#include "model/FavoriteNode.h"
#include "model/FavoritesScan.h"
#include "model/FavoritesTree.h"

// What a merge into the local tree leaves to square with the disk: the copies it added (each with
// everything below it; see SyncReport::Appended) and the folders where the disk may hold another
// thing than the tree (something left alone or not written there, an address replaced). The
// nodes are the local tree's.
struct MergeTrail {
  std::vector<const FavoriteNode*> added;
  std::vector<const FavoriteNode*> unsure;
};

// Makes the local tree after a merge what a scan of the Favorites folder gives, reading only what
// the merge can't account for. Each folder a copy went into, and each folder of a copy, is listed
// (names only, no file read) and its children put in the listing's order; a folder whose listing
// holds a folder or a shortcut the tree lacks, or lacks a node the tree holds, and every unsure
// folder, is read again whole, with everything below it. Folders the merge did not touch are not
// read. The report counts what those readings left out. False when a path is too long to be
// named: the caller then reads the whole Favorites folder.
bool SettleMergedFolders(FavoritesTree& local, const std::string& favoritesFolder,
                         const MergeTrail& trail, ScanReport& report);
