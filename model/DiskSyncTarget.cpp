/*
 * Carries out sync steps in a favorites folder on disk, each returning false with its reason in a
 * SyncWhy. Two walkers, m_here and m_there, each pair a FolderWriter with the path of folders it
 * has entered; Reach moves a walker to a folder by leaving back to the shared beginning and
 * entering the rest, so consecutive steps in nearby folders reuse what is entered. Links are .url
 * shortcut files, found by LinkFile through their title and address. Moving or trashing a folder
 * ends with Restart, returning both walkers to the top.
 */
#include "model/DiskSyncTarget.h"

#include <optional>

#include "model/DiskTarget.h"
#include "platform/ShortcutFile.h"

namespace {

// Always returns false, so a refusal is written as return Because(...).
bool Because(SyncWhy& why, SyncReason reason, std::string system = {}) {
  why.reason = reason;
  why.system = std::move(system);
  return false;
}

bool Refused(SyncWhy& why, const Error& error) {
  return Because(why, SyncReason::kSystem, error.text);
}

// The name the scan gives a file: without its last extension.
std::string_view Title(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
}

}  // namespace

DiskSyncTarget::DiskSyncTarget(const std::string& favoritesFolder)
    : m_here(favoritesFolder), m_there(favoritesFolder) {}

// Example: at {A, B, C}, reaching {A, D} keeps A, leaves C and B, then enters D. Every folder
// entered must report kExisting; anything else means the tree changed since the scan. On failure,
// at holds the folders entered so far, matching the writer.
bool DiskSyncTarget::Reach(Walker& walker, Folder folder, SyncWhy& why) {
  std::size_t same = 0;
  while (same < walker.at.size() && same < folder.size() && walker.at[same] == folder[same]) {
    ++same;
  }
  while (walker.at.size() > same) {
    walker.writer.Leave();
    walker.at.pop_back();
  }
  for (std::size_t i = same; i < folder.size(); ++i) {
    const Expected<platform::FolderWriter::Entered> entered = walker.writer.Enter(folder[i], false);
    if (!entered) return Refused(why, entered.error());
    if (*entered != platform::FolderWriter::Entered::kExisting) {
      return Because(why, SyncReason::kChanged);
    }
    walker.at.emplace_back(folder[i]);
  }
  return true;
}

// A moved or trashed folder may lie on either walker's entered path, so both walkers go back to
// the top and later steps enter again.
void DiskSyncTarget::Restart() {
  for (Walker* walker : {&m_here, &m_there}) {
    while (!walker->at.empty()) {
      walker->writer.Leave();
      walker->at.pop_back();
    }
  }
}

// Tries "name.url" first, then any other file whose title is name and whose shortcut holds url; an
// empty string when none does. m_existing is left holding the content of the last file read, which
// for a match is the returned file.
std::string DiskSyncTarget::LinkFile(Walker& walker, std::string_view name, std::string_view url) {
  std::string found;
  const auto holds = [&](const std::string& fileName) {
    std::string parsed;
    return walker.writer.ReadFile(fileName, m_existing, platform::kMaxShortcutSize) ==
               platform::ReadAt::kRead &&
           platform::ParseShortcutUrl(m_existing, parsed) && parsed == url;
  };
  std::string shortcut(name);
  shortcut += ".url";
  if (platform::FolderWriter::IsSingleName(shortcut) && holds(shortcut)) return shortcut;
  const Expected<std::vector<std::string>> names = walker.writer.FileNames();
  // A folder that can't be listed counts as holding no such link.
  if (!names) return found;
  for (const std::string& fileName : *names) {
    if (fileName != shortcut && Title(fileName) == name && holds(fileName)) return fileName;
  }
  return found;
}

bool DiskSyncTarget::MakeFolder(Folder in, std::string_view name, SyncWhy& why) {
  if (!Reach(m_here, in, why)) return false;
  if (!platform::FolderWriter::IsSingleName(name)) {
    return Because(why, SyncReason::kNameRefused);
  }
  if (!m_here.writer.Fits(name)) return Because(why, SyncReason::kPathTooLong);
  const Expected<platform::FolderWriter::Entered> entered = m_here.writer.Enter(name, true);
  if (!entered) return Refused(why, entered.error());
  if (*entered == platform::FolderWriter::Entered::kOccupied) {
    return Because(why, SyncReason::kSomethingElse);
  }
  // A folder of that name that the scan did not show is as good as a new one.
  m_here.writer.Leave();
  return true;
}

