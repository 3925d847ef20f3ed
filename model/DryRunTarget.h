#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "model/SyncTarget.h"

// A synchronisation that writes nothing: it looks at the Favorites folder, only reading, to say
// which folders and links would be created and which addresses replaced.
class DryRunTarget : public SyncTarget {
 public:
  explicit DryRunTarget(std::string favoritesFolder);

  Result EnterFolder(std::string_view name, bool create, SyncWhy& why) override;
  void LeaveFolder() override;
  Result SaveLink(std::string_view name, std::string_view url, std::string& oldUrl,
                  SyncWhy& why) override;

 private:
  struct Level {
    std::string path;
    bool exists;  // false inside a folder that would be created
    // The folder's names, listed at its first link: a name not among them is a file to create,
    // with no look at the disk of its own.
    enum class Listed { kNotYet, kYes, kCant } listed = Listed::kNotYet;
    std::unordered_set<std::string> names;
  };
  std::vector<Level> m_levels;
};
