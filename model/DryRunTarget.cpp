/*
 * Answers EnterFolder, LeaveFolder and SaveLink as DiskTarget would, but only by reading the disk.
 * A stack of levels holds, for each folder entered, its path and whether it exists. Inside a
 * folder that would be created, every link is reported as created without looking. A folder's
 * names are listed once, at its first link, so a link whose file name is absent is known to be new
 * without opening anything. Otherwise the file is read and judged by JudgeExisting, the same rule
 * DiskTarget uses.
 */
#include "model/DryRunTarget.h"

#include "model/DiskTarget.h"
#include "platform/DirectoryListing.h"
#include "platform/FileTree.h"
#include "platform/FolderWriter.h"
#include "platform/ShortcutFile.h"
#include "platform/WholeFile.h"

DryRunTarget::DryRunTarget(std::string favoritesFolder) {
  // A missing Favorites folder makes every folder and link below it report as created.
  const bool exists = platform::IsFolder(favoritesFolder);
  m_levels.push_back({std::move(favoritesFolder), exists, Level::Listed::kNotYet, {}});
}

SyncTarget::Result DryRunTarget::EnterFolder(std::string_view name, bool create, SyncWhy& why) {
  if (!platform::FolderWriter::IsSingleName(name)) {
    why.reason = SyncReason::kNameRefused;
    return Result::kFailed;
  }
  const Level& here = m_levels.back();
  std::string path = here.path + "/" + std::string(name);
  // A symbolic link to a folder does not count as an existing folder.
  const bool exists = here.exists && platform::IsFolder(path) && !platform::IsSymbolicLink(path);
  // Fails when the folder is absent and either create is false or something else holds the path. A
  // file named "News" where a folder "News" is wanted fails. Inside a would-be folder, the disk is
  // not asked.
  if (!exists && (!create || (here.exists && platform::PathExists(path)))) {
    why.reason = SyncReason::kSomethingElse;
    return Result::kFailed;
  }
  m_levels.push_back({std::move(path), exists, Level::Listed::kNotYet, {}});
  return exists ? Result::kExisted : Result::kCreated;
}

void DryRunTarget::LeaveFolder() {
  // The root level is never popped.
  if (m_levels.size() > 1) m_levels.pop_back();
}

SyncTarget::Result DryRunTarget::SaveLink(std::string_view name, std::string_view url,
                                          std::string& oldUrl, SyncWhy& why) {
  std::string fileName;
  if (!IsLinkFileName(name, fileName, why)) return Result::kFailed;
  if (!platform::IsSavableUrl(url)) {
    why.reason = SyncReason::kUnsavableAddress;
    return Result::kFailed;
  }
  Level& here = m_levels.back();
  if (!here.exists) return Result::kCreated;
  if (here.listed == Level::Listed::kNotYet) {
    std::vector<platform::DirectoryEntry> entries;
    here.listed =
        platform::ListDirectory(here.path, entries) ? Level::Listed::kYes : Level::Listed::kCant;
    for (platform::DirectoryEntry& entry : entries) here.names.insert(std::move(entry.name));
  }
  if (here.listed == Level::Listed::kYes && !here.names.contains(fileName)) {
    return Result::kCreated;
  }
  std::string content;
  const platform::ReadAt read =
      platform::ReadRegularFile(here.path + "/" + fileName, content, platform::kMaxShortcutSize);
  // The file is gone since the listing, or was never there, so it would be created.
  if (read == platform::ReadAt::kMissing) return Result::kCreated;
  return JudgeExisting(read, content, url, oldUrl, why);
}
