#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/SyncApply.h"
#include "platform/FolderWriter.h"

// The Favorites folder on disk as a sync changes it. Every folder is reached through
// platform::FolderWriter (relative to the open folder above, never through a symbolic link), so
// nothing outside the Favorites folder is touched. A link is found by its name and address: its
// shortcut "Name.url", or another file the scan took for it ("Name.txt" naming the address); a
// file that no longer holds that address is left alone. Moves never go over anything; what goes
// goes to the desktop's trash, and an address replaced leaves the old shortcut there.
class DiskSyncTarget : public SyncFolderTarget {
 public:
  explicit DiskSyncTarget(const std::string& favoritesFolder);

  bool MakeFolder(Folder in, std::string_view name, SyncWhy& why) override;
  bool MakeLink(Folder in, std::string_view name, std::string_view url, SyncWhy& why) override;
  bool ChangeAddress(Folder in, std::string_view name, std::string_view oldUrl,
                     std::string_view url, SyncWhy& why) override;
  bool Move(Folder from, std::string_view name, bool link, std::string_view url, Folder to,
            std::string_view newName, SyncWhy& why) override;
  bool Trash(Folder in, std::string_view name, bool link, std::string_view url,
             SyncWhy& why) override;

 private:
  // One writer and the folder it stands in, by name.
  struct Walker {
    explicit Walker(const std::string& base) : writer(base) {}
    platform::FolderWriter writer;
    std::vector<std::string> at;
  };
  // Brings the walker to the folder; false (why says so) when a folder on the way is not there.
  static bool Reach(Walker& walker, Folder folder, SyncWhy& why);
  // Back to the Favorites folder: after a folder moved or went, the names on the way may lead
  // elsewhere.
  void Restart();
  // The file of the link of that name and address in the walker's folder (its content in
  // m_existing); empty when there is none.
  std::string LinkFile(Walker& walker, std::string_view name, std::string_view url);

  Walker m_here;
  Walker m_there;
  std::string m_content;
  std::string m_existing;
};
