/*
 * Builds the program's paths. The state folder is fixed at construction and joined with working
 * file names. The Favorites folder is the constructor's value, or otherwise is asked of the
 * platform at each call.
 */
#include "commands/Places.h"

#include "platform/FileTree.h"
#include "platform/ShellFolders.h"

Places Places::ForUser() {
  return Places(platform::UserStateFolder());
}

Places::Places(std::string stateFolder, std::string favoritesFolder)
    : m_state(std::move(stateFolder)), m_favorites(std::move(favoritesFolder)) {}

std::string Places::FavoritesFolder() const {
  return m_favorites.empty() ? platform::FavoritesFolder() : m_favorites;
}

bool Places::FavoritesFolderIsChosen() const {
  return m_favorites.empty() && !platform::ChosenFavoritesFolder().empty();
}

std::string Places::WorkingFile(std::string_view name) const {
  std::string path = m_state;
  // The name is joined after a '/' as given, so "history" names a folder inside the state folder.
  path += '/';
  path += name;
  return path;
}

Expected<void> Places::EnsureStateFolder() const {
  if (m_state.empty()) return Fail(Error::Kind::kNotFound, "there is no home folder");
  return platform::MakeFolders(m_state);
}
