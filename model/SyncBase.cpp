#include "model/SyncBase.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/SyncExclusionPaths.h"
#include "model/SyncKeys.h"

namespace {

constexpr std::uint32_t kNone = 0xffffffffu;

// One path below a folder of the new base, as the three trees have it.
struct Slot {
  std::uint32_t folder;  // the triple it lies in
  bool link;
  std::string_view name;
  const FavoriteNode* node[3] = {nullptr, nullptr, nullptr};  // result, now, old base
};

// A folder of the new base, with the nodes that stand for it in the three trees.
struct Triple {
  const FavoriteNode* node[3];
  FavoriteNode* out;
  std::uint32_t exclusion;  // where it stands in the exclusion paths (kNone: outside them)
};

}  // namespace

FavoritesTree BaseAfterSync(const FavoritesTree& result, const FavoritesTree& localNow,
                            const FavoritesTree* oldBase, std::span<const std::string> exclusions) {
  FavoritesTree base;
  if (result.Empty()) return base;
  const ExclusionPaths paths(exclusions);
  const auto step = [&](std::uint32_t at, std::string_view name) {
    return at == kNone ? kNone : paths.Child(at, name);
  };

  std::vector<Slot> slots;
  struct SlotKeys {
    const std::vector<Slot>* slots;
    SyncKey operator()(std::uint32_t i) const {
      const Slot& slot = (*slots)[i];
      return {slot.folder, slot.link, slot.name};
    }
  };
  SyncKeyIndex<SlotKeys> index{SlotKeys{&slots}};
  index.Reserve(result.NodeCount());

  std::vector<Triple> triples;
  triples.push_back(
      {{result.Root(), localNow.Root(), oldBase && !oldBase->Empty() ? oldBase->Root() : nullptr},
       base.AddNodeInPlace(nullptr, result.Root()->text),
       exclusions.empty() ? kNone : 0u});
  for (std::uint32_t t = 0; t < triples.size(); ++t) {
    const auto first = static_cast<std::uint32_t>(slots.size());
    for (int tree = 0; tree < 3; ++tree) {
      const FavoriteNode* folder = triples[t].node[tree];
      for (const FavoriteNode* c = folder ? folder->firstChild : nullptr; c; c = c->nextSibling) {
        const bool link = c->IsLink();
        slots.push_back({t, link, c->Name()});
        const std::uint32_t at = index.Add(static_cast<std::uint32_t>(slots.size() - 1));
        if (at == SyncKeyIndex<SlotKeys>::kNone) {
          slots.back().node[tree] = c;
        } else {
          if (!slots[at].node[tree]) slots[at].node[tree] = c;  // the first of a name counts
          slots.pop_back();
        }
      }
    }
    for (std::uint32_t s = first; s < slots.size(); ++s) {
      const Slot& slot = slots[s];
      const std::uint32_t exclusion = step(triples[t].exclusion, slot.name);
      if (exclusion != kNone && paths.Excluded(exclusion)) continue;
      const FavoriteNode* r = slot.node[0];
      const FavoriteNode* a = slot.node[1];
      const bool agree = r && a ? !slot.link || r->Url() == a->Url() : !r && !a;
      const FavoriteNode* kept = agree ? r : slot.node[2];
      if (!kept) continue;
      FavoriteNode* out = base.AddNodeInPlace(triples[t].out, kept->text);
      if (!slot.link) {
        // Below a folder the three trees are followed further where they have it.
        triples.push_back({{r, a, slot.node[2]}, out, exclusion});
      }
    }
  }
  return base;
}
