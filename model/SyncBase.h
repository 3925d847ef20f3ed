#pragma once

#include <span>
#include <string>

#include "model/FavoritesTree.h"

// The base a sync leaves: what the server copy (result) and the Favorites folder (localNow) now
// hold alike, node for node by path. Where they differ (something could not be made, moved or
// trashed here) the earlier base stands for that path, so the next sync sees the same difference
// and tries again rather than taking it for a change of either side; an excluded path is in no
// base, so including it again later is a union. The trees must outlive the result: it shares
// their texts.
FavoritesTree BaseAfterSync(const FavoritesTree& result, const FavoritesTree& localNow,
                            const FavoritesTree* oldBase, std::span<const std::string> exclusions);
