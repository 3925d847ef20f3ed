/*
 * Lists one folder's names, leaving out "." and "..", and marks which entries are folders. The
 * result is sorted with NameBefore, the same order DirectoryWalker uses for its own listings.
 */
#include "platform/DirectoryListing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/AsciiCase.h"

namespace platform {

bool NameBefore(std::string_view a, std::string_view b) {
  const int c = CompareNoCase(a, b);
  // Case is ignored first and bytes break ties. "apple" comes before "Banana", and "Readme" before
  // "readme" because 'R' < 'r'. Only identical names compare equal.
  return c != 0 ? c < 0 : a < b;
}

bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  DIR* dir = ::opendir(path.c_str());
  // A folder that cannot be opened gives false and an empty list.
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    bool isDirectory = entry->d_type == DT_DIR;
    // Some file systems leave the type unknown. lstat then decides, so a link to a folder does not
    // count as a folder.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      const std::string full = path + "/" + entry->d_name;
      isDirectory = ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({entry->d_name, isDirectory});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    return NameBefore(a.name, b.name);
  });
  return true;
}

}  // namespace platform