bool DiskSyncTarget::MakeLink(Folder in, std::string_view name, std::string_view url,
                              SyncWhy& why) {
  if (!Reach(m_here, in, why)) return false;
  std::string fileName;
  if (!IsLinkFileName(name, fileName, why)) return false;
  if (!m_here.writer.Fits(fileName)) return Because(why, SyncReason::kPathTooLong);
  // An empty first argument builds a new shortcut instead of editing an existing one.
  if (!platform::WithShortcutUrl({}, url, m_content)) {
    return Because(why, SyncReason::kUnsavableAddress);
  }
  // false means the name is already taken on disk.
  const Expected<bool> created = m_here.writer.CreateFile(fileName, m_content);
  if (!created) return Refused(why, created.error());
  if (*created) return true;
  // Something has the name: the same link is as good as made, anything else stays.
  std::string oldUrl;
  const platform::ReadAt read =
      m_here.writer.ReadFile(fileName, m_existing, platform::kMaxShortcutSize);
  if (JudgeExisting(read, m_existing, url, oldUrl, why) == SyncTarget::Result::kExisted) {
    return true;
  }
  return Because(why, SyncReason::kSomethingElse);
}

bool DiskSyncTarget::ChangeAddress(Folder in, std::string_view name, std::string_view oldUrl,
                                   std::string_view url, SyncWhy& why) {
  if (!Reach(m_here, in, why)) return false;
  const std::string fileName = LinkFile(m_here, name, oldUrl);
  if (fileName.empty()) return Because(why, SyncReason::kChanged);
  // m_existing still holds the old shortcut from LinkFile, so its other content is kept and only
  // the address changes.
  if (!platform::WithShortcutUrl(m_existing, url, m_content)) {
    return Because(
        why, platform::IsSavableUrl(url) ? SyncReason::kEncoding : SyncReason::kUnsavableAddress);
  }
  // The old shortcut goes to the trash only once its successor is complete beside it.
  std::optional<Expected<void>> trashed;
  const Expected<void> replaced = m_here.writer.ReplaceFile(fileName, m_content, [&] {
    trashed = m_here.writer.MoveToTrash(fileName);
    return *trashed;
  });
  if (replaced) return true;
  if (!trashed) return Refused(why, replaced.error());
  if (!*trashed) return Because(why, SyncReason::kTrashRefused, trashed->error().text);
  return Because(why, SyncReason::kOldInTrash, replaced.error().text);
}

bool DiskSyncTarget::Move(Folder from, std::string_view name, bool link, std::string_view url,
                          Folder to, std::string_view newName, SyncWhy& why) {
  // Both walkers are used, since the move needs the source and the destination folder entered at
  // once.
  if (!Reach(m_here, from, why) || !Reach(m_there, to, why)) return false;
  std::string fileName(name);
  std::string newFile(newName);
  if (link) {
    fileName = LinkFile(m_here, name, url);
    if (fileName.empty()) return Because(why, SyncReason::kChanged);
    // A link that keeps its name keeps its file's name; a new name is a shortcut's.
    if (newName != name && !IsLinkFileName(newName, newFile, why)) return false;
    if (newName == name) newFile = fileName;
  } else {
    if (m_here.writer.KindOf(name) != platform::FolderWriter::Kind::kFolder) {
      return Because(why, SyncReason::kChanged);
    }
    if (!platform::FolderWriter::IsSingleName(newName)) {
      return Because(why, SyncReason::kNameRefused);
    }
  }
  if (!m_there.writer.Fits(newFile)) return Because(why, SyncReason::kPathTooLong);
  const Expected<bool> moved = m_here.writer.MoveTo(fileName, m_there.writer, newFile);
  // A folder is restarted even when the move failed, since it may have moved partway.
  if (!link) Restart();
  if (!moved) return Refused(why, moved.error());
  return *moved || Because(why, SyncReason::kSomethingElse);
}

bool DiskSyncTarget::Trash(Folder in, std::string_view name, bool link, std::string_view url,
                           SyncWhy& why) {
  if (!Reach(m_here, in, why)) return false;
  std::string fileName(name);
  if (link) {
    fileName = LinkFile(m_here, name, url);
    if (fileName.empty()) return Because(why, SyncReason::kChanged);
  } else if (m_here.writer.KindOf(name) != platform::FolderWriter::Kind::kFolder) {
    return Because(why, SyncReason::kChanged);
  }
  const Expected<void> trashed = m_here.writer.MoveToTrash(fileName);
  // As in Move, restarting for folders happens before any error is reported.
  if (!link) Restart();
  if (!trashed) return Refused(why, trashed.error());
  return true;
}
