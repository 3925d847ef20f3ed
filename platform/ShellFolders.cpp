/*
 * Finds per-user folders: Favorites from the stored User Shell Folders value, else under HOME, and
 * the state folder from XDG_STATE_HOME or HOME; nothing is created.
 */
#include "platform/ShellFolders.h"

#include <cstdlib>

#include "platform/RegistryStore.h"

namespace platform {

std::string ChosenFavoritesFolder() {
  return RegGetString(kUserShellFoldersKey, "Favorites");
}

std::string FavoritesFolder() {
  std::string path = ChosenFavoritesFolder();
  if (!path.empty()) return path;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  path = home;
  // One trailing slash is dropped, so "/home/u/" gives "/home/u/Favorites".
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + "/Favorites";
}

std::string UserStateFolder() {
  // Only an absolute XDG_STATE_HOME is used; a relative one falls back to HOME.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
    return std::string(state) + "/Quillmere";
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  std::string path = home;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + "/.local/state/Quillmere";
}

}  // namespace platform
